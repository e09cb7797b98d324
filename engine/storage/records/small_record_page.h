// TZEMSmallRecordPage: a short-lived view over one record page of a disk table. Body
// layout after the page header: a slot bitmap of ceil(N / 8) bytes (bit s set while slot s
// holds a record, least significant bit first), then N slots of RecordSize bytes each in
// the disk record layout. A free slot keeps its old bytes. A disk record identifier is
// {PageNo: i32 LE; Slot: u16 LE}. Slots at or past N are never read or written.
#pragma once

#include <cstdint>

#include "engine/storage/records/navigation_info.h"

namespace orlo::engine {

class TZEMPage;

// The 6-byte identifier of a record in a disk table.
TZEMRecordID MakeDiskRecordID(std::int32_t pageNo, std::uint16_t slot);
std::int32_t DiskRecordPageNo(const TZEMRecordID& recordId);
std::uint16_t DiskRecordSlot(const TZEMRecordID& recordId);

class TZEMSmallRecordPage {
  public:
    // Records of recordSize bytes that fit a page body of dataSize bytes with their
    // bitmap: floor(8 (dataSize - 1) / (8 recordSize + 1)), at most 65535; 0 when none
    // fits or the size is not positive.
    static std::int32_t ComputeRecordsPerPage(std::int32_t dataSize, std::int32_t recordSize);

    // Bitmap and slots must fit the page body, else 20140.
    TZEMSmallRecordPage(TZEMPage* page, std::int32_t recordsPerPage, std::int32_t recordSize);

    // The lowest free slot.
    bool FindFreeSlot(std::int32_t& slot) const;
    std::int64_t GetRecordCount() const;
    // Into the lowest free slot (20141 when the page is full); marks the page modified.
    void AddRecord(const std::uint8_t* data, TZEMRecordID& recordId);
    // The three answer false for a free slot or one past the page's slots.
    bool UpdateRecord(const std::uint8_t* data, const TZEMRecordID& recordId);
    bool DeleteRecord(const TZEMRecordID& recordId);
    bool ReadRecord(const TZEMRecordID& recordId, std::uint8_t* dest) const;
    // The record's stored bytes, valid while the page is held; nil when its slot is free.
    const std::uint8_t* StoredRecord(const TZEMRecordID& recordId) const;
    // Lowest and highest used slot: 20143 and 20144 on an empty page.
    void GetFirstRecord(TZEMRecordID& recordId) const;
    void GetLastRecord(TZEMRecordID& recordId) const;
    // The used slot above (below) recordId's slot on this page.
    bool GetNextRecord(TZEMRecordID& recordId) const;
    bool GetPriorRecord(TZEMRecordID& recordId) const;
    // The used slot with this 0-based ordinal; 20146 when there is none.
    void GetRecordByOrdinal(std::int64_t ordinal, TZEMRecordID& recordId) const;
    // Used slots below recordId's slot.
    std::int32_t CountRecordsBefore(const TZEMRecordID& recordId) const;

    bool IsSlotUsed(std::int32_t slot) const;

    TZEMPage* Page;
    std::int32_t RecordSize;
    std::int32_t RecordsPerPage;
    std::int32_t BitmapSize;

  private:
    // The slot of an identifier when it lies on this page's slots, else -1.
    std::int32_t ValidSlot(const TZEMRecordID& recordId) const;
    std::uint8_t* SlotData(std::int32_t slot) const;
    void SetSlotUsed(std::int32_t slot, bool used);
    // Next used slot from `from` stepping by `step` (+1 or -1), or -1.
    std::int32_t ScanUsed(std::int32_t from, std::int32_t step) const;
};

}  // namespace orlo::engine
