// Commit locks of the sessions of one database file.
#include "engine/storage/database_table_lock_manager.h"

namespace orlo::engine {

// Tracks, with one flag per session slot, which sessions are between AcquireCommitLocks and
// ReleaseCommitLocks. The flags share lock_ even across different slots, since vector<bool> may
// pack neighbours into one word. A negative session count gives no flags, and ValidSlot then
// refuses every slot.
TZEMDatabaseTableLockManager::TZEMDatabaseTableLockManager(std::int32_t sessionCount,
                                                           TZEMPageManager* pageManager)
    : SessionCount(sessionCount),
      PageManager(pageManager),
      committing_(static_cast<std::size_t>(sessionCount > 0 ? sessionCount : 0), false) {}

bool TZEMDatabaseTableLockManager::AcquireCommitLocks(std::int32_t slot) {
    std::lock_guard guard(lock_);
    if (!ValidSlot(slot)) return true;  // the internal session holds no table locks
    committing_[static_cast<std::size_t>(slot)] = true;
    return true;
}

bool TZEMDatabaseTableLockManager::ReleaseCommitLocks(std::int32_t slot) {
    std::lock_guard guard(lock_);
    if (!ValidSlot(slot)) return true;
    committing_[static_cast<std::size_t>(slot)] = false;
    return true;
}

// A slot out of range answers false here although acquiring for it succeeded; with 4 sessions,
// slots 0 to 3 are valid.
bool TZEMDatabaseTableLockManager::HoldsCommitLocks(std::int32_t slot) {
    std::lock_guard guard(lock_);
    return ValidSlot(slot) && committing_[static_cast<std::size_t>(slot)];
}

}  // namespace orlo::engine
