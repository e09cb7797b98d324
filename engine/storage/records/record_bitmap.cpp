// Record bitmaps over physical numbers or key-path position numbers.
#include "engine/storage/records/record_bitmap.h"

#include <algorithm>
#include <limits>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/search/key_path.h"
#include "engine/storage/index/index.h"
#include "engine/storage/index/index_manager.h"
#include "engine/storage/tables/table_data.h"

namespace orlo::engine {

namespace {

// The bit array numbers its bits with 32-bit integers.
constexpr std::int64_t kMaxBits = std::numeric_limits<std::int32_t>::max();
// The first window's bits: a few records around the first one set.
constexpr std::int64_t kFirstWindow = 512;

// Tests the 64-bit value before any narrowing to the bit array's int32. The highest position
// accepted is kMaxBits - 1.
void CheckPosition(std::int64_t position) {
    if (position < 0 || position >= kMaxBits) {
        throw EZEMException::CreateFmt(10395, "Invalid bit no = %d, number of bits = %d", position,
                                       kMaxBits);
    }
}

// The 0-based ordinal of a record number; one out of range becomes -1, which the bit array
// refuses with its own error.
std::int32_t OrdinalOf(std::int64_t recNo) {
    return recNo < 1 || recNo > kMaxBits ? -1 : static_cast<std::int32_t>(recNo - 1);
}

}  // namespace

// The table is not owned and has to outlive the bitmap, which reads its record manager, index
// manager and numbering through this pointer.
TZEMRecordBitmap::TZEMRecordBitmap(TZEMTableData* table) : Table(table) {
    if (table == nullptr) throw EZEMException(10425, "Nil pointer occured");
}

void TZEMRecordBitmap::SetSize(std::int64_t bitCount) {
    // A count equal to kMaxBits passes, because its last position is kMaxBits - 1.
    if (bitCount > kMaxBits) CheckPosition(bitCount);
    if (bitCount < 0) bits_.SetSize(static_cast<std::int32_t>(bitCount));  // raises 10394
    size_ = bitCount;
    // Only shrinking touches the window; a larger size is just recorded, and Mark allocates bits
    // when they are needed. With base_ 4096 and 512 bits, a size of 4200 keeps 104 bits, while a
    // size of 4000 drops the window.
    if (bitCount <= base_) {
        bits_.SetSize(0);
        base_ = 0;
    } else if (bitCount < base_ + bits_.BitCount()) {
        bits_.SetSize(static_cast<std::int32_t>(bitCount - base_));
    }
}

bool TZEMRecordBitmap::IsSet(std::int64_t position) const {
    // The range test comes first, so the offset fits int32 when it is narrowed. A position outside
    // the window is simply not set.
    return position >= base_ && position < base_ + bits_.BitCount() &&
           bits_.GetBit(static_cast<std::int32_t>(position - base_));
}

// True after any change to the table since StartFill, even one already carried over by an include
// or exclude, as those leave Stamp alone.
bool TZEMRecordBitmap::IsOutdated() const {
    return Table->RecordManager->ChangeCounter != Stamp;
}

// Leaves ByKeyPath, Stamp and FilledIndexID as they were; only StartFill sets them anew.
void TZEMRecordBitmap::Reset() {
    Active = false;
    bits_.SetSize(0);
    base_ = size_ = 0;
}

bool TZEMRecordBitmap::StartFill(std::int32_t indexId) {
    Reset();
    // Taken before any bit is set, so a change made to the table during the fill leaves the bitmap
    // outdated.
    Stamp = Table->RecordManager->ChangeCounter;
    FilledIndexID = indexId;
    ByKeyPath = indexId != -1;
    return ByKeyPath;
}

void TZEMRecordBitmap::Mark(std::int64_t position, bool value) {
    CheckPosition(position);
    const std::int64_t count = bits_.BitCount();
    if (position < base_ || position >= base_ + count) {
        if (!value) return;  // a bit outside the window is clear already
        // Raised before the window is sized, because the size caps the window and must already
        // cover this position.
        size_ = std::max(size_, position + 1);
        if (count == 0) {
            // Rounds down to a whole byte. If position 1003 is the first one marked and no size
            // was set, base_ is 1000, the size is 1004 and the window gets 4 bits; with a size of
            // 100000 it gets 512.
            base_ = position & ~std::int64_t{7};
            bits_.SetSize(static_cast<std::int32_t>(std::min(size_ - base_, kFirstWindow)));
        } else if (position < base_) {
            // The window doubles downwards, never below 0.
            const std::int64_t low = std::max<std::int64_t>(0, std::min(position, base_ - count));
            const std::int64_t newBase = low & ~std::int64_t{7};
            // Moving by whole bytes keeps the bits already set at their positions. With base_ 4096
            // and 512 bits, position 4000 moves the base to 3584 and inserts 64 bytes.
            bits_.InsertZeroBytes(static_cast<std::int32_t>((base_ - newBase) / 8));
            base_ = newBase;
        } else {
            // The window doubles upwards, never past the size.
            const std::int64_t wanted = std::max(position - base_ + 1, 2 * count);
            // Takes the larger of double the window and the reach to the position. From base_ 0
            // with 512 bits and a size of 10000, position 600 gives 1024 bits and position 5000
            // gives 5001.
            bits_.SetSize(static_cast<std::int32_t>(std::min(size_ - base_, wanted)));
        }
    }
    bits_.SetBit(static_cast<std::int32_t>(position - base_), value);
}

// Counts the set bits up to the position, whether or not its own bit is set. With a size of 5000,
// a window from 1000 and bits 1003 and 1010 set, position 900 ranks 0, 1010 and 4000 rank 2, and
// 5000 gives -1.
std::int64_t TZEMRecordBitmap::RankOf(std::int64_t position) const {
    if (position < 0 || position >= size_) return -1;
    if (position < base_) return 0;
    if (position >= base_ + bits_.BitCount()) return bits_.SetBitCount();
    return bits_.GetSetBitOrdinal(static_cast<std::int32_t>(position - base_)) + 1;
}

bool TZEMRecordBitmap::FindFrom(bool first, bool forward, std::int64_t current,
                                std::int64_t& found) const {
    // Every set bit lies in the window: a current position outside it steps from its edge.
    const std::int64_t count = bits_.BitCount();
    // Kept in 64 bits because the current position may lie far outside the window; it is narrowed
    // only once it is known to fit.
    std::int64_t from = current - base_;
    bool fromEdge = first;
    if (!first && forward) {
        if (from >= count) return false;
        // Every set bit is still ahead, so the step becomes a search for the first one.
        if (from < 0) fromEdge = true;
    } else if (!first) {
        if (from <= 0) return false;
        // The search looks strictly before this bit, so clipping to count still includes the
        // window's last bit. With base_ 1000 and bits 1003 and 1010 set in 512 bits, a step back
        // from 4000 starts at 512 and finds 1010.
        from = std::min(from, count);
    }
    std::int32_t bitNo = 0;
    if (!bits_.FindSetBit(fromEdge, forward, static_cast<std::int32_t>(fromEdge ? 0 : from),
                          bitNo)) {
        return false;
    }
    found = base_ + bitNo;
    return true;
}

// ByKeyPath survives the reset, so further calls keep resetting until StartFill chooses physical
// numbering.
void TZEMRecordBitmap::IncludeRecord(const TZEMRecordID& recordId) {
    if (ByKeyPath) {
        Reset();
        return;
    }
    Mark(Table->RecordIDToPhysicalNo(recordId), true);
}

void TZEMRecordBitmap::ExcludeRecord(const TZEMRecordID& recordId) {
    if (ByKeyPath) {
        Reset();
        return;
    }
    // Clearing never enlarges the window or the size: a position outside the window is clear
    // already.
    Mark(Table->RecordIDToPhysicalNo(recordId), false);
}

// Meaningful only while the bits carry physical numbers; ByKeyPath is not tested here.
std::int64_t TZEMRecordBitmap::GetRecNoOfRecordID(const TZEMRecordID& recordId) const {
    return RankOf(Table->RecordIDToPhysicalNo(recordId));
}

void TZEMRecordBitmap::GetRecordIDByRecNo(TZEMRecordID& recordId, std::int64_t recNo) const {
    // The inverse of the rank: recNo 1 asks for set bit 0, and base_ turns the bit back into a
    // table position. An error from the search is raised before recordId is written.
    Table->PhysicalNoToRecordID(recordId, base_ + bits_.FindNthSetBit(OrdinalOf(recNo)));
}

bool TZEMRecordBitmap::FindNextRecord(bool first, bool forward, TZEMRecordID& recordId,
                                      const TZEMRecordID& currentRecordId) const {
    // The current id is not read when first is set. It is converted before recordId is written, so
    // one variable may serve as both.
    std::int64_t current = first ? 0 : Table->RecordIDToPhysicalNo(currentRecordId);
    std::int64_t found = 0;
    if (!FindFrom(first, forward, current, found)) return false;
    Table->PhysicalNoToRecordID(recordId, found);
    return true;
}

// A key path's position number depends on this value, so positions can be compared only when they
// come from the same index.
std::int32_t TZEMRecordBitmap::KeysPerPage(std::int32_t indexId) const {
    return Table->IndexManager->GetIndex(indexId)->GetKeysPerPage();
}

// The index is not checked against FilledIndexID; the caller passes the one the fill was started
// with.
void TZEMRecordBitmap::IncludeKeyPath(std::int32_t indexId, const TZEMKeyPath& keyPath) {
    Mark(keyPath.GetPositionNumber(KeysPerPage(indexId)), true);
}

void TZEMRecordBitmap::ExcludeKeyPath(std::int32_t indexId, const TZEMKeyPath& keyPath) {
    Mark(keyPath.GetPositionNumber(KeysPerPage(indexId)), false);
}

bool TZEMRecordBitmap::IsKeyPathIncluded(std::int32_t indexId, const TZEMKeyPath& keyPath) const {
    return IsSet(keyPath.GetPositionNumber(KeysPerPage(indexId)));
}

std::int64_t TZEMRecordBitmap::GetRecNoOfKeyPath(std::int32_t indexId,
                                                 const TZEMKeyPath& keyPath) const {
    return RankOf(keyPath.GetPositionNumber(KeysPerPage(indexId)));
}

void TZEMRecordBitmap::GetKeyPathByRecNo(std::int32_t indexId, TZEMKeyPath& keyPath,
                                         std::int64_t recNo) const {
    // Bit order is index order here, so this gives the recNo-th included key of the index, not of
    // the physical table.
    keyPath.SetPositionNumber(base_ + bits_.FindNthSetBit(OrdinalOf(recNo)), KeysPerPage(indexId));
}

bool TZEMRecordBitmap::FindNextKeyPath(bool first, bool forward, std::int32_t indexId,
                                       TZEMKeyPath& keyPath,
                                       const TZEMKeyPath& currentKeyPath) const {
    std::int32_t keysPerPage = KeysPerPage(indexId);
    std::int64_t current = first ? 0 : currentKeyPath.GetPositionNumber(keysPerPage);
    std::int64_t found = 0;
    // On failure keyPath keeps its value, so a caller that hits either end still has its place.
    if (!FindFrom(first, forward, current, found)) return false;
    keyPath.SetPositionNumber(found, keysPerPage);
    return true;
}

}  // namespace orlo::engine
