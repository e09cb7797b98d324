/*
 * Keeps fixed-size records in one growing block of slots and answers navigation, ranking and
 * lookup from a parallel block of bits. An insert appends after the highest used slot and calls
 * Grow when the blocks are full. Updates, deletes and reads turn a record id into a slot and test
 * its bit before they touch the data. The count, the slot range and the bits describe the same
 * state, so each change has to leave all three in agreement. A flag set until the first delete
 * lets record numbers be computed directly; afterwards they are found by counting clear bits byte
 * by byte.
 */
#include "engine/storage/records/memory_record_manager.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/memory/memory_manager.h"

namespace orlo::engine {

namespace {

// For every byte value, its number of clear bits (slots holding records).
constexpr std::array<std::uint8_t, 256> kZeroBitCount = [] {
    std::array<std::uint8_t, 256> table{};
    for (int value = 0; value < 256; ++value) {
        int clear = 0;
        for (int bit = 0; bit < 8; ++bit) clear += ((value >> bit) & 1) == 0;
        table[static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(clear);
    }
    return table;
}();

// Rounds up to whole bytes: 1000 slots take 125 bytes, 1001 take 126. The 64-bit argument keeps
// the addition from overflowing near the int32 limit.
std::int64_t BitBytes(std::int64_t slots) {
    return (slots + 7) / 8;
}

}  // namespace

// Nothing is allocated here; the first insert does that through Grow. A step below 1 becomes 1,
// since a step of 0 could never lead away from a capacity of 0.
TZEMMemoryRecordManager::TZEMMemoryRecordManager(std::int32_t recordSize, std::int32_t growthStep)
    : growthStep_(std::max(growthStep, 1)) {
    if (recordSize <= 0) throw EZEMException(10011, "Invalid record size = 0");
    RecordSize = recordSize;
}

TZEMMemoryRecordManager::~TZEMMemoryRecordManager() {
    MemoryManager().FreeInDestructor(records_);
    MemoryManager().FreeInDestructor(deletedBits_);
}

// The id starts zeroed, so equal slots give identical bytes: slot 258 becomes 02 01 00 00 00 00.
TZEMRecordID TZEMMemoryRecordManager::IdOf(std::int32_t slot) {
    TZEMRecordID id{};
    StoreLE<std::int32_t>(id.data(), slot);
    return id;
}

// Does no range check: the result may be any int32, so callers test it against the slot range
// before using it.
std::int32_t TZEMMemoryRecordManager::SlotOf(const TZEMRecordID& recordId) {
    return LoadLE<std::int32_t>(recordId.data());
}

// The count and range tests must come before the bit test, because an empty table may have no bit
// block. The count is needed as well, since an empty table's range of 0..0 would let slot 0
// through. Slot 10 is bit 2 of byte 1.
bool TZEMMemoryRecordManager::HoldsRecord(std::int32_t slot) const {
    return RecordCount > 0 && slot >= minSlot_ && slot <= maxSlot_ &&
           ((deletedBits_[slot / 8] >> (slot % 8)) & 1) == 0;
}

// Changes the bit alone; the callers keep RecordCount and the slot range in step with it.
void TZEMMemoryRecordManager::SetDeleted(std::int32_t slot, bool deleted) {
    const auto mask = static_cast<std::uint8_t>(1u << (slot % 8));
    if (deleted) {
        deletedBits_[slot / 8] |= mask;
    } else {
        deletedBits_[slot / 8] &= static_cast<std::uint8_t>(~mask);
    }
}

// The offset is computed in 64 bits, as slot 3000000 with records of 1000 bytes lies beyond int32.
// Grow reallocates the block, so the pointer must not be kept across an insert.
const std::uint8_t* TZEMMemoryRecordManager::RecordAt(std::int32_t slot) const {
    return records_ + std::int64_t{slot} * RecordSize;
}

void TZEMMemoryRecordManager::DeleteAllRecords(std::int32_t) {
    MemoryManager().FreeAndNillMem(records_);
    MemoryManager().FreeAndNillMem(deletedBits_);
    RecordCount = 0;
    // A capacity of 0 sends the next insert through Grow, which allocates both blocks afresh.
    capacity_ = minSlot_ = maxSlot_ = 0;
    noDeletions_ = true;
    ++ChangeCounter;
}

bool TZEMMemoryRecordManager::Grow() {
    // Doubles the capacity, or adds the step while that is larger: with a step of 1000 it goes 0,
    // 1000, 2000, 4000.
    const std::int64_t wanted = std::int64_t{capacity_} + std::max(capacity_, growthStep_);
    const std::int64_t bySize = TZEMMemoryManager::kMaxBlockSize / RecordSize;
    const std::int64_t newCapacity = std::min({wanted, bySize, std::int64_t{INT32_MAX}});
    if (newCapacity <= capacity_) return false;
    MemoryManager().ReallocMem(records_, newCapacity * RecordSize, false);
    const std::int64_t oldBytes = capacity_ == 0 ? 0 : BitBytes(capacity_);
    MemoryManager().ReallocMem(deletedBits_, BitBytes(newCapacity), false);
    // New slots hold no record; so do the padding bits of the old last byte.
    std::memset(deletedBits_ + oldBytes, 0xFF,
                static_cast<std::size_t>(BitBytes(newCapacity) - oldBytes));
    for (std::int64_t slot = capacity_; slot < oldBytes * 8; ++slot) {
        SetDeleted(static_cast<std::int32_t>(slot), true);
    }
    // Raised only after both reallocations, so an exception from either leaves the old slot count
    // in force.
    capacity_ = static_cast<std::int32_t>(newCapacity);
    return true;
}

bool TZEMMemoryRecordManager::InsertRecord(std::int32_t, const std::uint8_t* recordBuffer,
                                           TZEMRecordID& recordId) {
    // Computed in 64 bits so that a highest slot of INT32_MAX does not wrap. Gaps below maxSlot_
    // are not refilled, but deleting the highest record lowers maxSlot_, and the next insert then
    // reuses that slot and its id.
    const std::int64_t slot = RecordCount > 0 ? std::int64_t{maxSlot_} + 1 : 0;
    try {
        // One call is enough, since a successful Grow adds at least one slot. On failure no count,
        // range or counter has changed yet.
        if (slot >= capacity_ && !Grow()) return false;
    } catch (const EZEMException&) {
        return false;  // no memory for more slots
    }
    const auto s = static_cast<std::int32_t>(slot);
    std::memcpy(records_ + slot * RecordSize, recordBuffer, static_cast<std::size_t>(RecordSize));
    SetDeleted(s, false);
    if (RecordCount == 0) minSlot_ = s;
    maxSlot_ = s;
    ++RecordCount;
    ++ChangeCounter;
    recordId = IdOf(s);
    return true;
}

bool TZEMMemoryRecordManager::UpdateRecord(std::int32_t, const std::uint8_t* recordBuffer,
                                           const TZEMRecordID& recordId) {
    const std::int32_t slot = SlotOf(recordId);
    if (!HoldsRecord(slot)) return false;
    std::memcpy(records_ + std::int64_t{slot} * RecordSize, recordBuffer,
                static_cast<std::size_t>(RecordSize));
    // The set of records is the same, but their contents may now match a restriction differently,
    // so bitmaps stamped earlier must count as outdated.
    ++ChangeCounter;
    return true;
}

bool TZEMMemoryRecordManager::DeleteRecord(std::int32_t, const TZEMRecordID& recordId) {
    const std::int32_t slot = SlotOf(recordId);
    if (!HoldsRecord(slot)) return false;
    SetDeleted(slot, true);
    --RecordCount;
    // The empty case is handled first because the loops below stop only at a remaining record.
    // With slots 0..4 filled, deleting 3 leaves the range alone, and deleting 4 then moves
    // maxSlot_ down to 2.
    if (RecordCount == 0) {
        minSlot_ = maxSlot_ = 0;
    } else {
        if (slot == minSlot_) {
            while (!HoldsRecord(minSlot_)) ++minSlot_;
        }
        if (slot == maxSlot_) {
            while (!HoldsRecord(maxSlot_)) --maxSlot_;
        }
    }
    // Stays false even if the table empties this way; only DeleteAllRecords sets it again.
    noDeletions_ = false;
    ++ChangeCounter;
    return true;
}

void TZEMMemoryRecordManager::GetRecord(std::int32_t, TZEMNavigationInfo& request) {
    auto answer = [&]() -> std::uint8_t {
        if (RecordCount == 0) return grEOF;
        if (request.BeforeFirst) {
            if (request.GetMode != grmNext) return request.GetMode == grmPrior ? grBOF : grNoRecord;
            // Needs no bit test: in a table with records, both ends of the range hold one.
            request.RecordID = IdOf(minSlot_);
            return grOK;
        }
        if (request.AfterLast) {
            if (request.GetMode != grmPrior) return request.GetMode == grmNext ? grEOF : grNoRecord;
            request.RecordID = IdOf(maxSlot_);
            return grOK;
        }
        const std::int32_t slot = SlotOf(request.RecordID);
        switch (request.GetMode) {
            case grmCurrent:
                return HoldsRecord(slot) ? grOK : grNoRecord;
            case grmNext:
                // Starts from the slot number alone, so the current record may already be deleted:
                // with records in slots 2 and 5, next from slot 3 gives 5. An id below the range
                // starts at minSlot_.
                for (std::int32_t s = std::max(slot, minSlot_ - 1) + 1; s <= maxSlot_; ++s) {
                    if (HoldsRecord(s)) {
                        request.RecordID = IdOf(s);
                        return grOK;
                    }
                }
                return grEOF;
            case grmPrior:
                // Mirrors the forward walk: an id above the range starts at maxSlot_.
                for (std::int32_t s = std::min(slot, maxSlot_ + 1) - 1; s >= minSlot_; --s) {
                    if (HoldsRecord(s)) {
                        request.RecordID = IdOf(s);
                        return grOK;
                    }
                }
                return grBOF;
            default:
                return grNoRecord;
        }
    };
    request.Result = answer();
    // Leaving here keeps the id, the flags and the buffer as they were, so repeating the request
    // gives the same answer.
    if (request.Result != grOK) return;
    request.BeforeFirst = request.AfterLast = false;
    std::memcpy(request.RecordBuffer, RecordAt(SlotOf(request.RecordID)),
                static_cast<std::size_t>(RecordSize));
}

std::int32_t TZEMMemoryRecordManager::CompareRecordIDs(const TZEMRecordID& id1,
                                                       const TZEMRecordID& id2) const {
    // Slots are compared as numbers because the bytes are little-endian: bytewise, slot 256 would
    // sort before slot 1.
    const std::int32_t a = SlotOf(id1), b = SlotOf(id2);
    return a < b ? -1 : (a > b ? 1 : 0);
}

std::int64_t TZEMMemoryRecordManager::GetApproxRecNo(std::int32_t, const TZEMRecordID& recordId) {
    const std::int32_t slot = SlotOf(recordId);
    if (RecordCount == 0 || slot < minSlot_ || slot > maxSlot_) return -1;
    // Also keeps the division below from having a zero divisor.
    if (RecordCount == 1 || maxSlot_ == minSlot_) return 1;
    // Interpolates without reading the bits, so a deleted slot inside the range gets an estimate
    // too. With slots 0..100 and 51 records, slot 40 gives 0.4 * 50 + 1 = 21.
    const double share = double(slot - minSlot_) / double(maxSlot_ - minSlot_);
    const auto estimate =
        static_cast<std::int64_t>(std::llround(share * double(RecordCount - 1))) + 1;
    return std::clamp<std::int64_t>(estimate, 1, RecordCount);
}

std::int64_t TZEMMemoryRecordManager::RecordNumberOfSlot(std::int32_t slot) const {
    if (!HoldsRecord(slot)) return 0;
    // Without deletions the records fill slots 0..RecordCount - 1 with no gap.
    if (noDeletions_) return std::int64_t{slot} + 1;
    std::int64_t number = 0;
    for (std::int32_t byte = 0; byte < slot / 8; ++byte)
        number += kZeroBitCount[deletedBits_[byte]];
    // The slot's own byte up to and including its bit; the bits above count as set.
    const auto upTo = static_cast<std::uint8_t>(deletedBits_[slot / 8] | (0xFE << (slot % 8)));
    // For slot 10 with only slot 9 deleted, byte 0 gives 8; byte 1 is 0x02, masked to 0xFA, and
    // gives 2, so the number is 10.
    return number + kZeroBitCount[upTo];
}

bool TZEMMemoryRecordManager::SlotOfRecordNumber(std::int64_t recordNumber,
                                                 std::int32_t& slot) const {
    if (recordNumber < 1 || recordNumber > RecordCount) return false;
    if (noDeletions_) {
        slot = static_cast<std::int32_t>(recordNumber - 1);
        return true;
    }
    std::int64_t seen = 0;
    const std::int64_t bytes = BitBytes(capacity_);
    for (std::int64_t byte = 0; byte < bytes; ++byte) {
        const std::uint8_t bits = deletedBits_[byte];
        // Skips a byte whose records all come before the wanted one. If byte 0 holds 3 records,
        // number 5 is the second clear bit of byte 1.
        if (seen + kZeroBitCount[bits] < recordNumber) {
            seen += kZeroBitCount[bits];
            continue;
        }
        for (int bit = 0; bit < 8; ++bit) {
            if (((bits >> bit) & 1) == 0 && ++seen == recordNumber) {
                slot = static_cast<std::int32_t>(byte * 8 + bit);
                return true;
            }
        }
    }
    // Reached only if the bits hold fewer records than RecordCount says.
    return false;
}

}  // namespace orlo::engine
