// The database component: opening and closing with its engine session, the operations on
// the file as a whole, transactions, and its place in a session.
#include "engine/components/database.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/components/database_dialogs.h"
#include "engine/components/framework/database_error.h"
#include "engine/components/framework/names.h"
#include "engine/components/session.h"
#include "engine/components/session_dataset.h"
#include "engine/components/session_list.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/storage/session/local_session.h"

namespace orlo::engine {
namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// The format version this engine writes.
constexpr double kCurrentVersion = 5.18;
// Files of a format below this are converted when opened outside silent mode.
constexpr double kOldFormatLimit = 2.99;
constexpr std::int32_t kWrongPassword = 30445;

// The session of an owner that names its sessions automatically, or nil.
TZEMSession* AutoNamedSessionOf(TComponent* owner) {
    // The first match in the owner's component order wins; a null owner or one without such a
    // session gives null, and the constructor then falls back to the default session.
    if (owner == nullptr) return nullptr;
    for (TComponent* component : owner->Components()) {
        auto* session = dynamic_cast<TZEMSession*>(component);
        if (session != nullptr && session->GetAutoSessionName()) return session;
    }
    return nullptr;
}

// Asks the engine session's database object to flush every commit, or stops asking.
void AskFlushedCommits(TZEMLocalSession& handle, bool on) {
    handle.SetFlushesCommits(on);
}

}  // namespace

// The session is looked for in three steps: the owner itself, an automatically named session among
// the owner's components, then the default session. With none of them the component starts without
// a session, and AttachToSession can still find one later by name.
TZEMDatabase::TZEMDatabase(TComponent* owner) : TComponent(owner) {
    TZEMSession* session = dynamic_cast<TZEMSession*>(owner);
    if (session == nullptr) session = AutoNamedSessionOf(owner);
    if (session == nullptr) session = DefaultSession();
    if (session == nullptr) return;
    session_ = session;
    sessionName_ = session->GetSessionName();
    session->AddDatabase(this);
}

TZEMDatabase::~TZEMDatabase() {
    try {
        // Closing comes before leaving the session, and a failure here is swallowed so that
        // RemoveDatabase below still runs; otherwise the session would keep a pointer to a
        // destroyed component.
        Close();
    } catch (...) {
        // A destructor never throws; the engine session is gone all the same.
    }
    if (session_ != nullptr) session_->RemoveDatabase(this);
}

std::string TZEMDatabase::CurrentVersion() {
    // fmt writes numbers without the locale: the separator is always ".".
    return fmt::format("{:.2f} ", kCurrentVersion);
}

// ---- setters ----

void TZEMDatabase::SetConnected(bool value) {
    // While properties are being loaded the wish is just stored, since the file name or session
    // name may not have arrived yet; Loaded acts on it afterwards.
    if (Loading()) {
        streamedConnected_ = value;
        return;
    }
    if (!value) {
        Close();
        return;
    }
    if (!Designing()) {
        Open();
        return;
    }
    // At design time a failed open ends in a dialog instead of an exception, and the component
    // stays disconnected.
    try {
        Open();
    } catch (const std::exception& e) {
        DatabaseDialogs().ShowError(*this, e.what());
    }
}

void TZEMDatabase::SetDatabaseFileName(const std::string& name) {
    if (Loading()) {
        databaseFileName_ = name;
        return;
    }
    if (name == databaseFileName_) return;
    // A new file name closes the current connection in design and run mode alike, and nothing
    // reopens it. SetDatabaseName and SetSessionName differ: outside design mode they raise while
    // connected.
    Close();
    databaseFileName_ = name;
}

void TZEMDatabase::SetDatabaseName(const std::string& name) {
    if (Loading()) {
        databaseName_ = name;
        return;
    }
    if (name == databaseName_) return;
    if (Designing()) Close();
    CheckDisconnected();
    // The check runs before the assignment, so a duplicate leaves the old name in place. It can
    // also delete an unused temporary component that holds the name.
    if (session_ != nullptr) CheckNameUnique(name);
    databaseName_ = name;
}

void TZEMDatabase::SetSessionName(const std::string& name) {
    if (Loading()) {
        sessionName_ = name;
        return;
    }
    if (Designing()) Close();
    CheckDisconnected();
    sessionName_ = name;
    // The session is optional here: if no session has this name yet, the component stays in its
    // present one, and the next Open demands the new name.
    AttachToSession(false);
}

void TZEMDatabase::SetKeepConnection(bool value) {
    if (value == keepConnection_) return;
    keepConnection_ = value;
    // RefCount counts opens made through the session, and Open does not raise it. A component
    // opened directly therefore has a count of 0 and is closed here too.
    if (!value && RefCount == 0) Close();
}

void TZEMDatabase::Loaded() {
    // The base call has to come first: SetConnected would merely store the flag again if Loading()
    // were still true.
    TComponent::Loaded();
    if (streamedConnected_) {
        SetConnected(true);
    } else {
        AttachToSession(false);
    }
}

// ---- checks and the session ----

void TZEMDatabase::CheckDatabaseName() const {
    if (databaseName_.empty() && !Temporary) DatabaseError("Database name missing", this);
}

void TZEMDatabase::CheckConnected() const {
    if (!GetConnected()) DatabaseError("Cannot perform this operation on a closed database", this);
}

void TZEMDatabase::CheckDisconnected() const {
    if (GetConnected()) DatabaseError("Cannot perform this operation on an open database", this);
}

void TZEMDatabase::AttachToSession(bool required) {
    TZEMSessionList* list = Sessions();
    TZEMSession* found = nullptr;
    if (list != nullptr) {
        // GetSession serves the callers that cannot go on without a session, FindSession the ones
        // that can; a null result leaves the present session untouched.
        found = required ? list->GetSession(sessionName_) : list->FindSession(sessionName_);
    } else if (required) {
        throw EZEMException::CreateFmt(20002, "Invalid session name '%s'", sessionName_);
    }
    if (found == nullptr) return;
    if (found != session_) {
        if (session_ != nullptr) session_->RemoveDatabase(this);
        session_ = found;
        found->AddDatabase(this);
        // CheckNameUnique searches session_, so it can run only after the move. On a clash the
        // component stays in the new session but loses its name, which keeps two equal names from
        // standing side by side.
        try {
            CheckNameUnique(databaseName_);
        } catch (...) {
            databaseName_.clear();
            throw;
        }
    }
    if (required) found->SetActive(true);
}

void TZEMDatabase::CheckNameUnique(const std::string& name) {
    // Unnamed components do not clash, so several may live in one session.
    if (name.empty() || session_ == nullptr) return;
    Guard guard(SessionsLock());
    TZEMDatabase* other = nullptr;
    for (std::int32_t i = 0; i < session_->DatabaseCount() && other == nullptr; ++i) {
        TZEMDatabase* database = session_->GetDatabase(i);
        if (database != this && SameText(database->GetDatabaseName(), name)) other = database;
    }
    // Two components may carry one name when both have HandleShared set; if just one has it, the
    // name counts as a duplicate.
    if (other == nullptr || (other->HandleShared && HandleShared)) return;
    // A temporary component gives way unless it is in use: with RefCount 0 it is deleted below,
    // with RefCount 2 the new name is refused.
    if (!other->Temporary || other->RefCount > 0) {
        DatabaseError("Duplicate database name '" + name + "'", this);
    }
    // The destructor closes it and removes it from the session, all while this thread holds the
    // sessions lock; the mutex is recursive, so locking it again on the way does not block.
    delete other;
}

// ---- opening and closing ----

std::shared_ptr<TZEMLocalSession> TZEMDatabase::NewHandle() const {
    // Settings are copied once, at this moment. Changing Password, Exclusive or PageSize on the
    // component later affects the next engine session, not one already built.
    auto handle = std::make_shared<TZEMLocalSession>();
    handle->DatabaseName = databaseName_;
    handle->DatabaseFileName = databaseFileName_;
    handle->GetPassword()->Password = Password;
    handle->GetPassword()->Algorithm = EncryptionAlgorithm;
    handle->PageSize = PageSize;
    handle->PageCountInExtent = PageCountInExtent;
    handle->MaxConnections = MaxConnections;
    handle->ReadOnly = readOnly_;
    handle->Exclusive = Exclusive;
    handle->MultiUser = MultiUser;
    if (MultiUser) handle->SessionName = sessionName_;
    return handle;
}

std::shared_ptr<TZEMLocalSession> TZEMDatabase::ConnectHandle() {
    for (;;) {
        // Each round builds a fresh engine session, because NewHandle is what carries a changed
        // Password into the next attempt.
        std::shared_ptr<TZEMLocalSession> handle = NewHandle();
        try {
            handle->SetConnected(true);
            return handle;
        } catch (const EZEMException& e) {
            // Only a wrong password of a first open asks again; 20298 (another password
            // than the one this process opened the file with) does not.
            if (e.NativeError() != kWrongPassword) throw;
            // Starting from false means a handler that does nothing gives up. A handler that wants
            // another try must set Password itself as well as the flag, while the dialog branch
            // stores the typed text here. In silent mode without a handler the error goes straight
            // to the caller.
            bool retry = false;
            if (OnPassword) {
                OnPassword(this, retry);
            } else if (!SilentMode) {
                std::string typed;
                retry = DatabaseDialogs().AskPassword(*this, typed);
                if (retry) Password = typed;
            }
            if (!retry) throw;
        }
    }
}

void TZEMDatabase::RepairIfNeeded(std::shared_ptr<TZEMLocalSession>& handle) {
    if (!handle->RepairNeeded || SilentMode) return;
    bool repair = false;
    // An old format is announced, not asked about, and OnNeedRepair is not consulted. A file of
    // format 2.95 needing repair gets the notice and is converted; one of format 5.10 goes to the
    // handler, or to the question if there is none.
    if (handle->GetFormatVersion() < kOldFormatLimit) {
        if (!Repairing) {
            DatabaseDialogs().ShowOldFormatNotice(*this);
            repair = true;
        }
    } else if (OnNeedRepair) {
        OnNeedRepair(this, repair);
    } else if (!Repairing) {
        repair = DatabaseDialogs().AskRepair(*this);
    }
    if (!repair) return;
    // The rebuild opens the file exclusively and then replaces it, so this connection has to be
    // gone first. handle_ is still empty at this point, so the component counts as disconnected
    // for the rebuild.
    handle->SetConnected(false);
    handle.reset();
    std::string log;
    // The rebuild opens this component again, which leads back into this method; the flag keeps
    // that inner open from showing the notice or the question a second time.
    Repairing = true;
    try {
        RepairDatabase(log);
    } catch (const std::exception& e) {
        Repairing = false;
        throw EZEMException(20238,
                            std::string("Cannot convert database to the new format. ") + e.what());
    }
    Repairing = false;
    if (!log.empty()) DatabaseDialogs().ShowRepairLog(*this, log);
    // The earlier session was given up above, so the file is connected anew. The need for repair
    // is not examined again, so one open offers at most one repair from here.
    handle = ConnectHandle();
}

void TZEMDatabase::SetFlushEveryCommit(bool value) {
    flushEveryCommit_ = value;
    // Only switching on reaches a connected engine session. After switching off, that session goes
    // on flushing until its last holder closes, as it may be shared with a component that still
    // wants it.
    if (handle_ != nullptr && value) AskFlushedCommits(*handle_, true);
}

void TZEMDatabase::Open() {
    if (GetConnected()) return;
    CheckDatabaseName();
    // This must precede the lines below, which use session_ without a null check.
    AttachToSession(true);
    if (HandleShared) {
        TZEMDatabase* other = session_->FindSharingDatabase(databaseName_);
        if (other != nullptr && other != this) {
            // Copying the shared pointer adds a holder, which is what Close counts. This path
            // skips the file check, the password and the repair, and leaves the component's own
            // settings as they are.
            handle_ = other->handle_;
            handleShared_ = true;
            if (flushEveryCommit_) AskFlushedCommits(*handle_, true);
            return;
        }
    }
    session_->LockSession();
    // LockSession has already taken the mutex; adopt_lock makes the guard responsible for
    // releasing it, also when the open raises.
    Guard unlock(SessionsLock(), std::adopt_lock);
    OpenUnderLock();
}

void TZEMDatabase::OpenUnderLock() {
    // Temporary components are exempt, as their names need not stand for a file on disk.
    if (!Temporary && !Exists()) {
        DatabaseError("Database file '" + databaseFileName_ + "' does not exist", this);
    }
    std::shared_ptr<TZEMLocalSession> handle = ConnectHandle();
    RepairIfNeeded(handle);
    // The engine session may have ended up with another mode than was asked for, and the component
    // takes that over. At design time the chosen property value is kept instead.
    if (!Designing()) readOnly_ = handle->ReadOnly;
    EncryptionAlgorithm = handle->GetPassword()->Algorithm;
    PageSize = handle->PageSize;
    PageCountInExtent = handle->PageCountInExtent;
    MaxConnections = handle->MaxConnections;
    if (flushEveryCommit_) AskFlushedCommits(*handle, true);
    // The member is set last. GetConnected tests just this pointer, so an exception in any step
    // above leaves the component disconnected.
    handle_ = std::move(handle);
}

void TZEMDatabase::Close() {
    if (!GetConnected()) return;
    // Datasets are closed while handle_ is still set, since they work through it.
    CloseDataSets();
    // Moving the pointer out makes the component read as disconnected before the engine session is
    // touched, even if disconnecting raises. With two sharing components, the first to close sees
    // a use count of 2 and just lets go; the second sees 1 and disconnects.
    std::shared_ptr<TZEMLocalSession> handle = std::move(handle_);
    handle_.reset();
    handleShared_ = false;
    RefCount = 0;
    // Whichever component holds the engine session last disconnects it.
    if (handle.use_count() == 1) {
        AskFlushedCommits(*handle, false);
        handle->SetConnected(false);
    }
}

void TZEMDatabase::CloseDataSets() {
    auto close = [this](TZEMSessionDataSet* dataSet) {
        dataSet->CloseDataSet();
        // Removing the dataset here guarantees that both loops below come to an end, whether or
        // not closing it has already removed it from the list.
        RemoveDataSet(dataSet);
    };
    for (;;) {
        // Queries go first, then the rest from the back. The search restarts from the beginning
        // each time, because closing changes the vector and invalidates its iterators.
        auto query = std::find_if(dataSets_.begin(), dataSets_.end(),
                                  [](TZEMSessionDataSet* d) { return d->IsQuery(); });
        if (query == dataSets_.end()) break;
        close(*query);
    }
    while (!dataSets_.empty()) close(dataSets_.back());
}

void TZEMDatabase::AddDataSet(TZEMSessionDataSet* dataSet) {
    // A dataset is listed once however often it is added, so a single removal is enough.
    if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end()) {
        dataSets_.push_back(dataSet);
    }
}

void TZEMDatabase::RemoveDataSet(TZEMSessionDataSet* dataSet) {
    std::erase(dataSets_, dataSet);
}

// ---- the file as a whole ----

bool TZEMDatabase::Exists() const {
    std::error_code error;
    // The error_code overload does not raise on a file system error; such an error reads as "does
    // not exist".
    return std::filesystem::exists(databaseFileName_, error);
}

void TZEMDatabase::CreateDatabase() {
    CheckDatabaseName();
    AttachToSession(true);
    CheckDisconnected();
    session_->LockSession();
    Guard unlock(SessionsLock(), std::adopt_lock);
    std::shared_ptr<TZEMLocalSession> handle = NewHandle();
    // A journal left by an earlier file of this name would be played into the new one.
    std::error_code error;
    std::filesystem::remove(TZEMLocalSession::JournalFileName(databaseFileName_), error);
    handle->CreateDatabase();
}

void TZEMDatabase::DeleteDatabase() {
    CheckDatabaseName();
    AttachToSession(true);
    CheckDisconnected();
    std::error_code error;
    // A file that is already missing is no error for remove, so deleting it succeeds.
    std::filesystem::remove(databaseFileName_, error);
    // The outcome is judged by whether the file is still there. Exists uses an error code of its
    // own, so the reason given by remove survives for the message.
    if (Exists()) {
        DatabaseError("Cannot delete database file '" + databaseFileName_ + "'" +
                          (error ? ": " + error.message() : std::string()),
                      this);
    }
    // Only once the file is gone: a journal of a file that stays may still be needed.
    std::filesystem::remove(TZEMLocalSession::JournalFileName(databaseFileName_), error);
}

void TZEMDatabase::TrimDatabase() {
    CheckDatabaseName();
    AttachToSession(true);
    CheckDisconnected();
    const bool exclusive = Exclusive;
    // NewHandle reads this property, so it must be set before Open. The caller's value is put back
    // on both the normal and the failing path.
    Exclusive = true;
    try {
        Open();
        handle_->TrimDatabase();
        Close();
    } catch (...) {
        Exclusive = exclusive;
        try {
            Close();
        } catch (...) {
            // The first failure is the one reported.
        }
        throw;
    }
    Exclusive = exclusive;
}

void TZEMDatabase::GetTableNamesChecked(std::vector<std::string>& names) {
    names.clear();
    // A connection opened just for this call is closed again at the end, on failure too; one that
    // was already open is left alone.
    const bool connectedHere = !GetConnected();
    if (connectedHere) Open();
    try {
        handle_->GetTableNames(names);
    } catch (...) {
        if (connectedHere) {
            try {
                Close();
            } catch (...) {
                // The first failure is the one reported.
            }
        }
        throw;
    }
    if (connectedHere) Close();
}

void TZEMDatabase::GetTableNames(std::vector<std::string>& names) {
    try {
        GetTableNamesChecked(names);
    } catch (...) {
        // This variant answers what was filled before the failure.
    }
}

bool TZEMDatabase::TableExists(const std::string& name) {
    // Unlike GetTableNamesChecked, this leaves a connection it had to open in place.
    if (!GetConnected()) Open();
    return handle_ != nullptr && handle_->TableExists(name);
}

// ---- transactions ----

void TZEMDatabase::StartTransaction() {
    CheckConnected();
    // Transactions do not nest: a second start raises and leaves the running one as it is.
    if (handle_->InTransaction) throw EDatabaseError("Database is already within a transaction");
    handle_->StartTransaction();
}

void TZEMDatabase::Commit(bool flush) {
    CheckConnected();
    handle_->Commit(flush);
}

void TZEMDatabase::Rollback() {
    CheckConnected();
    handle_->Rollback();
}

bool TZEMDatabase::InTransaction() const {
    // A disconnected component answers false here, where the other transaction methods raise.
    return handle_ != nullptr && handle_->InTransaction;
}

}  // namespace orlo::engine
