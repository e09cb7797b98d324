/*
 * Builds index keys from record buffers and compares them column by column. Init lays out the
 * parts from the index and field definitions; a key then holds, per column, a null flag and the
 * data, cut to a prefix where the index length is shorter than the field. Comparisons stop at the
 * first unequal part, and equal prefixes are settled by full keys, handed in or built from records
 * read again. TMeasuredKey registers one search key so that its texts are measured once for many
 * comparisons, and PartialLengths narrow texts to their leading characters. Both are state of the
 * key reference and must suit the key being compared.
 */
#include "engine/storage/index/record_key_ref.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/bits_array.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/memory/memory_manager.h"
#include "engine/foundation/text/ascii_collation_ranks.h"
#include "engine/foundation/text/collation.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/value_comparison.h"
#include "engine/storage/metadata/field_def.h"
#include "engine/storage/metadata/index_def.h"
#include "engine/storage/records/base_record_manager.h"

namespace orlo::engine {

namespace {

// Compares instead of subtracting, since a difference can overflow: -2147483648 against 1 gives -1
// here.
template <typename T>
std::int32_t Order(T a, T b) {
    return a < b ? -1 : b < a ? 1 : 0;
}

}  // namespace

// PartialLengths is indexed by column, so it is resized together with Columns. The value -1 means
// the whole text counts; lengths set earlier are lost.
void TZEMRecordKeyRef::SetColumnCount(std::int32_t count) {
    TZEMBTreeKeyRef::SetColumnCount(count);
    PartialLengths.assign(Columns.size(), -1);
}

// Must run before keys are built or compared, as it sets the offsets they all use. An unknown
// field, a BLOB field or a length below 1 raises an error.
void TZEMRecordKeyRef::Init(const TZEMIndexDef& indexDef, const TZEMFieldDefs& fieldDefs,
                            TZEMBaseRecordManager* recordManager) {
    RecordManager = recordManager;
    MemoryRecordSize = fieldDefs.GetMemoryRecordSize();
    collation_ = &Collation::UserDefault();
    SetColumnCount(indexDef.GetColumnCount());
    // Starts at all the columns. Comparisons use the smaller of this and the column count, so a
    // lower value makes them look at the leading columns only.
    CompareColumnCount = GetColumnCount();
    KeySize = 0;
    FullKeySize = 0;
    IntegerColumns = 0;
    for (std::int32_t i = 0; i < GetColumnCount(); ++i) {
        const TZEMIndexColumn& indexColumn = indexDef.GetColumn(i);
        const std::int32_t fieldNo = fieldDefs.IndexOfName(indexColumn.FieldName);
        if (fieldNo < 0) {
            throw EZEMException::CreateFmt(20043, "Cannot find index field '%s'",
                                           indexColumn.FieldName);
        }
        const TZEMFieldDef& field = *fieldDefs.GetFieldDef(fieldNo);
        if (field.IsBlob()) {
            throw EZEMException::CreateFmt(
                20295,
                "Cannot index BLOB field '%s'. Direct indexing of BLOB fields is not supported "
                "yet, please use CAST(blob_field, string) function to convert BLOB field to a "
                "string expression before indexing.",
                field.Name);
        }
        if (indexColumn.Length <= 0) {
            throw EZEMException::CreateFmt(20296, "Invalid key length %d of index field '%s'",
                                           indexColumn.Length, field.Name);
        }
        TZEMKeyColumn& column = Columns[static_cast<std::size_t>(i)];
        // Offsets are running sums, so the parts lie end to end in both layouts. A 4-byte integer
        // followed by a 13-byte prefix part starts the second column at 5 and gives a KeySize of
        // 18.
        column.KeyOffset = KeySize;
        column.FullKeyOffset = FullKeySize;
        column.RecordOffset = field.MemoryOffset;
        column.FieldNo = fieldNo;
        column.PrefixExtra = 0;
        // One byte more than the data, for the null flag. A field of 21 bytes indexed in full
        // takes 22; indexed at length 10 it takes 13: the flag, 10 bytes of data and two zero
        // bytes. Its full part is 22 either way.
        column.KeyPartSize = field.MemorySize + 1;
        if (indexColumn.Length < field.MemorySize) {
            column.PrefixExtra = 2;
            column.KeyPartSize = indexColumn.Length + 3;
        }
        column.FullPartSize = field.MemorySize + 1;
        column.DataType = field.BaseType;
        column.IntegerWidth = 0;
        // A prefix of an integer is not a number that can be compared, so only whole parts get a
        // width; 0 marks every other column.
        if (column.PrefixExtra == 0) {
            switch (column.DataType) {
                case dtSmallInt:
                    column.IntegerWidth = 2;
                    break;
                case dtInteger:
                case dtDate:
                case dtTime:
                    column.IntegerWidth = 4;
                    break;
                case dtLargeInt:
                    column.IntegerWidth = 8;
                    break;
                default:
                    break;
            }
        }
        // Counts the unbroken run of integer columns from the first. For integer, large integer,
        // string, integer it stops at 2, because at position 3 the count is no longer equal to i.
        if (IntegerColumns == i && column.IntegerWidth != 0) IntegerColumns = i + 1;
        column.Descending = indexColumn.Descending;
        column.CaseInsensitive = indexColumn.CaseInsensitive;
        KeySize += column.KeyPartSize;
        FullKeySize += column.FullPartSize;
    }
    // Measuring needs a slot for each column in the fixed array and pays only when there is at
    // least one ANSI text, so both are settled once here.
    measurable_ = Columns.size() <= TMeasuredKey::kMaxColumns &&
                  std::any_of(Columns.begin(), Columns.end(), IsAnsiText);
}

// One routine writes both layouts, so a short key and a full key of the same record agree in null
// flags and leading data.
void TZEMRecordKeyRef::BuildParts(const std::uint8_t* recordBuffer, std::uint8_t* key,
                                  bool full) const {
    for (const TZEMKeyColumn& column : Columns) {
        std::uint8_t* part = key + (full ? column.FullKeyOffset : column.KeyOffset);
        const std::int32_t partSize = full ? column.FullPartSize : column.KeyPartSize;
        const bool isNull = GetBufferBit(column.FieldNo, recordBuffer);
        part[0] = isNull ? 1 : 0;
        // Data of a null part and the two bytes after a prefix are zero, so stored pages
        // carry nothing of other records.
        if (isNull) {
            std::memset(part + 1, 0, static_cast<std::size_t>(partSize - 1));
            continue;
        }
        // Takes off the flag byte and, in a short key, the two bytes after a prefix: a 13-byte
        // part copies 10 bytes, a full 22-byte part copies 21.
        const std::int32_t copied = partSize - 1 - (full ? 0 : column.PrefixExtra);
        std::memcpy(part + 1, recordBuffer + column.RecordOffset, static_cast<std::size_t>(copied));
        if (!full && column.PrefixExtra > 0) {
            std::memset(part + 1 + copied, 0, static_cast<std::size_t>(column.PrefixExtra));
        }
    }
}

void TZEMRecordKeyRef::BuildKey(const std::uint8_t* recordBuffer, std::uint8_t* key) {
    // Remembered because CompareKeys builds the full key from it when the first key has no record
    // id. The buffer must stay alive and unchanged for as long as such comparisons are made.
    RecordBuffer = recordBuffer;
    BuildParts(recordBuffer, key, false);
}

// Compares the whole fields and not just the prefixes, since a change behind a prefix can still
// move the key. The data of two nulls is ignored. The test is on bytes, so texts that differ only
// in case count as different even in a column that ignores case.
bool TZEMRecordKeyRef::SameKeyBytes(const std::uint8_t* record1,
                                    const std::uint8_t* record2) const {
    for (const TZEMKeyColumn& column : Columns) {
        const bool isNull = GetBufferBit(column.FieldNo, record1);
        if (isNull != GetBufferBit(column.FieldNo, record2)) return false;
        if (!isNull && std::memcmp(record1 + column.RecordOffset, record2 + column.RecordOffset,
                                   static_cast<std::size_t>(column.FullPartSize - 1)) != 0) {
            return false;
        }
    }
    return true;
}

void TZEMRecordKeyRef::BuildFullKey(const std::uint8_t* recordBuffer, std::uint8_t* fullKey) const {
    BuildParts(recordBuffer, fullKey, true);
}

void TZEMRecordKeyRef::BuildFullKeyOfRecord(std::int32_t sessionId, const std::uint8_t* recordId,
                                            std::uint8_t* fullKey) const {
    // Without a record manager there is nowhere to read the rest of a value from, so keys with
    // prefixes cannot be settled by record id.
    if (RecordManager == nullptr || MemoryRecordSize <= 0) {
        throw EZEMException(20170, "Cannot retrieve record for index");
    }
    TZEMMemoryBlock record(MemoryRecordSize, true);
    TZEMNavigationInfo request;
    request.GetMode = grmCurrent;
    std::memcpy(request.RecordID.data(), recordId, kRecordIDSize);
    request.RecordBuffer = record.bytes();
    RecordManager->GetRecord(sessionId, request);
    // Any result but grOK raises: the order of two keys cannot be answered without the values.
    if (request.Result != grOK) throw EZEMException(20170, "Cannot retrieve record for index");
    BuildFullKey(record.bytes(), fullKey);
}

// Both parts must have the same layout; dataSize leaves out the flag byte. A partialLength of -1
// compares whole texts. The sign is for ascending order, and callers turn it for a descending
// column.
std::int32_t TZEMRecordKeyRef::ComparePart(const TZEMKeyColumn& column, const std::uint8_t* part1,
                                           const std::uint8_t* part2, std::int32_t dataSize,
                                           std::int32_t partialLength) const {
    // Signed integer keys of one type are the bulk of index comparisons; they need neither
    // conversion nor collation, so they are compared here in the value comparison's order.
    if (part1[0] != 1 && part2[0] != 1) {
        switch (column.DataType) {
            case dtInteger:
            case dtDate:
            case dtTime:
                return Order(LoadLE<std::int32_t>(part1 + 1), LoadLE<std::int32_t>(part2 + 1));
            case dtLargeInt:
                return Order(LoadLE<std::int64_t>(part1 + 1), LoadLE<std::int64_t>(part2 + 1));
            case dtSmallInt:
                return Order(LoadLE<std::int16_t>(part1 + 1), LoadLE<std::int16_t>(part2 + 1));
            default:
                break;
        }
    }
    // Equal bytes are equal values under every type and collation: only unequal parts
    // go through the conversions and the collation.
    if (std::memcmp(part1, part2, static_cast<std::size_t>(dataSize) + 1) == 0) return 0;
    // Falls back to the user's default when Init has not set a collation.
    const Collation& collation = collation_ != nullptr ? *collation_ : Collation::UserDefault();
    const std::uint8_t* data1 = part1 + 1;
    const std::uint8_t* data2 = part2 + 1;
    // ANSI texts have no alignment to respect, so they are compared where they lie. A part that is
    // null goes on to the value comparison, which is told of it.
    if ((column.DataType == dtChar || column.DataType == dtString) && part1[0] != 1 &&
        part2[0] != 1 && AnsiTextsInPlaceAllowed) {
        return CompareAnsiTexts(reinterpret_cast<const char*>(data1), dataSize,
                                reinterpret_cast<const char*>(data2), dataSize, partialLength,
                                column.CaseInsensitive, collation);
    }
    // UTF-16 text is read in 16-bit units, which a key part's offset may not align: the
    // parts are copied to aligned memory, on the stack unless they are very long.
    constexpr std::size_t kStackUnits = 512;
    char16_t stack[2 * kStackUnits];
    std::vector<char16_t> heap;
    if (IsWideStringBaseType(column.DataType) && part1[0] != 1 && part2[0] != 1) {
        // Rounded up, so an odd size still has room: 21 bytes take 11 units, and the second text
        // starts at unit 11. The last unit of each half is zeroed first because the copy may fill
        // only its first byte. The stack array holds two texts of up to 512 units.
        const auto units = static_cast<std::size_t>(dataSize + 1) / 2;
        char16_t* aligned = stack;
        if (units > kStackUnits) {
            heap.resize(2 * units);
            aligned = heap.data();
        }
        if (units > 0) aligned[units - 1] = aligned[2 * units - 1] = 0;  // an odd byte's unit
        std::memcpy(aligned, data1, static_cast<std::size_t>(dataSize));
        std::memcpy(aligned + units, data2, static_cast<std::size_t>(dataSize));
        data1 = reinterpret_cast<const std::uint8_t*>(aligned);
        data2 = reinterpret_cast<const std::uint8_t*>(aligned + units);
    }
    // The byte counts bound every text comparison to the part itself.
    return CompareValuesSign(data1, data2, column.DataType, column.DataType, part1[0] == 1,
                             part2[0] == 1, partialLength, column.CaseInsensitive, collation,
                             dataSize, dataSize);
}

bool TZEMRecordKeyRef::IsAnsiText(const TZEMKeyColumn& column) {
    return column.DataType == dtChar || column.DataType == dtString;
}

// Measures the texts of a search key and registers itself with the key reference. The key is not
// copied: it must stay in place, unchanged, while this object lives. Where measuring is switched
// off or does not apply, nothing is registered and comparisons take the ordinary way.
TZEMRecordKeyRef::TMeasuredKey::TMeasuredKey(TZEMRecordKeyRef& keyRef, const std::uint8_t* key)
    : keyRef_(keyRef) {
    const std::vector<TZEMKeyColumn>& columns = keyRef.Columns;
    if (!MeasuredKeysAllowed || !AnsiTextsInPlaceAllowed || !keyRef.measurable_ ||
        columns.size() > kMaxColumns) {
        return;
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::uint8_t* part = key + columns[i].KeyOffset;
        if (IsAnsiText(columns[i]) && part[0] != 1) {
            texts_[i] = AnsiTextMeasure::Of(reinterpret_cast<const char*>(part + 1),
                                            columns[i].KeyPartSize - 1);
        }
    }
    // May be null; texts are then compared through the collation and the leading text shortcut
    // stays off.
    ranks_ = keyRef.collation_->RanksForAscii();
    // The shortcut needs the first column to be a non-null text that is ASCII over its whole
    // length, because the ranks cover ASCII characters only.
    leadingAsciiText_ = LeadingTextFirstAllowed && ranks_ != nullptr && IsAnsiText(columns[0]) &&
                        key[columns[0].KeyOffset] != 1 && texts_[0].AsciiUpTo(texts_[0].length);
    if (leadingAsciiText_) {
        const TZEMKeyColumn& column = columns[0];
        leading_ = {ranks_,
                    reinterpret_cast<const char*>(key + column.KeyOffset + 1),
                    texts_[0].length,
                    column.KeyOffset,
                    column.KeyPartSize - 1,
                    AsciiCollationRanks::Levels(column.CaseInsensitive),
                    column.Descending};
    }
    // Comparisons recognise the measured key by this address, not by its contents.
    key_ = key;
    // Measured keys can nest: the one in force is kept and put back by the destructor.
    outer_ = keyRef.measured_;
    keyRef.measured_ = this;
}

TZEMRecordKeyRef::TMeasuredKey::~TMeasuredKey() {
    // Puts back the key that was in force before, so these objects must end in the reverse order
    // of their making, as locals in nested scopes do. One that never registered changes nothing.
    if (key_ != nullptr) keyRef_.measured_ = outer_;
}

// Has to give the same order as ComparePart for the same parts, since a tree is searched by
// either. Only part1 may be the measured key, and both parts must be non-null.
std::int32_t TZEMRecordKeyRef::CompareMeasuredText(const TMeasuredKey& measured,
                                                   std::int32_t column, const std::uint8_t* part1,
                                                   const std::uint8_t* part2,
                                                   std::int32_t partialLength) const {
    const TZEMKeyColumn& layout = Columns[static_cast<std::size_t>(column)];
    const AnsiTextMeasure& measure1 = measured.texts_[column];
    // ComparePart's bounds: the part, and partialLength characters when that is given.
    const std::int32_t size = layout.KeyPartSize - 1;
    // A part of 21 bytes is read up to 21 with partialLength -1 and up to 3 with partialLength 3.
    const std::int32_t limit = partialLength >= 0 && partialLength < size ? partialLength : size;
    // The stored measure covers the whole part, so it is cut to the limit here: a text of 5
    // characters compared on its first 3 counts as 3 long. The entry's text is measured within the
    // limit from the start.
    const std::int32_t length1 = std::min(measure1.length, limit);
    const auto* text1 = reinterpret_cast<const char*>(part1 + 1);
    const auto* text2 = reinterpret_cast<const char*>(part2 + 1);
    const AnsiTextMeasure measure2 = AnsiTextMeasure::Of(text2, limit);
    // Only the characters that take part need be ASCII; others beyond the limit do not rule out
    // the ranks.
    const bool bothAscii = measure1.AsciiUpTo(length1) && measure2.AsciiUpTo(measure2.length);
    if (bothAscii && measured.ranks_ != nullptr) {
        return measured.ranks_->Compare(text1, length1, text2, measure2.length,
                                        AsciiCollationRanks::Levels(layout.CaseInsensitive));
    }
    return collation_->CompareAnsiMeasured(text1, length1, text2, measure2.length, bothAscii,
                                           layout.CaseInsensitive);
}

// Whether the value ends within its prefix, so that the prefix is the whole value. With a 13-byte
// part the search covers 10 data bytes; a text of exactly 10 characters has no zero there and
// counts as possibly longer.
bool TZEMRecordKeyRef::EndsInPrefix(const TZEMKeyColumn& column, const std::uint8_t* part) {
    const std::uint8_t* data = part + 1;
    const std::int32_t prefix = column.KeyPartSize - column.PrefixExtra - 1;
    if (IsWideStringBaseType(column.DataType)) {
        // Read in pairs from an even offset, as one zero byte is an ordinary half of a UTF-16
        // unit; only a pair of zeros ends the text.
        for (std::int32_t i = 0; i + 1 < prefix; i += 2) {
            if ((data[i] | data[i + 1]) == 0) return true;
        }
        return false;
    }
    if (IsStringBaseType(column.DataType)) {
        return std::memchr(data, 0, static_cast<std::size_t>(prefix)) != nullptr;
    }
    // Other types have no end mark, so a cut value can never be shown to be complete.
    return false;
}

// Walks the columns in key order and answers at the first that differs. settle is called at most
// once, for equal prefixes that may hide a difference, and its answer is final because it compares
// the full keys from the first column on.
template <typename Settle>
std::int32_t TZEMRecordKeyRef::CompareByParts(const std::uint8_t* key1, const std::uint8_t* key2,
                                              bool fullCompare, bool settleable, Settle settle) {
    const std::int32_t count = std::min(CompareColumnCount, GetColumnCount());
    // The measures belong to one key, so they serve only when that same key is passed first;
    // otherwise all parts go through ComparePart.
    const TMeasuredKey* measured =
        measured_ != nullptr && measured_->key_ == key1 ? measured_ : nullptr;
    for (std::int32_t i = 0; i < count; ++i) {
        const TZEMKeyColumn& column = Columns[static_cast<std::size_t>(i)];
        const std::int32_t partial = PartialLengths[static_cast<std::size_t>(i)];
        const std::int32_t cap = column.KeyPartSize - column.PrefixExtra;
        const std::int32_t partialLength = partial < 0 ? -1 : std::min(partial, cap);
        const std::uint8_t* part1 = key1 + column.KeyOffset;
        const std::uint8_t* part2 = key2 + column.KeyOffset;
        std::int32_t r =
            measured != nullptr && IsAnsiText(column) && part1[0] != 1 && part2[0] != 1
                ? CompareMeasuredText(*measured, i, part1, part2, partialLength)
                : ComparePart(column, part1, part2, column.KeyPartSize - 1, partialLength);
        if (r == 0 && column.PrefixExtra > 0) {
            // Later columns count only between equal values, and an equal prefix does not prove
            // that, so a comparison without full values ends here as equal.
            if (!fullCompare) return 0;
            // With nothing to settle by, equal prefixes are taken as equal values and the next
            // column decides.
            if (!settleable) continue;
            // The prefixes are equal: when both values end inside them the column is
            // equal, else the whole values settle it.
            if (EndsInPrefix(column, part1) && EndsInPrefix(column, part2)) continue;
            return settle();
        }
        if (column.Descending) r = -r;
        if (r != 0) return r;
    }
    return 0;
}

// A quick way to the answer when the first column's texts already differ: no later column can
// change that order. False leaves `order` untouched and the full comparison to the caller.
bool TZEMRecordKeyRef::CompareLeadingTexts(const std::uint8_t* key1, const std::uint8_t* key2,
                                           std::int32_t& order) const {
    const TMeasuredKey* measured = measured_;
    // A partial length on the first column, or no columns to compare, could make keys equal whose
    // whole texts differ, so the shortcut stands aside then.
    if (measured == nullptr || measured->key_ != key1 || !measured->leadingAsciiText_ ||
        CompareColumnCount < 1 || PartialLengths[0] >= 0) {
        return false;
    }
    const TZEMKeyColumn& column = Columns[0];
    const std::uint8_t* part2 = key2 + column.KeyOffset;
    // A null entry has no text to measure; the ordinary comparison places it.
    if (part2[0] == 1) return false;
    const std::int32_t sign = CompareMeasuredText(*measured, 0, key1 + column.KeyOffset, part2, -1);
    // Equal texts leave the answer to a prefix's whole value and to the later columns.
    if (sign == 0) return false;
    order = column.Descending ? -sign : sign;
    return true;
}

// Lets a caller settle entries by TZEMLeadingText::Order without a call here for each. The
// conditions are those of CompareLeadingTexts, checked once: the pointer holds only while the
// measured key lives and the partial lengths and column count stay as they are.
const TZEMLeadingText* TZEMRecordKeyRef::LeadingTextOf(const std::uint8_t* key) const {
    const TMeasuredKey* measured = measured_;
    if (measured == nullptr || measured->key_ != key || !measured->leadingAsciiText_ ||
        CompareColumnCount < 1 || PartialLengths[0] >= 0) {
        return nullptr;
    }
    return &measured->leading_;
}

// Negative when key1 comes first. A null recordId2 means the second key has no record to read, so
// equal prefixes are then taken as equal. Records are read only inside the callback, so keys that
// differ within their prefixes cost no read.
std::int32_t TZEMRecordKeyRef::CompareKeys(const std::uint8_t* key1, const std::uint8_t* key2,
                                           bool fullCompare, std::int32_t sessionId,
                                           const std::uint8_t* recordId1,
                                           const std::uint8_t* recordId2) {
    std::int32_t order;
    if (CompareLeadingTexts(key1, key2, order)) return order;
    return CompareByParts(key1, key2, fullCompare, recordId2 != nullptr, [&] {
        // Both records are read.
        TZEMKeyBuffer full1(*this, true), full2(*this, true);
        // Without its own record id, key1 is the search key last built by BuildKey, and its full
        // values come from that record buffer.
        if (recordId1 != nullptr) {
            BuildFullKeyOfRecord(sessionId, recordId1, full1.get());
        } else if (RecordBuffer != nullptr) {
            BuildFullKey(RecordBuffer, full1.get());
        } else {
            throw EZEMException(20170, "Cannot retrieve record for index");
        }
        BuildFullKeyOfRecord(sessionId, recordId2, full2.get());
        return CompareFullKeys(full1.get(), full2.get());
    });
}

// For callers that hold both full keys already: equal prefixes are settled from memory, without
// reading a record, and so no session or record id is needed.
std::int32_t TZEMRecordKeyRef::CompareKeysWithFullKeys(const std::uint8_t* key1,
                                                       const std::uint8_t* fullKey1,
                                                       const std::uint8_t* key2,
                                                       const std::uint8_t* fullKey2) {
    return CompareByParts(key1, key2, true, true,
                          [&] { return CompareFullKeys(fullKey1, fullKey2); });
}

// Full parts have no prefixes, so nothing is left to settle and 0 is final. The measured texts are
// not used, because they belong to the short layout.
std::int32_t TZEMRecordKeyRef::CompareFullKeys(const std::uint8_t* key1, const std::uint8_t* key2) {
    const std::int32_t count = std::min(CompareColumnCount, GetColumnCount());
    for (std::int32_t i = 0; i < count; ++i) {
        const TZEMKeyColumn& column = Columns[static_cast<std::size_t>(i)];
        std::int32_t r =
            ComparePart(column, key1 + column.FullKeyOffset, key2 + column.FullKeyOffset,
                        column.FullPartSize - 1, PartialLengths[static_cast<std::size_t>(i)]);
        if (column.Descending) r = -r;
        if (r != 0) return r;
    }
    return 0;
}

// Sets how many characters of each text column count, taken from the search values: a value "Sm"
// gives 2, so an entry "Smith" is compared on its first two characters only. The lengths stay in
// force until the next call; with partial false they all return to -1 and the buffer is not read.
void TZEMRecordKeyRef::SetPartialLengths(const std::uint8_t* recordBuffer, bool partial) {
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        const TZEMKeyColumn& column = Columns[i];
        std::int32_t length = -1;
        // Nulls and values that are not text have no leading part to match, so they keep -1 and
        // are compared whole.
        if (partial && IsStringBaseType(column.DataType) &&
            !GetBufferBit(column.FieldNo, recordBuffer)) {
            const std::uint8_t* data = recordBuffer + column.RecordOffset;
            const std::int32_t slot = column.FullPartSize - 1;
            length = 0;
            if (IsWideStringBaseType(column.DataType)) {
                // The bound is tested before the bytes are read, so a text that fills its slot
                // without an end mark stops at the slot: 21 bytes give at most 10 units.
                while ((length + 1) * 2 <= slot && (data[length * 2] | data[length * 2 + 1]) != 0) {
                    ++length;
                }
            } else {
                while (length < slot && data[length] != 0) ++length;
            }
        }
        PartialLengths[i] = length;
    }
}

}  // namespace orlo::engine
