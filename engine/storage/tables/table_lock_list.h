// TZEMTableLockList: the table locks one session slot of this process holds, one entry per
// (lock type, table) in order of creation, each counted. An entry either owns a lock byte of
// the table's locks file (for type 6: the file's whole-file lock) or rides on another entry
// of the same table whose type covers it. The lock manager keeps the list consistent with
// the bytes it holds in the file; the list itself touches no file.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/records/navigation_info.h"

namespace orlo::engine {

struct TZEMTableLockEntry {
    std::uint8_t LockType;
    std::int32_t TableKey;  // first page of the table's locks file
    std::int32_t Count;
    bool ByteLocked;  // the entry owns its lock byte (type 6: the whole-file lock)
    bool Relaxed;
    TZEMRecordID RecordID{};  // of a record lock (type 5), to take its byte back
};

class TZEMTableLockList {
  public:
    // Whether a held type covers a requested one: every type compatible with `held` is
    // also compatible with `requested`.
    static bool Covers(std::uint8_t held, std::uint8_t requested);

    TZEMTableLockList() = default;
    TZEMTableLockList(const TZEMTableLockList&) = delete;
    TZEMTableLockList& operator=(const TZEMTableLockList&) = delete;

    // Raises 20201 when entries are left (call before letting the list go).
    void CheckEmpty() const;

    // Counts one more lock of an existing entry (its flags unchanged), else adds one.
    void AddLock(std::uint8_t lockType, std::int32_t table, bool relaxed, bool byteLocked);
    // Counts one lock off (20202 when there is no entry); the entry goes when its count
    // reaches 0 or with force, and the answer is then whether it owned its byte, else false.
    bool RemoveLock(std::uint8_t lockType, std::int32_t table, bool force);
    // Adds a removed entry back with count 1, for an unlock that could not release its byte.
    void PutBack(TZEMTableLockEntry entry);
    bool HasLock(std::uint8_t lockType, std::int32_t table) const;
    bool HasLockRelaxed(std::uint8_t lockType, std::int32_t table, bool relaxed) const;
    // An entry of the same table, other than (lockType, table) itself, covers lockType.
    bool HoldsCoveringLock(std::uint8_t lockType, std::int32_t table) const;
    void SetByteLocked(std::size_t index) { entries_[index].ByteLocked = true; }
    void SetRecordID(std::size_t index, const TZEMRecordID& id) { entries_[index].RecordID = id; }
    // The entry relied on a byte of removedType and has none of its own.
    bool NeedsOwnByteLock(std::size_t index, std::uint8_t removedType) const;
    // Index of the entry, or -1.
    std::int64_t Find(std::uint8_t lockType, std::int32_t table) const;

    const std::vector<TZEMTableLockEntry>& Entries() const { return entries_; }
    bool Empty() const { return entries_.empty(); }

  private:
    std::vector<TZEMTableLockEntry> entries_;
};

}  // namespace orlo::engine
