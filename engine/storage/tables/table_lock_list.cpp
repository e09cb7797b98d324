/*
 * Keeps the counted table locks of one session in a flat vector searched linearly by type and
 * table. Find serves adding, removing and querying, so those paths agree on what counts as the
 * same lock. Removal reports whether a lock byte is left for the caller to release, and PutBack
 * undoes it when that release fails. Indexes handed out hold only until the next removal, which
 * shifts later entries down.
 */
#include "engine/storage/tables/table_lock_list.h"

#include "engine/foundation/errors/engine_exception.h"
#include "engine/storage/metadata/table_locks_file.h"

namespace orlo::engine {

// Stops at the first type that held admits and requested refuses. A type therefore covers itself.
bool TZEMTableLockList::Covers(std::uint8_t held, std::uint8_t requested) {
    for (std::uint8_t other = 0; other < TZEMTableLocksFile::kLockTypes; ++other) {
        if (TZEMTableLocksFile::Compatible(held, other) &&
            !TZEMTableLocksFile::Compatible(requested, other)) {
            return false;
        }
    }
    return true;
}

void TZEMTableLockList::CheckEmpty() const {
    if (!entries_.empty()) throw EZEMException(20201, "Some table locks still exist");
}

std::int64_t TZEMTableLockList::Find(std::uint8_t lockType, std::int32_t table) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].LockType == lockType && entries_[i].TableKey == table) {
            return static_cast<std::int64_t>(i);
        }
    }
    return -1;
}

void TZEMTableLockList::AddLock(std::uint8_t lockType, std::int32_t table, bool relaxed,
                                bool byteLocked) {
    const std::int64_t index = Find(lockType, table);
    if (index >= 0) {
        ++entries_[static_cast<std::size_t>(index)].Count;
        return;
    }
    entries_.push_back({lockType, table, 1, byteLocked, relaxed});
}

bool TZEMTableLockList::RemoveLock(std::uint8_t lockType, std::int32_t table, bool force) {
    const std::int64_t index = Find(lockType, table);
    if (index < 0) throw EZEMException(20202, "Cannot remove table lock. Lock not found");
    auto& entry = entries_[static_cast<std::size_t>(index)];
    // The count drops even with force: a count of 3 becomes 2 and the entry stays, but with force
    // it is erased whatever remains.
    if (--entry.Count > 0 && !force) return false;
    // Copied first, because erase invalidates the reference.
    const bool byteLocked = entry.ByteLocked;
    entries_.erase(entries_.begin() + index);
    return byteLocked;
}

// Appends without a search, so the entry must already be out of the list; Find would see only the
// first of two.
void TZEMTableLockList::PutBack(TZEMTableLockEntry entry) {
    entry.Count = 1;
    entries_.push_back(entry);
}

bool TZEMTableLockList::HasLock(std::uint8_t lockType, std::int32_t table) const {
    return Find(lockType, table) >= 0;
}

bool TZEMTableLockList::HasLockRelaxed(std::uint8_t lockType, std::int32_t table,
                                       bool relaxed) const {
    const std::int64_t index = Find(lockType, table);
    return index >= 0 && entries_[static_cast<std::size_t>(index)].Relaxed == relaxed;
}

bool TZEMTableLockList::HoldsCoveringLock(std::uint8_t lockType, std::int32_t table) const {
    for (const auto& entry : entries_) {
        // The same type is skipped because it would cover itself.
        if (entry.TableKey == table && entry.LockType != lockType &&
            Covers(entry.LockType, lockType)) {
            return true;
        }
    }
    return false;
}

// Compares no table and checks no bounds: the caller passes a valid index of an entry in the
// removed lock's table.
bool TZEMTableLockList::NeedsOwnByteLock(std::size_t index, std::uint8_t removedType) const {
    const auto& entry = entries_[index];
    return !entry.ByteLocked && Covers(removedType, entry.LockType);
}

}  // namespace orlo::engine
