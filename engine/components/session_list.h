// TZEMSessionList: the sessions of the process in creation order, and the numbers taken by
// sessions with automatic names. Lock order: SessionsLock is taken before the list's own
// lock, never while a thread holds only the list's lock; both are re-entrant (a session
// leaves the list while CloseAll holds it, and opening a database nests lookups).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace orlo::engine {

class TZEMSession;

class TZEMSessionList {
  public:
    TZEMSessionList() = default;
    // CloseAll.
    ~TZEMSessionList();
    TZEMSessionList(const TZEMSessionList&) = delete;
    TZEMSessionList& operator=(const TZEMSessionList&) = delete;

    // The first session added becomes the default session.
    void AddSession(TZEMSession* session);
    void RemoveSession(TZEMSession* session);
    // Frees every session, the last one first.
    void CloseAll();
    // "" gives the default session; otherwise the first of that name, without regard to
    // case; nil when there is none.
    TZEMSession* FindSession(const std::string& name);
    // As FindSession; none raises 20002 "Invalid session name '%s'".
    TZEMSession* GetSession(const std::string& name);
    // Gives the session the name unless another one has it (false), both under the list's
    // lock, so that lookups on other threads never read a name being written.
    bool Rename(TZEMSession* session, const std::string& name);
    std::int32_t Count();
    TZEMSession* GetItem(std::int32_t index);

    // Under SessionsLock: the lowest free session number, now taken.
    std::int32_t TakeSessionNumber();
    void ReleaseSessionNumber(std::int32_t number);

  private:
    std::recursive_mutex lock_;
    std::vector<TZEMSession*> items_;
    std::vector<bool> numbers_;
};

// The one list of the process: nil before engine start-up and after shutdown.
TZEMSessionList* Sessions();
// The session "Default": nil before start-up and after shutdown.
TZEMSession* DefaultSession();
// The process-wide lock around session start and stop, database lookups and openings in a
// session, a database leaving or joining a session, and session numbers.
std::recursive_mutex& SessionsLock();

// Set by engine start-up and shutdown only.
void SetSessions(TZEMSessionList* sessions, TZEMSession* defaultSession);

}  // namespace orlo::engine
