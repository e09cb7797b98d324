// TZEMDatabaseTableLockManager: one per open database file in a process; decides the
// byte locks of table and record locks and, at commit, takes and gives back the commit
// locks of each session's modified tables. A session's slot is its session id. Its own
// lock is taken after the database lock, never before.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace orlo::engine {

class TZEMPageManager;

class TZEMDatabaseTableLockManager {
  public:
    TZEMDatabaseTableLockManager(std::int32_t sessionCount, TZEMPageManager* pageManager);
    virtual ~TZEMDatabaseTableLockManager() = default;
    TZEMDatabaseTableLockManager(const TZEMDatabaseTableLockManager&) = delete;
    TZEMDatabaseTableLockManager& operator=(const TZEMDatabaseTableLockManager&) = delete;

    // Takes the commit locks of the slot's modified tables; false when one is refused.
    virtual bool AcquireCommitLocks(std::int32_t slot);
    virtual bool ReleaseCommitLocks(std::int32_t slot);
    // Whether the slot holds its commit locks between the two calls above.
    bool HoldsCommitLocks(std::int32_t slot);

    std::int32_t SessionCount;
    TZEMPageManager* PageManager;

  private:
    bool ValidSlot(std::int32_t slot) const { return slot >= 0 && slot < SessionCount; }

    std::mutex lock_;
    std::vector<bool> committing_;
};

}  // namespace orlo::engine
