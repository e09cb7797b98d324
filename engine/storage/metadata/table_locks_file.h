// The locks file of one table: a direct internal file of page type 7 and 12 x N bytes for N
// session slots. Byte t x N + s is slot s's target for lock type t (0 to 5); byte 5 x N + s
// is also its record-lock target, and bytes 6 x N + 6 x s to + 5 hold the record identifier
// (i32 page number, u16 slot) that slot s has locked. Lock type 6, the exclusive table lock,
// is the file's whole-file lock. Slots and lock types out of range are refused (20200)
// before any byte is touched, so that no slot can take another slot's byte.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/file/page_types.h"
#include "engine/storage/metadata/internal_db_direct_access_file.h"

namespace orlo::engine {

class TZEMTableLocksFile {
  public:
    static constexpr std::uint16_t kPageType = ptTableLocks;
    static constexpr std::uint8_t kLockTypes = 7;
    static constexpr std::uint8_t kExclusiveLock = 6;
    static constexpr std::uint8_t kRecordLock = 5;
    static constexpr std::int32_t kRecordIDSize = 6;

    // Whether a lock of type `held` of one slot and one of type `requested` of another may
    // exist together.
    static bool Compatible(std::uint8_t held, std::uint8_t requested);

    explicit TZEMTableLocksFile(TZEMDiskPageManager* pageManager);

    // A new locks file for n slots; returns its first page, object closed.
    std::int32_t CreateFile(std::int32_t n);
    void DeleteFile();
    void OpenFile(std::int32_t firstPage);
    void CloseFile();
    std::int32_t GetFirstPage() const;
    std::int32_t SlotCount() const { return n_; }

    bool LockTable(std::int32_t slot, std::uint8_t lockType);
    bool UnlockTable(std::int32_t slot, std::uint8_t lockType);
    bool IsLockedByOthers(std::int32_t slot, std::uint8_t lockType);
    bool CanLock(std::int32_t slot, std::uint8_t lockType, bool relaxed);
    // recordId: 6 bytes.
    bool LockRecord(std::int32_t slot, const std::uint8_t* recordId);
    bool UnlockRecord(std::int32_t slot, const std::uint8_t* recordId);
    bool IsRecordLockedByOthers(std::int32_t slot, const std::uint8_t* recordId);
    bool LockFile();
    bool UnlockFile();

  private:
    // The open file (else "Nil pointer occured" with errorCode), after checking the slot and
    // the lock type.
    TZEMInternalDBDirectAccessFile& Checked(std::int32_t errorCode, std::int32_t slot,
                                            std::uint8_t lockType) const;
    // Whether any slot other than `slot` holds its byte in the row of lock type t.
    bool OthersHoldRow(std::int32_t slot, std::uint8_t lockType);

    TZEMDiskPageManager* pageManager_;
    std::unique_ptr<TZEMInternalDBDirectAccessFile> file_;
    std::int32_t n_ = 0;
};

}  // namespace orlo::engine
