#include "engine/storage/tables/database_table_lock_manager.h"

#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <utility>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/metadata/table_locks_file.h"

namespace orlo::engine {

namespace {

constexpr std::uint8_t kEditLock = 2;
constexpr std::uint8_t kTransactionLock = 3;
constexpr std::uint8_t kCommitLock = 4;
constexpr std::uint8_t kRecordLock = TZEMTableLocksFile::kRecordLock;
constexpr std::uint8_t kExclusiveLock = TZEMTableLocksFile::kExclusiveLock;

// The whole-file lock of a locks file for a scope, unless kept.
class WholeFileLock {
  public:
    explicit WholeFileLock(TZEMTableLocksFile& file) : file_(file), taken_(file.LockFile()) {}
    ~WholeFileLock() {
        if (!taken_) return;
        try {
            file_.UnlockFile();
        } catch (...) {  // the locks file is open, so this cannot raise; nothing to add
        }
    }
    WholeFileLock(const WholeFileLock&) = delete;
    WholeFileLock& operator=(const WholeFileLock&) = delete;

    bool Taken() const { return taken_; }
    void Keep() { taken_ = false; }

  private:
    TZEMTableLocksFile& file_;
    bool taken_;
};

std::int32_t Jitter(std::int32_t delayMs) {
    const std::int32_t half = delayMs / 2;
    if (half <= 0) return 0;
    thread_local std::minstd_rand generator{std::random_device{}()};
    return std::uniform_int_distribution<std::int32_t>(0, half - 1)(generator);
}

}  // namespace

TZEMDatabaseTableLockManager::TZEMDatabaseTableLockManager(std::int32_t sessionCount,
                                                           TZEMDiskPageManager* pageManager)
    : lists_(static_cast<std::size_t>(sessionCount > 0 ? sessionCount : 0)),
      pageManager_(pageManager) {}

void TZEMDatabaseTableLockManager::CheckNoLocks() const {
    for (const auto& list : lists_) list.CheckEmpty();
}

TZEMTableLockList& TZEMDatabaseTableLockManager::ListOf(std::int32_t slot) {
    return const_cast<TZEMTableLockList&>(std::as_const(*this).ListOf(slot));
}

const TZEMTableLockList& TZEMDatabaseTableLockManager::ListOf(std::int32_t slot) const {
    if (slot < 0 || static_cast<std::size_t>(slot) >= lists_.size()) {
        throw EZEMException(20200,
                            "Cannot set table lock. Try to repair database or to increase number "
                            "of allowed connections");
    }
    return lists_[static_cast<std::size_t>(slot)];
}

void TZEMDatabaseTableLockManager::Pause(Guard& guard, std::int32_t ms) {
    const bool leave = guard.owns_lock();
    if (leave) guard.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (leave) guard.lock();
}

bool TZEMDatabaseTableLockManager::LockTable(std::int32_t slot, std::uint8_t lockType,
                                             TZEMTableLocksFile& locksFile, std::int32_t tries,
                                             std::int32_t delayMs, bool alreadyLocked,
                                             bool relaxed) {
    if (pageManager_->Exclusive()) return true;
    Guard guard(lock_, std::defer_lock);
    if (!alreadyLocked) guard.lock();
    TZEMTableLockList& list = ListOf(slot);
    const std::int32_t table = locksFile.GetFirstPage();
    if (list.HasLock(lockType, table)) {
        if (lockType == kEditLock) return false;  // one edit at a time
        list.AddLock(lockType, table, relaxed, false);
        return true;
    }
    if (list.HoldsCoveringLock(lockType, table)) {
        list.AddLock(lockType, table, true, false);
        return true;
    }
    for (std::int32_t attempt = 0; attempt < tries; ++attempt) {
        {
            WholeFileLock file(locksFile);
            if (file.Taken() && locksFile.CanLock(slot, lockType, relaxed)) {
                if (lockType == kExclusiveLock) {
                    list.AddLock(lockType, table, relaxed, true);
                    file.Keep();
                    return true;
                }
                if (!locksFile.LockTable(slot, lockType)) {
                    throw EZEMException(20203, "Cannot set table lock");
                }
                try {
                    list.AddLock(lockType, table, relaxed, true);
                } catch (...) {
                    locksFile.UnlockTable(slot, lockType);
                    throw;
                }
                return true;
            }
        }
        if (attempt + 1 < tries) Pause(guard, delayMs / 2 + Jitter(delayMs));
    }
    return false;
}

bool TZEMDatabaseTableLockManager::ReacquireCovered(std::int32_t slot, std::uint8_t removedType,
                                                    TZEMTableLocksFile& locksFile, Guard& guard) {
    TZEMTableLockList& list = ListOf(slot);
    const std::int32_t table = locksFile.GetFirstPage();
    std::vector<std::size_t> needy;
    for (std::size_t i = 0; i < list.Entries().size(); ++i) {
        if (list.Entries()[i].TableKey == table && list.NeedsOwnByteLock(i, removedType)) {
            needy.push_back(i);
        }
    }
    if (needy.empty()) return true;
    // Taking the exclusive lock's bytes back needs no whole-file lock: the caller holds it.
    std::optional<WholeFileLock> file;
    if (removedType != kExclusiveLock) {
        for (std::int32_t attempt = 0; attempt < TZEMDiskPageManager::LockRetryTries; ++attempt) {
            file.emplace(locksFile);
            if (file->Taken()) break;
            file.reset();
            Pause(guard, TZEMDiskPageManager::LockRetryDelayMs);
        }
        if (!file) return false;
    }
    bool all = true;
    for (std::size_t i : needy) {
        const auto& entry = list.Entries()[i];
        // A record lock's byte goes with its record id, which other slots compare.
        const bool locked = entry.LockType == kRecordLock
                                ? locksFile.LockRecord(slot, entry.RecordID.data())
                                : locksFile.LockTable(slot, entry.LockType);
        if (locked) {
            list.SetByteLocked(i);
        } else {
            all = false;
        }
    }
    return all;
}

bool TZEMDatabaseTableLockManager::UnlockTable(std::int32_t slot, std::uint8_t lockType,
                                               TZEMTableLocksFile& locksFile, bool ifHeld,
                                               bool force) {
    if (pageManager_->Exclusive()) return true;
    Guard guard(lock_);
    TZEMTableLockList& list = ListOf(slot);
    const std::int32_t table = locksFile.GetFirstPage();
    if (ifHeld && !list.HasLock(lockType, table)) return true;
    const std::int64_t index = list.Find(lockType, table);
    if (index < 0) return !list.RemoveLock(lockType, table, force);  // raises 20202
    const TZEMTableLockEntry removed = list.Entries()[static_cast<std::size_t>(index)];
    if (!list.RemoveLock(lockType, table, force)) return true;
    // From here the slot still holds the byte; any way out that does not release it puts
    // the entry back.
    try {
        if (!ReacquireCovered(slot, lockType, locksFile, guard)) {
            list.PutBack(removed);
            return false;
        }
    } catch (...) {
        list.PutBack(removed);
        throw;
    }
    return ReleaseByte(guard, list, locksFile, removed, [&] {
        if (!locksFile.UnlockTable(slot, lockType)) {
            throw EZEMException(20204, "Cannot unlock table");
        }
    });
}

bool TZEMDatabaseTableLockManager::ReleaseByte(Guard& guard, TZEMTableLockList& list,
                                               TZEMTableLocksFile& locksFile,
                                               const TZEMTableLockEntry& removed,
                                               const std::function<void()>& release) {
    bool released = false;
    try {
        for (std::int32_t attempt = 0; attempt < TZEMDiskPageManager::LockRetryTries; ++attempt) {
            if (removed.LockType == kExclusiveLock) {
                released = locksFile.UnlockFile();
            } else {
                WholeFileLock file(locksFile);
                if (file.Taken()) {
                    release();
                    released = true;
                }
            }
            if (released) break;
            Pause(guard, TZEMDiskPageManager::LockRetryDelayMs);
        }
    } catch (...) {
        list.PutBack(removed);
        throw;
    }
    if (!released) list.PutBack(removed);
    return released;
}

bool TZEMDatabaseTableLockManager::LockRecord(std::int32_t slot, TZEMTableLocksFile& locksFile,
                                              const TZEMRecordID& recordId, std::int32_t tries,
                                              std::int32_t delayMs) {
    const auto start = std::chrono::steady_clock::now();
    const auto budget = std::chrono::milliseconds(std::int64_t{delayMs} * tries);
    Guard guard(lock_);
    TZEMTableLockList& list = ListOf(slot);
    const std::int32_t table = locksFile.GetFirstPage();
    if (list.HasLock(kRecordLock, table)) return false;  // one record lock per table
    if (list.HasLock(kExclusiveLock, table) ||
        list.HasLockRelaxed(kTransactionLock, table, false)) {
        list.AddLock(kRecordLock, table, true, false);
        list.SetRecordID(static_cast<std::size_t>(list.Find(kRecordLock, table)), recordId);
        return true;
    }
    for (std::int32_t attempt = 0; attempt < tries; ++attempt) {
        {
            WholeFileLock file(locksFile);
            if (file.Taken() && !locksFile.IsRecordLockedByOthers(slot, recordId.data())) {
                if (!locksFile.LockRecord(slot, recordId.data())) {
                    throw EZEMException(20205, "Cannot lock record");
                }
                try {
                    list.AddLock(kRecordLock, table, true, true);
                    list.SetRecordID(static_cast<std::size_t>(list.Find(kRecordLock, table)),
                                     recordId);
                } catch (...) {
                    locksFile.UnlockRecord(slot, recordId.data());
                    throw;
                }
                return true;
            }
        }
        if (attempt + 1 >= tries || std::chrono::steady_clock::now() - start >= budget) break;
        Pause(guard, delayMs);
    }
    return false;
}

bool TZEMDatabaseTableLockManager::UnlockRecord(std::int32_t slot, TZEMTableLocksFile& locksFile,
                                                const TZEMRecordID& recordId) {
    Guard guard(lock_);
    TZEMTableLockList& list = ListOf(slot);
    const std::int32_t table = locksFile.GetFirstPage();
    const std::int64_t index = list.Find(kRecordLock, table);
    if (index < 0) return false;
    const TZEMTableLockEntry removed = list.Entries()[static_cast<std::size_t>(index)];
    if (!list.RemoveLock(kRecordLock, table, false)) return true;
    return ReleaseByte(guard, list, locksFile, removed, [&] {
        if (!locksFile.UnlockRecord(slot, recordId.data())) {
            throw EZEMException(20206, "Cannot unlock record");
        }
    });
}

bool TZEMDatabaseTableLockManager::AcquireCommitLocks(std::int32_t slot) {
    Guard guard(lock_);
    if (!ValidSlot(slot)) return true;  // internal sessions take no table locks
    TZEMTableLockList& list = ListOf(slot);
    std::vector<std::pair<std::int32_t, bool>> written;  // table, relaxed
    for (const auto& entry : list.Entries()) {
        if (entry.LockType == kTransactionLock) written.emplace_back(entry.TableKey, entry.Relaxed);
    }
    std::vector<std::int32_t> taken;
    // Gives back exactly what this call took; a lock that stays raises.
    auto giveBack = [&] {
        for (std::int32_t table : taken) {
            TZEMTableLocksFile locksFile(pageManager_);
            locksFile.OpenFile(table);
            if (!UnlockTable(slot, kCommitLock, locksFile, false, false)) {
                throw EZEMException(20234, "Some table locks still exist");
            }
        }
    };
    try {
        for (const auto& [table, relaxed] : written) {
            if (list.HoldsCoveringLock(kCommitLock, table)) continue;
            TZEMTableLocksFile locksFile(pageManager_);
            locksFile.OpenFile(table);
            if (!LockTable(slot, kCommitLock, locksFile, CommitLockTries, CommitLockDelayMs, true,
                           relaxed)) {
                giveBack();
                return false;
            }
            taken.push_back(table);
        }
    } catch (const EZEMException& e) {
        if (e.NativeError() == 20234) throw;
        try {
            giveBack();
        } catch (...) {  // the first error is the one to report
        }
        throw;
    }
    return true;
}

bool TZEMDatabaseTableLockManager::ReleaseCommitLocks(std::int32_t slot) {
    Guard guard(lock_);
    if (!ValidSlot(slot)) return true;
    TZEMTableLockList& list = ListOf(slot);
    std::vector<std::int32_t> recordLocked;
    for (const auto& entry : list.Entries()) {
        if (entry.LockType == kRecordLock) recordLocked.push_back(entry.TableKey);
    }
    for (std::int32_t table : recordLocked) {
        if (list.HasLock(kEditLock, table)) continue;
        TZEMTableLocksFile locksFile(pageManager_);
        locksFile.OpenFile(table);
        if (!LockTable(slot, kEditLock, locksFile, CommitLockTries, CommitLockDelayMs, true,
                       false)) {
            return false;
        }
    }
    std::vector<std::pair<std::uint8_t, std::int32_t>> ending;
    for (const auto& entry : list.Entries()) {
        if (entry.LockType == kTransactionLock || entry.LockType == kCommitLock) {
            ending.emplace_back(entry.LockType, entry.TableKey);
        }
    }
    bool all = true;
    for (const auto& [lockType, table] : ending) {
        TZEMTableLocksFile locksFile(pageManager_);
        locksFile.OpenFile(table);
        if (!UnlockTable(slot, lockType, locksFile, true, true)) all = false;
    }
    return all;
}

bool TZEMDatabaseTableLockManager::HoldsCommitLocks(std::int32_t slot) {
    Guard guard(lock_);
    if (!ValidSlot(slot)) return false;
    for (const auto& entry : ListOf(slot).Entries()) {
        if (entry.LockType == kCommitLock) return true;
    }
    return false;
}

}  // namespace orlo::engine
