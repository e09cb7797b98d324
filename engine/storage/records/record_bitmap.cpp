// Record bitmaps over physical numbers or key-path position numbers.
#include "engine/storage/records/record_bitmap.h"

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

TZEMRecordBitmap::TZEMRecordBitmap(TZEMTableData* table) : Table(table) {
    if (table == nullptr) throw EZEMException(10425, "Nil pointer occured");
}

void TZEMRecordBitmap::SetSize(std::int64_t bitCount) {
    if (bitCount > kMaxBits) CheckPosition(bitCount);
    Bits.SetSize(static_cast<std::int32_t>(bitCount));
}

bool TZEMRecordBitmap::IsOutdated() const {
    return Table->RecordManager->ChangeCounter != Stamp;
}

void TZEMRecordBitmap::Reset() {
    Active = false;
    Bits.SetSize(0);
}

bool TZEMRecordBitmap::StartFill(std::int32_t indexId) {
    Reset();
    Stamp = Table->RecordManager->ChangeCounter;
    ByKeyPath = indexId != -1;
    return ByKeyPath;
}

void TZEMRecordBitmap::Mark(std::int64_t position, bool value) {
    CheckPosition(position);
    if (position >= Bits.BitCount()) {
        if (!value) return;  // a bit past the end is clear already
        Bits.SetSize(static_cast<std::int32_t>(position + 1));
    }
    Bits.SetBit(static_cast<std::int32_t>(position), value);
}

std::int64_t TZEMRecordBitmap::RankOf(std::int64_t position) const {
    if (position < 0 || position >= Bits.BitCount()) return -1;
    return Bits.GetSetBitOrdinal(static_cast<std::int32_t>(position)) + 1;
}

bool TZEMRecordBitmap::FindFrom(bool first, bool forward, std::int64_t current,
                                std::int64_t& found) const {
    // A current position past the end steps back from the last bit.
    if (!first && current >= Bits.BitCount()) {
        if (forward) return false;
        current = Bits.BitCount();
    }
    std::int32_t bitNo = 0;
    if (!Bits.FindSetBit(first, forward, static_cast<std::int32_t>(current), bitNo)) return false;
    found = bitNo;
    return true;
}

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
    Mark(Table->RecordIDToPhysicalNo(recordId), false);
}

std::int64_t TZEMRecordBitmap::GetRecNoOfRecordID(const TZEMRecordID& recordId) const {
    return RankOf(Table->RecordIDToPhysicalNo(recordId));
}

void TZEMRecordBitmap::GetRecordIDByRecNo(TZEMRecordID& recordId, std::int64_t recNo) const {
    Table->PhysicalNoToRecordID(recordId, Bits.FindNthSetBit(OrdinalOf(recNo)));
}

bool TZEMRecordBitmap::FindNextRecord(bool first, bool forward, TZEMRecordID& recordId,
                                      const TZEMRecordID& currentRecordId) const {
    std::int64_t current = first ? 0 : Table->RecordIDToPhysicalNo(currentRecordId);
    std::int64_t found = 0;
    if (!FindFrom(first, forward, current, found)) return false;
    Table->PhysicalNoToRecordID(recordId, found);
    return true;
}

std::int32_t TZEMRecordBitmap::KeysPerPage(std::int32_t indexId) const {
    return Table->IndexManager->GetIndex(indexId)->GetKeysPerPage();
}

void TZEMRecordBitmap::IncludeKeyPath(std::int32_t indexId, const TZEMKeyPath& keyPath) {
    Mark(keyPath.GetPositionNumber(KeysPerPage(indexId)), true);
}

void TZEMRecordBitmap::ExcludeKeyPath(std::int32_t indexId, const TZEMKeyPath& keyPath) {
    Mark(keyPath.GetPositionNumber(KeysPerPage(indexId)), false);
}

bool TZEMRecordBitmap::IsKeyPathIncluded(std::int32_t indexId, const TZEMKeyPath& keyPath) const {
    std::int64_t position = keyPath.GetPositionNumber(KeysPerPage(indexId));
    return position >= 0 && position < Bits.BitCount() &&
           Bits.GetBit(static_cast<std::int32_t>(position));
}

std::int64_t TZEMRecordBitmap::GetRecNoOfKeyPath(std::int32_t indexId,
                                                 const TZEMKeyPath& keyPath) const {
    return RankOf(keyPath.GetPositionNumber(KeysPerPage(indexId)));
}

void TZEMRecordBitmap::GetKeyPathByRecNo(std::int32_t indexId, TZEMKeyPath& keyPath,
                                         std::int64_t recNo) const {
    keyPath.SetPositionNumber(Bits.FindNthSetBit(OrdinalOf(recNo)), KeysPerPage(indexId));
}

bool TZEMRecordBitmap::FindNextKeyPath(bool first, bool forward, std::int32_t indexId,
                                       TZEMKeyPath& keyPath,
                                       const TZEMKeyPath& currentKeyPath) const {
    std::int32_t keysPerPage = KeysPerPage(indexId);
    std::int64_t current = first ? 0 : currentKeyPath.GetPositionNumber(keysPerPage);
    std::int64_t found = 0;
    if (!FindFrom(first, forward, current, found)) return false;
    keyPath.SetPositionNumber(found, keysPerPage);
    return true;
}

}  // namespace orlo::engine
