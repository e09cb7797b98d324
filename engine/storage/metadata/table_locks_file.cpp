/*
 * Turns table and record locks of session slots into byte locks at computed positions of one file,
 * so that a slot's lock is visible to others as a locked byte. Each lock type has a row of n_
 * bytes with one byte per slot, and the slot count comes from the size of the opened file. Most
 * calls pass through Checked, which needs an open file and validates the slot and type before an
 * offset is computed. CanLock only asks whether a lock would fit; LockTable and LockRecord take
 * it.
 */
#include "engine/storage/metadata/table_locks_file.h"

#include <climits>
#include <cstring>
#include <stdexcept>

#include "engine/foundation/errors/engine_exception.h"

namespace orlo::engine {

namespace {

// Row: the type held by one slot; column: the type another slot asks for.
constexpr bool kCompatible[7][7] = {
    {1, 1, 1, 1, 1, 1, 0}, {1, 1, 1, 1, 0, 1, 0}, {1, 1, 1, 0, 1, 1, 0}, {1, 1, 0, 0, 0, 1, 0},
    {1, 0, 1, 0, 0, 1, 0}, {1, 1, 1, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 0},
};

}  // namespace

// Types out of range are compatible with nothing, which also keeps the index inside the table.
// Example: held 2 and requested 3 reads row 2, column 3, which is 0, so they exclude each other.
bool TZEMTableLocksFile::Compatible(std::uint8_t held, std::uint8_t requested) {
    return held < kLockTypes && requested < kLockTypes && kCompatible[held][requested];
}

TZEMTableLocksFile::TZEMTableLocksFile(TZEMDiskPageManager* pageManager)
    : pageManager_(pageManager) {}

std::int32_t TZEMTableLocksFile::CreateFile(std::int32_t n) {
    // The bound keeps 12 * n within 32 bits.
    if (n < 0 || n > INT32_MAX / 12) throw std::invalid_argument("locks file slot count");
    TZEMInternalDBDirectAccessFile file(pageManager_, kPageType);
    file.CreateFile(12 * n);
    return file.GetFirstPage();
}

void TZEMTableLocksFile::DeleteFile() {
    if (file_) file_->DeleteFile();
    CloseFile();
}

// Members change only after the new file has opened and its size is known, so an exception leaves
// the earlier file in use. A stored size of 120 bytes gives 10 slots.
void TZEMTableLocksFile::OpenFile(std::int32_t firstPage) {
    auto file = std::make_unique<TZEMInternalDBDirectAccessFile>(pageManager_, kPageType);
    file->OpenFile(firstPage);
    n_ = file->StoredSize() / 12;
    file_ = std::move(file);
}

void TZEMTableLocksFile::CloseFile() {
    file_.reset();
    n_ = 0;
}

TZEMInternalDBDirectAccessFile& TZEMTableLocksFile::Checked(std::int32_t errorCode,
                                                            std::int32_t slot,
                                                            std::uint8_t lockType) const {
    if (!file_) throw EZEMException(errorCode, "Nil pointer occured");
    // With 10 slots, slot 10 of type 0 would be byte 10, which belongs to slot 0 of type 1.
    if (slot < 0 || slot >= n_ || lockType >= kLockTypes) {
        throw EZEMException(20200,
                            "Cannot set table lock. Try to repair database or to increase number "
                            "of allowed connections");
    }
    return *file_;
}

std::int32_t TZEMTableLocksFile::GetFirstPage() const {
    if (!file_) throw EZEMException(10483, "Nil pointer occured");
    return file_->GetFirstPage();
}

bool TZEMTableLocksFile::LockTable(std::int32_t slot, std::uint8_t lockType) {
    TZEMInternalDBDirectAccessFile& file = Checked(10489, slot, lockType);
    // Type 6 has no row: 6 * n_ + slot would fall among the record identifiers. The whole-file
    // lock is taken through LockFile instead.
    if (lockType == kExclusiveLock) return false;
    return file.LockByte(lockType * n_ + slot);
}

bool TZEMTableLocksFile::UnlockTable(std::int32_t slot, std::uint8_t lockType) {
    TZEMInternalDBDirectAccessFile& file = Checked(10494, slot, lockType);
    if (lockType == kExclusiveLock) return false;
    return file.UnlockByte(lockType * n_ + slot);
}

// Tests the row in two parts so as to leave out the slot's own byte. With 10 slots, type 2 and
// slot 3, the row starts at 20 and the parts are bytes 20 to 22 and 24 to 29. It uses file_
// directly, so callers run Checked first.
bool TZEMTableLocksFile::OthersHoldRow(std::int32_t slot, std::uint8_t lockType) {
    const std::int32_t row = lockType * n_;
    return file_->IsRegionLocked(row, slot) || file_->IsRegionLocked(row + slot + 1, n_ - slot - 1);
}

bool TZEMTableLocksFile::IsLockedByOthers(std::int32_t slot, std::uint8_t lockType) {
    Checked(10490, slot, lockType);
    if (lockType == kExclusiveLock) return false;
    return OthersHoldRow(slot, lockType);
}

bool TZEMTableLocksFile::CanLock(std::int32_t slot, std::uint8_t lockType, bool relaxed) {
    for (std::uint8_t held = 0; held < kLockTypes; ++held) {
        // The file is asked last, only about held types that the table and the relaxed case do not
        // already allow. Relaxed lets type 3 be requested while others hold type 2. For held type
        // 6 IsLockedByOthers returns false, so a whole-file lock is not noticed here.
        const bool acceptable = Compatible(held, lockType) ||
                                (relaxed && lockType == 3 && held == 2) ||
                                !IsLockedByOthers(slot, held);
        if (!acceptable) return false;
    }
    return true;
}

bool TZEMTableLocksFile::LockRecord(std::int32_t slot, const std::uint8_t* recordId) {
    TZEMInternalDBDirectAccessFile& file = Checked(10491, slot, kRecordLock);
    // A slot has room for one identifier, guarded by its byte in row 5. With 10 slots, slot 3
    // locks byte 53 and writes its identifier to bytes 78 to 83.
    if (!file.LockByte(kRecordLock * n_ + slot)) return false;
    try {
        file.DirectWriteBuffer(recordId, kRecordIDSize, 6 * n_ + kRecordIDSize * slot);
    } catch (...) {
        // Otherwise the byte would stay locked and others would take the slot's old identifier for
        // a locked record.
        file.UnlockByte(kRecordLock * n_ + slot);
        throw;
    }
    return true;
}

// The identifier stays in the file; it no longer counts, because IsRecordLockedByOthers reads it
// only for slots whose byte is locked.
bool TZEMTableLocksFile::UnlockRecord(std::int32_t slot, const std::uint8_t*) {
    TZEMInternalDBDirectAccessFile& file = Checked(10492, slot, kRecordLock);
    return file.UnlockByte(kRecordLock * n_ + slot);
}

bool TZEMTableLocksFile::IsRecordLockedByOthers(std::int32_t slot, const std::uint8_t* recordId) {
    TZEMInternalDBDirectAccessFile& file = Checked(10493, slot, kRecordLock);
    // Settles the common question of no other record locks with region tests, before going through
    // the slots one by one.
    if (!OthersHoldRow(slot, kRecordLock)) return false;
    for (std::int32_t other = 0; other < n_; ++other) {
        if (other == slot || !file.IsByteLocked(kRecordLock * n_ + other)) continue;
        std::uint8_t stored[kRecordIDSize];
        file.DirectReadBuffer(stored, kRecordIDSize, 6 * n_ + kRecordIDSize * other);
        if (std::memcmp(stored, recordId, kRecordIDSize) == 0) return true;
    }
    return false;
}

bool TZEMTableLocksFile::LockFile() {
    if (!file_) throw EZEMException(10489, "Nil pointer occured");
    return file_->LockFile();
}

bool TZEMTableLocksFile::UnlockFile() {
    if (!file_) throw EZEMException(10494, "Nil pointer occured");
    return file_->UnlockFile();
}

}  // namespace orlo::engine
