// Sessions: names (manual and automatic), start and stop, and the lookup, opening and
// closing of their database components.
#include "engine/components/session.h"

#include <algorithm>

#include "engine/components/database.h"
#include "engine/components/framework/database_error.h"
#include "engine/components/framework/names.h"
#include "engine/components/session_dataset.h"
#include "engine/components/session_list.h"

namespace orlo::engine {
namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

}  // namespace

// The owner check runs before the session joins the list: if it raises, the destructor never runs,
// and a pointer already listed would be left dangling.
TZEMSession::TZEMSession(TComponent* owner) : TComponent(owner) {
    CheckOwnerSessions(owner, false, this);
    if (TZEMSessionList* list = Sessions()) list->AddSession(this);
}

TZEMSession::~TZEMSession() {
    // Stopping comes first because it frees the temporary components, so the loop below meets only
    // those that outlive the session.
    try {
        SetActive(false);
    } catch (...) {
        // A destructor never throws; closing the components is done as far as it went.
    }
    if (autoSessionName_ && sessionNumber_ >= 0 && Sessions() != nullptr) {
        Sessions()->ReleaseSessionNumber(sessionNumber_);
    }
    if (TZEMSessionList* list = Sessions()) list->RemoveSession(this);
    // Components that stay (not temporary) are closed by now and forget this session.
    for (TZEMDatabase* database : std::vector<TZEMDatabase*>(databases_)) {
        if (database->session_ != this) continue;
        database->session_ = nullptr;
        // An empty session name resolves to the default session in FindSession, so a component
        // that outlives another session falls back to the default one. Components of the default
        // session keep their name.
        if (!isDefault_) database->sessionName_.clear();
    }
}

void TZEMSession::CheckInactive() const {
    if (active_) DatabaseError("Cannot perform this operation on an active session", this);
}

// Two questions share one walk. With enabling true, one other session under the owner is enough to
// raise; with false, another session raises only if its automatic naming is on. self is skipped,
// and without an owner nothing is checked.
void TZEMSession::CheckOwnerSessions(TComponent* owner, bool enabling, const TZEMSession* self) {
    if (owner == nullptr) return;
    for (TComponent* component : owner->Components()) {
        auto* other = dynamic_cast<TZEMSession*>(component);
        if (other == nullptr || other == self) continue;
        if (enabling) {
            DatabaseError(
                "Cannot enable AutoSessionName property with more than one session on a form "
                "or data-module",
                self);
        }
        if (other->autoSessionName_) {
            DatabaseError("Cannot add a session to the form or data-module while session '" +
                              other->GetName() + "' has AutoSessionName enabled",
                          self);
        }
    }
}

void TZEMSession::SetActive(bool value) {
    if (Loading()) {
        // While the component is loading, the wish is only noted; Loaded acts on it once the other
        // properties have been read.
        streamedActive_ = value;
        return;
    }
    if (value != active_) SetSessionActive(value);
}

void TZEMSession::SetSessionActive(bool value) {
    Guard guard(SessionsLock());
    if (value) {
        // OnStartup runs before the name is checked, so a handler can still supply the name:
        // active_ is false here and SetSessionName accepts it.
        if (OnStartup) OnStartup(this);
        if (sessionName_.empty()) DatabaseError("Session name missing", this);
        TZEMSession* defaultSession = DefaultSession();
        // The recursion is one level deep, since the default session finds itself here and goes
        // on. active_ is set last, so a failure in any earlier step leaves this session inactive.
        if (defaultSession != nullptr && defaultSession != this) defaultSession->SetActive(true);
        active_ = true;
        return;
    }
    // From the last to the first; a freed component leaves the list as it goes.
    for (std::size_t i = databases_.size(); i-- > 0;) {
        // Closing one component may take others off the list. If three shrink to one while i is 2,
        // the next i of 1 is past the end and skipped, and 0 is still visited.
        if (i >= databases_.size()) continue;
        TZEMDatabase* database = databases_[i];
        if (database->sessionCreated_) {
            delete database;
        } else {
            database->Close();
        }
    }
    active_ = false;
}

void TZEMSession::Loaded() {
    TComponent::Loaded();
    // Sibling components get the automatic name before the session starts.
    if (autoSessionName_) UpdateSessionNames();
    if (streamedActive_) SetActive(true);
}

void TZEMSession::SetSessionName(const std::string& name) {
    // Lookups of other threads read the names under this lock; the check and the store are
    // one step, so two sessions never take one name.
    Guard guard(SessionsLock());
    // makingName_ lets MakeSessionName through, so an automatic name changes only by way of it.
    if (autoSessionName_ && !makingName_) {
        DatabaseError("Cannot modify SessionName while AutoSessionName is enabled", this);
    }
    CheckInactive();
    if (Sessions() == nullptr) {
        // Without a session list there is nothing to compare with, so the name is stored
        // unchecked.
        sessionName_ = name;
    } else if (!Sessions()->Rename(this, name)) {
        DatabaseError("Duplicate session name '" + name + "'", this);
    }
}

void TZEMSession::SetAutoSessionName(bool value) {
    if (value == autoSessionName_) return;
    if (value) {
        CheckInactive();
        CheckOwnerSessions(GetOwner(), true, this);
        // The number stays -1 when there is no list to hand one out, and the generated name then
        // ends in "_0".
        sessionNumber_ = -1;
        if (Sessions() != nullptr) sessionNumber_ = Sessions()->TakeSessionNumber();
        autoSessionName_ = true;
        try {
            MakeSessionName();
        } catch (...) {
            // A refused name, such as a duplicate, undoes both steps: the flag goes back, so the
            // destructor won't release the number again, and the number is free for another
            // session.
            autoSessionName_ = false;
            if (Sessions() != nullptr) Sessions()->ReleaseSessionNumber(sessionNumber_);
            throw;
        }
        return;
    }
    if (sessionNumber_ >= 0 && Sessions() != nullptr) {
        Sessions()->ReleaseSessionNumber(sessionNumber_);
    }
    // The last generated name stays in place; from now on SetSessionName accepts a new one.
    autoSessionName_ = false;
}

void TZEMSession::SetName(const std::string& name) {
    TComponent::SetName(name);
    // The automatic name contains the component name, so it is built again with the same number.
    // This raises while the session is active.
    if (autoSessionName_) MakeSessionName();
}

void TZEMSession::MakeSessionName() {
    makingName_ = true;
    try {
        // Numbers count from 0 and names from 1: a component "Main" with number 0 becomes
        // "Main_1".
        SetSessionName(GetName() + "_" + std::to_string(sessionNumber_ + 1));
    } catch (...) {
        makingName_ = false;
        throw;
    }
    makingName_ = false;
    UpdateSessionNames();
}

// Hands the session name to the datasets and database components under the same owner. Names that
// already match are left alone, so their setters don't run needlessly.
void TZEMSession::UpdateSessionNames() {
    if (GetOwner() == nullptr) return;
    for (TComponent* component : GetOwner()->Components()) {
        if (auto* dataSet = dynamic_cast<TZEMSessionDataSet*>(component)) {
            if (!SameText(dataSet->GetSessionName(), sessionName_)) {
                dataSet->SetSessionName(sessionName_);
            }
        } else if (auto* database = dynamic_cast<TZEMDatabase*>(component)) {
            if (!SameText(database->GetSessionName(), sessionName_)) {
                database->SetSessionName(sessionName_);
            }
        }
    }
}

void TZEMSession::LockSession() {
    SessionsLock().lock();
    try {
        // active_ is read with the lock held, so two threads can't both start the session.
        // Starting enters the same lock again, which its re-entrancy permits.
        if (!active_) SetActive(true);
    } catch (...) {
        SessionsLock().unlock();
        throw;
    }
}

TZEMDatabase* TZEMSession::FindOwnersShared(const std::string& name,
                                            const TComponent* owner) const {
    if (owner == nullptr) return nullptr;
    for (TZEMDatabase* database : databases_) {
        if (database->GetOwner() == owner && database->HandleShared &&
            SameText(database->GetDatabaseName(), name)) {
            return database;
        }
    }
    return nullptr;
}

TZEMDatabase* TZEMSession::FindNamed(const std::string& name) const {
    for (TZEMDatabase* database : databases_) {
        const std::string& own = database->GetDatabaseName();
        // A component with no name yet is skipped even when the name sought is empty, unless the
        // session created it. The first match in joining order wins.
        if ((!own.empty() || database->sessionCreated_) && SameText(own, name)) return database;
    }
    return nullptr;
}

TZEMDatabase* TZEMSession::FindLocked(const std::string& name, const TComponent* owner) const {
    // The owner's sharing component wins even over one of the same name that joined earlier.
    TZEMDatabase* shared = FindOwnersShared(name, owner);
    return shared != nullptr ? shared : FindNamed(name);
}

TZEMDatabase* TZEMSession::FindDatabase(const std::string& name) {
    LockSession();
    // The guard adopts the level LockSession took; locking again here would leave one level held
    // after the return.
    Guard unlock(SessionsLock(), std::adopt_lock);
    return FindNamed(name);
}

TZEMDatabase* TZEMSession::DoFindDatabase(const std::string& name, TComponent* owner) {
    LockSession();
    Guard unlock(SessionsLock(), std::adopt_lock);
    if (LookupUnderOneLockAllowed) return FindLocked(name, owner);
    TZEMDatabase* shared = FindOwnersShared(name, owner);
    return shared != nullptr ? shared : FindDatabase(name);
}

// The session is started and the lock held from the first step: the steps need neither again.
TZEMDatabase* TZEMSession::OpenDatabase(const std::string& name, TComponent* owner) {
    LockSession();
    Guard unlock(SessionsLock(), std::adopt_lock);
    TZEMDatabase* database =
        LookupUnderOneLockAllowed ? FindLocked(name, owner) : DoFindDatabase(name, owner);
    bool created = false;
    if (database == nullptr) {
        database = new TZEMDatabase(this);
        created = true;
        try {
            database->SetDatabaseName(name);
        } catch (...) {
            // Nobody else has been given this component yet, so it can simply be freed.
            delete database;
            throw;
        }
        // KeepConnections is read here, at creation; CloseDatabase later asks the component
        // itself.
        database->SetKeepConnection(KeepConnections);
        database->Temporary = true;
        // This mark makes CloseDatabase and a stopping session free the component instead of
        // closing it.
        database->sessionCreated_ = true;
        database->SilentMode = true;
    }
    try {
        database->SetConnected(true);
    } catch (...) {
        // Only a component made by this call is freed; one that was found may have other users and
        // stays.
        if (created) delete database;
        throw;
    }
    // Counted only after connecting, so a failed open needs no matching CloseDatabase.
    ++database->RefCount;
    return database;
}

void TZEMSession::CloseDatabase(TZEMDatabase* database) {
    Guard guard(SessionsLock());
    // The count stops at 0. With two users the first call leaves 1 and returns; the second reaches
    // 0 and goes on, unless the connection is kept.
    if (database->RefCount > 0) --database->RefCount;
    if (database->RefCount > 0 || database->GetKeepConnection()) return;
    if (database->sessionCreated_) {
        delete database;
    } else {
        database->Close();
    }
}

TZEMDatabase* TZEMSession::FindSharingDatabase(const std::string& name) {
    // Takes the lock without LockSession, so asking never starts the session.
    Guard guard(SessionsLock());
    for (TZEMDatabase* database : databases_) {
        if (database->GetConnected() && database->HandleShared &&
            SameText(database->GetDatabaseName(), name)) {
            return database;
        }
    }
    return nullptr;
}

void TZEMSession::AddDatabase(TZEMDatabase* database) {
    // Lookups walk the list under this lock; a joining component must not race them.
    Guard guard(SessionsLock());
    databases_.push_back(database);
}

void TZEMSession::RemoveDatabase(TZEMDatabase* database) {
    Guard guard(SessionsLock());
    // Removing a component that isn't listed does nothing.
    std::erase(databases_, database);
}

}  // namespace orlo::engine
