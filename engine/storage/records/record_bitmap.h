// TZEMRecordBitmap: the set of records a restricted cursor may see, one bit per record
// position, filled by one search and then counted, ranked and stepped through without
// evaluating the restriction again. Positions are either physical numbers of the table or
// key-path position numbers of the cursor's index (ByKeyPath), in which case bit order is
// index order. The bits are held as a window over the positions between the lowest and the
// highest ever set (grown by doubling), so a search that finds a few records far into a
// large table allocates a few bytes; Size is the numbering's extent as the bits were
// sized. Invariants: every set position lies in the window; Stamp is the table's
// ChangeCounter when the bits were filled (-1 never filled); a change named by record id to a
// key-path bitmap resets it, since its position cannot be known. No lock of its own: used
// under the database's lock.
#pragma once

#include <cstdint>

#include "engine/foundation/memory/bits_array.h"
#include "engine/storage/records/navigation_info.h"

namespace orlo::engine {

class TZEMKeyPath;
class TZEMTableData;

class TZEMRecordBitmap {
  public:
    // A nil table raises 10425.
    explicit TZEMRecordBitmap(TZEMTableData* table);
    TZEMRecordBitmap(const TZEMRecordBitmap&) = delete;
    TZEMRecordBitmap& operator=(const TZEMRecordBitmap&) = delete;

    // Positions past what the bit array can number raise 10395; positions from bitCount on
    // are cleared.
    void SetSize(std::int64_t bitCount);
    // Positions 0 .. Size - 1 are numbered; past it a rank is -1.
    std::int64_t Size() const { return size_; }
    bool IsSet(std::int64_t position) const;
    bool IsOutdated() const;
    std::int64_t GetCount() const { return bits_.SetBitCount(); }
    void Reset();
    // Reset; Stamp := the table's ChangeCounter; FilledIndexID := indexId; ByKeyPath :=
    // indexId != -1 (answered).
    bool StartFill(std::int32_t indexId);

    // Physical numbering. Include and Exclude grow the bits as needed; on a key-path
    // bitmap they reset it instead.
    void IncludeRecord(const TZEMRecordID& recordId);
    void ExcludeRecord(const TZEMRecordID& recordId);
    // The set bits at positions up to and including the record's; -1 past the end.
    std::int64_t GetRecNoOfRecordID(const TZEMRecordID& recordId) const;
    // recNo out of 1 .. GetCount raises 10428.
    void GetRecordIDByRecNo(TZEMRecordID& recordId, std::int64_t recNo) const;
    // The next set bit after (forward) or before the current record's bit, or the first
    // or last one when first.
    bool FindNextRecord(bool first, bool forward, TZEMRecordID& recordId,
                        const TZEMRecordID& currentRecordId) const;

    // Key-path numbering over the index indexId of the table.
    void IncludeKeyPath(std::int32_t indexId, const TZEMKeyPath& keyPath);
    void ExcludeKeyPath(std::int32_t indexId, const TZEMKeyPath& keyPath);
    bool IsKeyPathIncluded(std::int32_t indexId, const TZEMKeyPath& keyPath) const;
    std::int64_t GetRecNoOfKeyPath(std::int32_t indexId, const TZEMKeyPath& keyPath) const;
    void GetKeyPathByRecNo(std::int32_t indexId, TZEMKeyPath& keyPath, std::int64_t recNo) const;
    bool FindNextKeyPath(bool first, bool forward, std::int32_t indexId, TZEMKeyPath& keyPath,
                         const TZEMKeyPath& currentKeyPath) const;

    TZEMTableData* Table;
    bool Active = false;
    bool ByKeyPath = false;
    std::int32_t Stamp = -1;
    // The index whose order the last fill followed (-1: physical order or never filled).
    std::int32_t FilledIndexID = -1;
    // Off: a filtered step tests the cursor's filters on the neighbour it reads even where the
    // cursor's complete bitmap answers for it (tests compare both ways).
    static inline bool AnswersStepsAllowed = true;

  private:
    TZEMBitsArray bits_;     // positions base_ .. base_ + bits_.BitCount() - 1
    std::int64_t base_ = 0;  // a multiple of 8, so the window moves by whole bytes
    std::int64_t size_ = 0;

    std::int32_t KeysPerPage(std::int32_t indexId) const;
    // Sets or clears a position, growing the size and the window to hold it first.
    void Mark(std::int64_t position, bool value);
    std::int64_t RankOf(std::int64_t position) const;
    bool FindFrom(bool first, bool forward, std::int64_t current, std::int64_t& found) const;
};

}  // namespace orlo::engine
