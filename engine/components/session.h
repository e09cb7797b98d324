// TZEMSession: a named group of database components. Datasets find their database component
// by name in their session; a name no component carries makes the session create, open and
// count a temporary component, freed when its last user lets go unless the session keeps
// connections. Rules:
// (1) every lookup and opening of a database component, a component joining or leaving,
//     starting and stopping, and taking or giving back a session number run under
//     SessionsLock (re-entrant: opening a database nests lookups);
// (2) the session owns only the temporary components it created; the others belong to
//     their owners and are closed, never freed, by the session;
// (3) a session is active exactly while it holds its manager (an active flag here); any
//     session starting starts the default session first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/components/framework/component.h"

namespace orlo::engine {

class TZEMDatabase;
class TZEMLocalSession;

class TZEMSession : public TComponent {
  public:
    // Checks the owner's other sessions first (CheckOwnerSessions), then joins Sessions.
    explicit TZEMSession(TComponent* owner = nullptr);
    // Stops the session and leaves Sessions.
    ~TZEMSession() override;

    bool GetActive() const { return active_; }
    void SetActive(bool value);
    bool GetAutoSessionName() const { return autoSessionName_; }
    void SetAutoSessionName(bool value);
    bool KeepConnections = true;
    const std::string& GetSessionName() const { return sessionName_; }
    void SetSessionName(const std::string& name);
    std::function<void(TZEMSession*)> OnStartup;

    void SetName(const std::string& name) override;
    void Loaded() override;
    bool IsSessionNameStored() const { return !autoSessionName_; }
    bool IsDefault() const { return isDefault_; }
    std::int32_t SessionNumber() const { return sessionNumber_; }

    // Raises "Cannot perform this operation on an active session" while active.
    void CheckInactive() const;
    // Enters SessionsLock (callers adopt it into a guard that leaves it) and starts the
    // session when it is inactive (a failed start leaves the lock again).
    void LockSession();

    TZEMDatabase* FindDatabase(const std::string& name);
    // With an owner, first a component of that owner sharing handles of that name.
    TZEMDatabase* DoFindDatabase(const std::string& name, TComponent* owner);
    // Finds or creates, opens and counts one more use of the component of that name.
    TZEMDatabase* OpenDatabase(const std::string& name, TComponent* owner = nullptr);
    // One use less; unused and not kept: a temporary component is freed, another closed.
    void CloseDatabase(TZEMDatabase* database);
    // A connected component of that name that shares its engine session, or nil.
    TZEMDatabase* FindSharingDatabase(const std::string& name);
    // Test-only: false enters SessionsLock again at each nested step of a lookup (opening,
    // then the owner's components, then the name), as the steps once did.
    static inline bool LookupUnderOneLockAllowed = true;

    // The database component joins / leaves the session's list (both under SessionsLock).
    void AddDatabase(TZEMDatabase* database);
    void RemoveDatabase(TZEMDatabase* database);
    std::int32_t DatabaseCount() const { return static_cast<std::int32_t>(databases_.size()); }
    TZEMDatabase* GetDatabase(std::int32_t index) const { return databases_.at(index); }

    // Raises when another session of the owner forbids this one (see the texts).
    static void CheckOwnerSessions(TComponent* owner, bool enabling, const TZEMSession* self);

  private:
    friend class TZEMSessionList;

    void SetSessionActive(bool value);
    // The lookups themselves, SessionsLock held and the session started: the owner's
    // component of that name sharing handles (nil without an owner), then any of the name.
    TZEMDatabase* FindOwnersShared(const std::string& name, const TComponent* owner) const;
    TZEMDatabase* FindNamed(const std::string& name) const;
    TZEMDatabase* FindLocked(const std::string& name, const TComponent* owner) const;
    void MakeSessionName();
    void UpdateSessionNames();

    bool active_ = false;
    bool autoSessionName_ = false;
    std::string sessionName_;
    std::vector<TZEMDatabase*> databases_;
    bool streamedActive_ = false;
    bool isDefault_ = false;
    bool makingName_ = false;
    std::int32_t sessionNumber_ = -1;
};

}  // namespace orlo::engine
