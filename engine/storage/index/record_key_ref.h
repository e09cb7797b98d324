// TZEMRecordKeyRef: the keys of a record index, built from the index columns of a table's
// memory record buffers. Stored key, per column in index order: a null flag byte (1 null),
// then the field's bytes as in the record: the whole slot, or for a prefix column (column
// Length below the slot size) the first Length bytes and two bytes that are 0 in a stored
// key. Full keys hold every column whole and settle ties between equal prefixes.
// Invariants: comparisons never read past a column's part; two nulls are equal and a null
// sorts first; descending columns reverse only their own order.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/text/ansi_text_measure.h"
#include "engine/storage/index/btree_key_ref.h"
#include "engine/storage/index/leading_text.h"

namespace orlo::engine {

class AsciiCollationRanks;
class Collation;
class TZEMBaseRecordManager;
class TZEMFieldDefs;
class TZEMIndexDef;

class TZEMRecordKeyRef : public TZEMBTreeKeyRef {
  public:
    void SetColumnCount(std::int32_t count) override;
    // Builds the layout from the index columns and the table's fields. A missing field
    // raises 20043, a BLOB field 20295, a column Length of 0 or less 20296. The record
    // manager serves the full comparisons that read records.
    void Init(const TZEMIndexDef& indexDef, const TZEMFieldDefs& fieldDefs,
              TZEMBaseRecordManager* recordManager);

    // Remembers recordBuffer as side 1 of later full comparisons.
    void BuildKey(const std::uint8_t* recordBuffer, std::uint8_t* key);
    void BuildFullKey(const std::uint8_t* recordBuffer, std::uint8_t* fullKey) const;
    // Reads the record; one that cannot be read raises 20170.
    void BuildFullKeyOfRecord(std::int32_t sessionId, const std::uint8_t* recordId,
                              std::uint8_t* fullKey) const;
    std::int32_t CompareKeys(const std::uint8_t* key1, const std::uint8_t* key2, bool fullCompare,
                             std::int32_t sessionId, const std::uint8_t* recordId1,
                             const std::uint8_t* recordId2) override;
    std::int32_t CompareFullKeys(const std::uint8_t* key1, const std::uint8_t* key2) override;
    // The measured key's leading ASCII text, where CompareKeys would compare it first (see
    // CompareLeadingTexts).
    const TZEMLeadingText* LeadingTextOf(const std::uint8_t* key) const override;
    // CompareKeys with full comparison, the ties of equal prefixes settled by the given
    // full keys of both sides instead of by reading records.
    std::int32_t CompareKeysWithFullKeys(const std::uint8_t* key1, const std::uint8_t* fullKey1,
                                         const std::uint8_t* key2, const std::uint8_t* fullKey2);
    // Whether two records hold the same key columns byte for byte (both null, or both set
    // to the same slot bytes): their full keys are then the same bytes, which compare equal.
    bool SameKeyBytes(const std::uint8_t* record1, const std::uint8_t* record2) const;
    // With partial, string columns compare over the length of the values in recordBuffer.
    void SetPartialLengths(const std::uint8_t* recordBuffer, bool partial);

    // Whether single-byte text parts go straight to the collation; tests turn it off to
    // compare with parts passed through the general value comparison.
    static inline bool AnsiTextsInPlaceAllowed = true;

    // The key of one search, insert or delete, measured once: while it lives, a comparison
    // with this key on side 1 takes the length and the ASCII check of each single-byte text
    // part from here and measures only the other side; two ASCII texts go to the ranks the
    // collation named for the code page in force as the key was measured. The key's bytes
    // must not change meanwhile. A key of an index with no such part, or with more than
    // kMaxColumns columns, is compared as it was.
    class TMeasuredKey {
      public:
        static constexpr std::size_t kMaxColumns = 16;

        TMeasuredKey(TZEMRecordKeyRef& keyRef, const std::uint8_t* key);
        ~TMeasuredKey();
        TMeasuredKey(const TMeasuredKey&) = delete;
        TMeasuredKey& operator=(const TMeasuredKey&) = delete;

      private:
        friend class TZEMRecordKeyRef;
        TZEMRecordKeyRef& keyRef_;
        const std::uint8_t* key_ = nullptr;
        const TMeasuredKey* outer_ = nullptr;
        const AsciiCollationRanks* ranks_ = nullptr;
        // Set for the non-null single-byte text parts only.
        AnsiTextMeasure texts_[kMaxColumns];
        // Whether the first part is a non-null ASCII text the ranks compare, and that text.
        bool leadingAsciiText_ = false;
        TZEMLeadingText leading_;
    };
    // Test-only switch. Off: every comparison measures both texts.
    static inline bool MeasuredKeysAllowed = true;
    // Test-only switch. Off: a measured key's first text part is compared in the column loop
    // like every other part.
    static inline bool LeadingTextFirstAllowed = true;

    const std::uint8_t* RecordBuffer = nullptr;
    std::vector<std::int32_t> PartialLengths;
    TZEMBaseRecordManager* RecordManager = nullptr;
    std::int32_t MemoryRecordSize = 0;

  private:
    std::int32_t ComparePart(const TZEMKeyColumn& column, const std::uint8_t* part1,
                             const std::uint8_t* part2, std::int32_t dataSize,
                             std::int32_t partialLength) const;
    // ComparePart of two non-null single-byte text parts of the key layout, the measured
    // key's part `column` on side 1.
    std::int32_t CompareMeasuredText(const TMeasuredKey& measured, std::int32_t column,
                                     const std::uint8_t* part1, const std::uint8_t* part2,
                                     std::int32_t partialLength) const;
    static bool IsAnsiText(const TZEMKeyColumn& column);
    // CompareKeys of the measured key with a leading ASCII text on side 1 and a key whose first
    // part is a non-null text too, where the two texts differ and no partial length bounds
    // them: answered by the first parts alone, as the column loop answers. False, with order
    // untouched, for any other pair.
    bool CompareLeadingTexts(const std::uint8_t* key1, const std::uint8_t* key2,
                             std::int32_t& order) const;
    // The column loop of both comparisons: settle() answers a tie of equal prefixes when
    // settleable, else the column counts as equal.
    template <typename Settle>
    std::int32_t CompareByParts(const std::uint8_t* key1, const std::uint8_t* key2,
                                bool fullCompare, bool settleable, Settle settle);
    // Whether the text of a stored prefix part ends inside the prefix (the whole value).
    static bool EndsInPrefix(const TZEMKeyColumn& column, const std::uint8_t* part);
    void BuildParts(const std::uint8_t* recordBuffer, std::uint8_t* key, bool full) const;

    const Collation* collation_ = nullptr;
    // Whether Init laid out a key that TMeasuredKey measures.
    bool measurable_ = false;
    // The innermost live measured key.
    const TMeasuredKey* measured_ = nullptr;
};

}  // namespace orlo::engine
