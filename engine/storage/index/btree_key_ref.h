// TZEMBTreeKeyRef: what the node pages of a B-tree know about its keys: the byte width of
// a stored key and of the value stored beside it in a leaf, the column layout, and the
// comparison of two keys. Keys are fixed-width byte strings; entries with equal keys are
// ordered by their stored value (CompareEntryRefs). TZEMPageKeyRef is the bare signed
// 32-bit little-endian key of the page indexes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/memory/little_endian.h"

namespace orlo::engine {

struct TZEMLeadingText;

struct TZEMKeyColumn {
    std::int32_t KeyOffset = 0;
    std::int32_t FullKeyOffset = 0;
    std::int32_t RecordOffset = 0;
    std::int32_t FieldNo = 0;
    std::int32_t KeyPartSize = 0;
    std::int32_t FullPartSize = 0;
    // 2 when the part holds only a prefix of the field (the prefix, then two zero bytes).
    std::int32_t PrefixExtra = 0;
    std::uint8_t DataType = 0;
    // Bytes of a whole signed integer part (a record key's null flag, then the value
    // little-endian): 2, 4 or 8; 0 for every other part.
    std::uint8_t IntegerWidth = 0;
    bool Descending = false;
    bool CaseInsensitive = false;
};

class TZEMBTreeKeyRef {
  public:
    TZEMBTreeKeyRef() = default;
    virtual ~TZEMBTreeKeyRef() = default;
    TZEMBTreeKeyRef(const TZEMBTreeKeyRef&) = delete;
    TZEMBTreeKeyRef& operator=(const TZEMBTreeKeyRef&) = delete;

    std::int32_t GetColumnCount() const { return static_cast<std::int32_t>(Columns.size()); }
    virtual void SetColumnCount(std::int32_t count);
    // -1, 0 or 1. recordId1 / recordId2 are the stored values of the two sides (nil when
    // unknown); a full comparison may read records through them to settle prefix ties.
    virtual std::int32_t CompareKeys(const std::uint8_t* key1, const std::uint8_t* key2,
                                     bool fullCompare, std::int32_t sessionId,
                                     const std::uint8_t* recordId1,
                                     const std::uint8_t* recordId2) = 0;
    virtual std::int32_t CompareFullKeys(const std::uint8_t* key1, const std::uint8_t* key2) = 0;
    // The leading text of `key` when it orders key against most entries by itself under the
    // comparison as it is set now (see TZEMLeadingText); nil otherwise. Valid while the key
    // stays as it is and the comparison's settings do not change.
    virtual const TZEMLeadingText* LeadingTextOf(const std::uint8_t* key) const;
    // CompareKeys of two keys compared on integer columns alone (the leading
    // IntegerColumns), neither of them null, without the general comparison; false, with
    // result untouched, for any other pair.
    bool CompareIntegerKeys(const std::uint8_t* key1, const std::uint8_t* key2,
                            std::int32_t& result) const;

    // Zero-filled key buffers from the engine memory manager.
    std::uint8_t* AllocKey() const;
    std::uint8_t* AllocFullKey() const;
    // Record ids (size 6: signed page number, then unsigned slot) or unsigned bytes.
    static std::int32_t CompareEntryRefs(const std::uint8_t* ref1, const std::uint8_t* ref2,
                                         std::int32_t size);

    std::int32_t KeySize = 0;
    std::int32_t FullKeySize = 0;
    std::uint16_t RefSize = 0;
    std::int32_t CompareColumnCount = 0;
    std::vector<TZEMKeyColumn> Columns;
    // How many leading columns have an IntegerWidth (0 for keys of another layout).
    std::int32_t IntegerColumns = 0;
};

// The value of a whole signed integer part that is not null (the column's IntegerWidth
// is not 0): the bytes after the null flag, little-endian.
inline std::int64_t LoadIntegerPart(const TZEMKeyColumn& column, const std::uint8_t* part) {
    switch (column.IntegerWidth) {
        case 2:
            return LoadLE<std::int16_t>(part + 1);
        case 4:
            return LoadLE<std::int32_t>(part + 1);
        default:
            return LoadLE<std::int64_t>(part + 1);
    }
}

inline bool TZEMBTreeKeyRef::CompareIntegerKeys(const std::uint8_t* key1, const std::uint8_t* key2,
                                                std::int32_t& result) const {
    const std::int32_t count =
        CompareColumnCount < GetColumnCount() ? CompareColumnCount : GetColumnCount();
    if (count > IntegerColumns || count <= 0) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        const TZEMKeyColumn& column = Columns[static_cast<std::size_t>(i)];
        const std::uint8_t* part1 = key1 + column.KeyOffset;
        const std::uint8_t* part2 = key2 + column.KeyOffset;
        if ((part1[0] | part2[0]) != 0) return false;
        const std::int64_t a = LoadIntegerPart(column, part1);
        const std::int64_t b = LoadIntegerPart(column, part2);
        if (a != b) {
            result = (a < b) != column.Descending ? -1 : 1;
            return true;
        }
    }
    result = 0;
    return true;
}

class TZEMPageKeyRef : public TZEMBTreeKeyRef {
  public:
    TZEMPageKeyRef();

    std::int32_t CompareKeys(const std::uint8_t* key1, const std::uint8_t* key2, bool fullCompare,
                             std::int32_t sessionId, const std::uint8_t* recordId1,
                             const std::uint8_t* recordId2) override;
    std::int32_t CompareFullKeys(const std::uint8_t* key1, const std::uint8_t* key2) override;
};

// A zeroed key buffer of a key reference, released on every path. A key of up to
// kInlineSize bytes lives in the object itself: every index change builds one or two keys,
// and a block of the memory manager for each was about a tenth of an UPDATE's work.
class TZEMKeyBuffer {
  public:
    static constexpr std::int32_t kInlineSize = 128;

    explicit TZEMKeyBuffer(const TZEMBTreeKeyRef& keyRef, bool full = false);
    TZEMKeyBuffer(const TZEMKeyBuffer&) = delete;
    TZEMKeyBuffer& operator=(const TZEMKeyBuffer&) = delete;
    ~TZEMKeyBuffer();
    std::uint8_t* get() const { return p_; }

    // Whether short keys live in the object; tests turn it off to compare with keys in
    // blocks of the memory manager.
    static inline bool InlineKeysAllowed = true;

  private:
    std::uint8_t* p_;
    alignas(8) std::uint8_t inline_[kInlineSize];
};

}  // namespace orlo::engine
