// TZEMMemoryRecordManager: the records of an in-memory table in one block of slots of the
// record size, with one bit per slot (set: no record). Rules:
// (1) records never move: a delete sets the slot's bit and narrows MinSlot..MaxSlot, an
//     insert takes MaxSlot + 1 (slot 0 when the table is empty), so record ids stay valid;
// (2) outside MinSlot..MaxSlot every bit is set; both are 0 when the table is empty;
// (3) both blocks grow together, geometrically and at least by the growth step, with every
//     size computed in 64 bits and checked against the memory manager's largest block;
// (4) every insert, update and delete advances ChangeCounter.
// A record id is the slot as int32 little-endian in its first 4 bytes, then 2 zero bytes.
#pragma once

#include <cstdint>

#include "engine/storage/records/base_record_manager.h"

namespace orlo::engine {

class TZEMMemoryRecordManager : public TZEMBaseRecordManager {
  public:
    static constexpr std::int32_t kGrowthStep = 1000;

    // A record size of 0 raises 10011.
    TZEMMemoryRecordManager(std::int32_t recordSize, std::int32_t growthStep = kGrowthStep);
    ~TZEMMemoryRecordManager() override;

    void DeleteAllRecords(std::int32_t sessionId) override;
    // False when the slots cannot grow any more.
    bool InsertRecord(std::int32_t sessionId, const std::uint8_t* recordBuffer,
                      TZEMRecordID& recordId) override;
    // False for a slot that holds no record.
    bool UpdateRecord(std::int32_t sessionId, const std::uint8_t* recordBuffer,
                      const TZEMRecordID& recordId) override;
    bool DeleteRecord(std::int32_t sessionId, const TZEMRecordID& recordId) override;
    void GetRecord(std::int32_t sessionId, TZEMNavigationInfo& request) override;
    std::int32_t CompareRecordIDs(const TZEMRecordID& id1, const TZEMRecordID& id2) const override;
    // Within 1..RecordCount for a record, by the slot's place between MinSlot and MaxSlot;
    // -1 for an empty table or a slot outside them.
    std::int64_t GetApproxRecNo(std::int32_t sessionId, const TZEMRecordID& recordId) override;

    static std::int32_t SlotOf(const TZEMRecordID& recordId);
    static TZEMRecordID IdOf(std::int32_t slot);

    bool HoldsRecord(std::int32_t slot) const;
    // The 1-based number of the record in slot order; 0 when the slot holds none.
    std::int64_t RecordNumberOfSlot(std::int32_t slot) const;
    // The slot of the recordNumber-th record; false when there is none.
    bool SlotOfRecordNumber(std::int64_t recordNumber, std::int32_t& slot) const;
    // The stored bytes of a slot that holds a record.
    const std::uint8_t* RecordAt(std::int32_t slot) const;

    std::int32_t Capacity() const { return capacity_; }
    std::int32_t MinSlot() const { return minSlot_; }
    std::int32_t MaxSlot() const { return maxSlot_; }
    bool NoDeletions() const { return noDeletions_; }
    // An exclusive upper bound of the slots holding records.
    std::int64_t SlotLimit() const { return RecordCount > 0 ? std::int64_t{maxSlot_} + 1 : 0; }

  private:
    // Room for at least one more slot; false when none can be had.
    bool Grow();
    void SetDeleted(std::int32_t slot, bool deleted);

    std::uint8_t* records_ = nullptr;
    std::uint8_t* deletedBits_ = nullptr;
    std::int32_t capacity_ = 0;
    std::int32_t growthStep_;
    std::int32_t minSlot_ = 0;
    std::int32_t maxSlot_ = 0;
    bool noDeletions_ = true;
};

}  // namespace orlo::engine
