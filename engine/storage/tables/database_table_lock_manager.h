// TZEMDatabaseTableLockManager: the table and record locks of the sessions of this process
// on one shared database file. Rules:
// (1) lock order: the database object's lock, then this manager's critical section, then
//     a table's whole-file lock; the critical section is left only while a thread sleeps
//     between tries, never while a whole-file lock is held;
// (2) every change of a lock byte happens under the table's whole-file lock, and every
//     path that raises gives back the whole-file lock it took;
// (3) a slot's list names exactly the bytes the slot holds: an entry owns its byte, or it
//     is covered by another entry of the same table that owns one.
// On a file opened exclusively every table lock is granted at once, without bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/storage/records/navigation_info.h"
#include "engine/storage/tables/table_lock_list.h"

namespace orlo::engine {

class TZEMDiskPageManager;
class TZEMTableLocksFile;

class TZEMDatabaseTableLockManager {
  public:
    // Bounds of the waits at commit (about 90 seconds); tests may lower them.
    static inline std::int32_t CommitLockTries = 900;
    static inline std::int32_t CommitLockDelayMs = 100;

    TZEMDatabaseTableLockManager(std::int32_t sessionCount, TZEMDiskPageManager* pageManager);
    ~TZEMDatabaseTableLockManager() = default;
    TZEMDatabaseTableLockManager(const TZEMDatabaseTableLockManager&) = delete;
    TZEMDatabaseTableLockManager& operator=(const TZEMDatabaseTableLockManager&) = delete;

    // Raises 20201 when a slot still holds a lock.
    void CheckNoLocks() const;

    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }

    // Takes a lock of `lockType` for the slot on the locks file's table, trying up to
    // `tries` times, delayMs/2 to delayMs-1 ms apart; false when it could not be had.
    // alreadyLocked: the caller holds the critical section (it is then kept while waiting).
    bool LockTable(std::int32_t slot, std::uint8_t lockType, TZEMTableLocksFile& locksFile,
                   std::int32_t tries, std::int32_t delayMs, bool alreadyLocked, bool relaxed);
    // Gives one lock back (all of them with force); with ifHeld a lock not held is fine.
    // False, with the entry kept, when its byte could not be released.
    bool UnlockTable(std::int32_t slot, std::uint8_t lockType, TZEMTableLocksFile& locksFile,
                     bool ifHeld, bool force);
    // One record lock per table and slot.
    bool LockRecord(std::int32_t slot, TZEMTableLocksFile& locksFile, const TZEMRecordID& recordId,
                    std::int32_t tries, std::int32_t delayMs);
    bool UnlockRecord(std::int32_t slot, TZEMTableLocksFile& locksFile,
                      const TZEMRecordID& recordId);

    // Before a commit: a type-4 lock on every table the slot changed in its transaction.
    // False when one was refused; what this call took is then given back.
    bool AcquireCommitLocks(std::int32_t slot);
    // After a commit or before a rollback: record locks that outlive the transaction keep
    // a type-2 lock on their table, then the type-3 and type-4 locks go.
    bool ReleaseCommitLocks(std::int32_t slot);
    // Whether the slot holds a commit lock (type 4) on any table.
    bool HoldsCommitLocks(std::int32_t slot);

    const TZEMTableLockList& List(std::int32_t slot) const { return ListOf(slot); }
    std::int32_t SessionCount() const { return static_cast<std::int32_t>(lists_.size()); }

  private:
    using Guard = std::unique_lock<std::recursive_mutex>;

    bool ValidSlot(std::int32_t slot) const {
        return slot >= 0 && static_cast<std::size_t>(slot) < lists_.size();
    }
    // The slot's list; a slot out of range raises 20200.
    TZEMTableLockList& ListOf(std::int32_t slot);
    const TZEMTableLockList& ListOf(std::int32_t slot) const;
    // Sleeps, leaving the critical section when the guard holds it.
    static void Pause(Guard& guard, std::int32_t ms);
    // Before the byte of removedType goes: every entry of the table that relied on it
    // gets a byte of its own. False when the whole-file lock was never had or any byte
    // was refused.
    bool ReacquireCovered(std::int32_t slot, std::uint8_t removedType,
                          TZEMTableLocksFile& locksFile, Guard& guard);

    // Gives a removed entry's byte back: `release` runs under the table's whole-file lock
    // (the exclusive lock is that lock itself), retried while the whole-file lock is busy.
    // An entry whose byte stays, or whose release raised, is put back.
    bool ReleaseByte(Guard& guard, TZEMTableLockList& list, TZEMTableLocksFile& locksFile,
                     const TZEMTableLockEntry& removed, const std::function<void()>& release);

    std::vector<TZEMTableLockList> lists_;
    TZEMDiskPageManager* pageManager_;
    std::recursive_mutex lock_;
};

}  // namespace orlo::engine
