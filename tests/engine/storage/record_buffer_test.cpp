// Record layouts and column access: null bitmap sizes and slot offsets of both layouts,
// the dataset's value forms read and written through GetRecordFieldData and
// SetRecordFieldData, and byte-wise buffer comparison.
#include "engine/storage/records/record_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/value_conversion.h"
#include "engine/foundation/values/variant.h"
#include "tests/engine/foundation/fixed_size_patterns.h"
#include "tests/engine/storage/field_test_util.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine::testing {
namespace {

// The expected numbers follow one rule: the first slot starts right after the bitmap, each later
// slot starts where the one before it ends with no alignment gaps, and the record ends with its
// last slot. In the fixed types case ten columns need 2 bitmap bytes, so SHORTINT sits at 2,
// LOGICAL at 3 and SINGLE at 5, and FLOAT at 39 with 8 bytes ends the record at 47.
TEST(RecordBuffer, LayoutsPackSlotsBehindTheNullBitmap) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> types;
        std::int32_t bitmap;
        // One entry per column, in the order of types; the loop below indexes both lists by
        // column, so a new case must fill them to the same length.
        std::vector<std::int32_t> memoryOffsets, diskOffsets;
        // In the BLOB case the memory slot takes 10 bytes (15 to 25) and the disk slot 6 (15 to
        // 21). Two such columns make the sizes differ by 8, 49 against 41.
        std::int32_t memorySize, diskSize;
    } cases[] = {
        {"8 columns: 1 bitmap byte",
         std::vector<std::uint8_t>(8, aftByte),
         1,
         {1, 2, 3, 4, 5, 6, 7, 8},
         {1, 2, 3, 4, 5, 6, 7, 8},
         9,
         9},
        {"9 columns: 2 bitmap bytes",
         std::vector<std::uint8_t>(9, aftByte),
         2,
         {2, 3, 4, 5, 6, 7, 8, 9, 10},
         {2, 3, 4, 5, 6, 7, 8, 9, 10},
         11,
         11},
        {"layouts part at the first BLOB, 4 bytes per BLOB",
         {aftInteger, aftSmallInt, aftLargeInt, aftBlob, aftInteger, aftMemo, aftExtended},
         1,
         {1, 5, 7, 15, 25, 29, 39},
         {1, 5, 7, 15, 21, 25, 31},
         49,
         41},
        {"widths of the fixed types",
         {aftShortInt, aftLogical, aftSingle, aftDate, aftTime, aftDateTime, aftCurrency,
          aftCardinal, aftWord, aftFloat},
         2,
         {2, 3, 5, 9, 13, 17, 25, 33, 37, 39},
         {2, 3, 5, 9, 13, 17, 25, 33, 37, 39},
         47,
         47},
    };
    for (const auto& c : cases) {
        TZEMFieldDefs defs;
        for (std::uint8_t type : c.types) {
            TZEMFieldDef* field = defs.AddFieldDef();
            field->Name = "F" + std::to_string(defs.GetCount());
            field->SetDataType(type, 0);
        }
        // Runs once all columns are in, because the bitmap grows with their number and moves every
        // slot behind it: with a ninth BYTE column the first slot goes from offset 1 to 2.
        defs.ComputeLayout();
        EXPECT_EQ(defs.GetNullBitmapSize(), c.bitmap) << c.what;
        for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
            EXPECT_EQ(defs.GetFieldDef(i)->MemoryOffset, c.memoryOffsets[i]) << c.what << " #" << i;
            EXPECT_EQ(defs.GetFieldDef(i)->DiskOffset, c.diskOffsets[i]) << c.what << " #" << i;
        }
        EXPECT_EQ(defs.GetMemoryRecordSize(), c.memorySize) << c.what;
        EXPECT_EQ(defs.GetDiskRecordSize(), c.diskSize) << c.what;
    }
    // Sized types take more than their declared size: STRING(10) needs 10 + 1 bytes,
    // WIDESTRING(10) needs (10 + 1) * 2, and BYTES(10) also takes one byte extra.
    TZEMFieldDefs texts;
    AddColumns(texts, {{"S", aftString, 10}, {"W", aftWideString, 10}, {"B", aftBytes, 10}});
    EXPECT_EQ(texts.GetFieldDef(0)->MemorySize, 11);
    EXPECT_EQ(texts.GetFieldDef(1)->MemorySize, 22);
    EXPECT_EQ(texts.GetFieldDef(2)->MemorySize, 11);
}

// Takes ints so that characters, zeros and values such as 0xFF can stand in one list without
// narrowing errors; each is cut to its low 8 bits.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> bytes;
    for (int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
    return bytes;
}

// The little-endian image of a value, sizeof(T) bytes long, so the type argument decides the
// width: LE<std::int16_t>(-1) gives two bytes of 0xFF, LE<std::int32_t>(-3) gives FD FF FF FF.
template <typename T>
std::vector<std::uint8_t> LE(T value) {
    std::vector<std::uint8_t> bytes(sizeof(T));
    // A float is stored through its 32-bit pattern, so 1.5f becomes 00 00 C0 3F. The constexpr
    // branch keeps StoreLE from being instantiated for float.
    if constexpr (std::is_same_v<T, float>) {
        StoreLE<std::uint32_t>(bytes.data(), std::bit_cast<std::uint32_t>(value));
    } else {
        StoreLE<T>(bytes.data(), value);
    }
    return bytes;
}

// Sized by kExtendedSize and not by sizeof(long double), which differs between platforms and may
// include padding.
std::vector<std::uint8_t> Extended(long double value) {
    std::vector<std::uint8_t> bytes(kExtendedSize);
    StoreExtended(bytes.data(), value);
    return bytes;
}

// A slot's bytes and the dataset's form of the same value, both ways.
TEST(RecordBuffer, FieldDataConvertsBetweenSlotsAndDatasetForms) {
    // The slot list must be exactly as long as the column's slot in the record. The dataset list
    // has the width the dataset sees, which may be larger: one byte for SHORTINT in the slot, two
    // in the dataset.
    struct Case {
        const char* what;
        std::uint8_t type;
        std::int32_t size;
        std::vector<std::uint8_t> slot, dataset;
    } cases[] = {
        {"SHORTINT -1 widens to 16 bits", aftShortInt, 0, Bytes({0xFF}), LE<std::int16_t>(-1)},
        {"BYTE 200 widens to an unsigned word", aftByte, 0, Bytes({200}), LE<std::uint16_t>(200)},
        {"CARDINAL above 2^31 stays positive", aftCardinal, 0, LE<std::uint32_t>(3000000000u),
         LE<std::int64_t>(3000000000)},
        {"AUTOINCSHORTINT widens to 32 bits", aftAutoIncShortInt, 0, Bytes({0xFD}),
         LE<std::int32_t>(-3)},
        {"AUTOINCWORD widens to 32 bits", aftAutoIncWord, 0, LE<std::uint16_t>(65535),
         LE<std::int32_t>(65535)},
        {"SINGLE becomes a double", aftSingle, 0, LE<float>(1.5f), LE<double>(1.5)},
        {"EXTENDED becomes a double", aftExtended, 0, Extended(-2.25L), LE<double>(-2.25)},
        {"INTEGER is the slot", aftInteger, 0, LE<std::int32_t>(-7), LE<std::int32_t>(-7)},
        {"LARGEINT is the slot", aftLargeInt, 0, LE<std::int64_t>(1LL << 40),
         LE<std::int64_t>(1LL << 40)},
        {"AUTOINCLARGEINT is the slot", aftAutoIncLargeInt, 0, LE<std::int64_t>(9),
         LE<std::int64_t>(9)},
        {"FLOAT is the slot", aftFloat, 0, LE<double>(0.1), LE<double>(0.1)},
        {"CURRENCY is a double in units", aftCurrency, 0, LE<double>(12.34), LE<double>(12.34)},
        {"LOGICAL is 16 bits", aftLogical, 0, LE<std::int16_t>(-1), LE<std::int16_t>(-1)},
        {"DATE is the stored day", aftDate, 0, LE<std::int32_t>(693594), LE<std::int32_t>(693594)},
        {"STRING is the slot", aftString, 3, Bytes({'a', 'b', 0, 0}), Bytes({'a', 'b', 0, 0})},
        {"WIDESTRING is the slot", aftWideString, 1, Bytes({'x', 0, 0, 0}), Bytes({'x', 0, 0, 0})},
        {"BYTES is the slot", aftBytes, 2, Bytes({0, 1, 2}), Bytes({0, 1, 2})},
    };
    for (const auto& c : cases) {
        TZEMFieldDefs defs;
        // The column under test comes second, so its slot starts at 1 + 4 = 5 and its null bit is
        // not the first one. Code that ignored the column index would touch PAD instead.
        AddColumns(defs, {{"PAD", aftInteger}, {"X", c.type, c.size}});
        const TZEMFieldDef& field = *defs.GetFieldDef(1);
        // Stops the test here on a mismatch, because the copy below uses the length of the
        // expected slot and could otherwise run over the end of the record.
        ASSERT_EQ(static_cast<std::size_t>(field.MemorySize), c.slot.size()) << c.what;

        auto record = NewRecord(defs);
        std::memcpy(record.data() + field.MemoryOffset, c.slot.data(), c.slot.size());
        // NewRecord hands out columns that are NULL, and copying bytes into the slot does not
        // change that. Without this call GetRecordFieldData would return false and leave dest as
        // it was.
        SetRecordFieldNull(record.data(), 1, false);
        // Four spare bytes of 0xEE follow the value's room. For SHORTINT dest has 6 bytes: the
        // first two must become FF FF, and the byte after them must still be 0xEE.
        std::vector<std::uint8_t> dest(c.dataset.size() + 4, 0xEE);
        EXPECT_TRUE(GetRecordFieldData(1, defs, dest.data(), record.data())) << c.what;
        EXPECT_EQ(std::vector<std::uint8_t>(dest.begin(), dest.begin() + c.dataset.size()),
                  c.dataset)
            << c.what;
        EXPECT_EQ(dest[c.dataset.size()], 0xEE) << c.what << ": nothing past the value";

        auto written = NewRecord(defs);
        // The way back must narrow again, for example from the 16-bit -1 to the single byte 0xFF.
        // It must also clear the null flag of its own column, while PAD, never written, stays
        // NULL.
        SetRecordFieldData(1, defs, c.dataset.data(), written.data());
        EXPECT_FALSE(IsRecordFieldNull(written.data(), 1)) << c.what;
        EXPECT_TRUE(IsRecordFieldNull(written.data(), 0)) << c.what;
        EXPECT_EQ(
            std::vector<std::uint8_t>(written.begin() + field.MemoryOffset,
                                      written.begin() + field.MemoryOffset + field.MemorySize),
            c.slot)
            << c.what;
    }
}

// A value written into a slot that held a longer one, given in the column's own type and in
// another: the slot holds the value alone, a text cut to the slot ends in its terminator.
TEST(RecordBuffer, WriteFieldValueOfTheColumnsOwnTypeAndOfAnother) {
    // The function given as set picks the variant's type, which may differ from the column's. The
    // slot list covers the whole slot, including the zeros behind a short text.
    const struct {
        const char* what;
        std::uint8_t type;
        std::int32_t size;
        void (*set)(TZEMVariant&);
        std::vector<std::uint8_t> slot;
    } cases[] = {
        {"a short text over a longer one", aftString, 5,
         [](TZEMVariant& v) { v.SetAsString("ab"); }, Bytes({'a', 'b', 0, 0, 0, 0})},
        {"a text cut to the slot", aftString, 3, [](TZEMVariant& v) { v.SetAsString("abcdef"); },
         Bytes({'a', 'b', 'c', 0})},
        {"an INTEGER as itself", aftInteger, 0, [](TZEMVariant& v) { v.SetAsInteger(-7); },
         LE<std::int32_t>(-7)},
        {"a LARGEINT as itself", aftLargeInt, 0, [](TZEMVariant& v) { v.SetAsLargeInt(1LL << 40); },
         LE<std::int64_t>(1LL << 40)},
        {"a FLOAT as itself", aftFloat, 0, [](TZEMVariant& v) { v.SetAsFloat(0.1); },
         LE<double>(0.1)},
        {"an INTEGER into a LARGEINT", aftLargeInt, 0, [](TZEMVariant& v) { v.SetAsInteger(-3); },
         LE<std::int64_t>(-3)},
        {"a text into an INTEGER", aftInteger, 0, [](TZEMVariant& v) { v.SetAsString("42"); },
         LE<std::int32_t>(42)},
        {"an INTEGER into a text", aftString, 5, [](TZEMVariant& v) { v.SetAsInteger(12); },
         Bytes({'1', '2', 0, 0, 0, 0})},
    };
    for (const auto& c : cases) {
        TZEMFieldDefs defs;
        AddColumns(defs, {{"PAD", aftInteger}, {"X", c.type, c.size}});
        const TZEMFieldDef& field = *defs.GetFieldDef(1);
        auto record = NewRecord(defs);
        // Stands for the longer old value. Writing "ab" to a STRING(5) must give 'a', 'b' and four
        // zeros; a write that stopped after the terminator would leave 'z' bytes and fail the
        // comparison.
        std::fill(record.begin() + field.MemoryOffset,
                  record.begin() + field.MemoryOffset + field.MemorySize, std::uint8_t{'z'});
        TZEMVariant value;
        c.set(value);
        ASSERT_TRUE(WriteFieldValue(field, 1, value, record.data())) << c.what;
        EXPECT_FALSE(IsRecordFieldNull(record.data(), 1)) << c.what;
        EXPECT_EQ(std::vector<std::uint8_t>(record.begin() + field.MemoryOffset,
                                            record.begin() + field.MemoryOffset + field.MemorySize),
                  c.slot)
            << c.what;
    }
}

// A fixed-size value written into a column of each other fixed-size type, converted in
// place and through the converter's copy: the same answer, error, slot bytes and null flag,
// for the comparison tests' bit patterns, and for a raw block shorter than its type.
TEST(RecordBuffer, FixedSizeValuesWrittenIntoAnotherTypeGiveWhatTheConverterGives) {
    // Pairs a column type with the value type of the same kind, as the two come from separate sets
    // of constants. Both loops run over the whole table, so each of the 15 columns meets 15 value
    // types, its own included.
    const struct {
        std::uint8_t column, type;
    } types[] = {{aftShortInt, dtShortInt}, {aftSmallInt, dtSmallInt}, {aftInteger, dtInteger},
                 {aftLargeInt, dtLargeInt}, {aftByte, dtByte},         {aftWord, dtWord},
                 {aftCardinal, dtCardinal}, {aftSingle, dtSingle},     {aftFloat, dtFloat},
                 {aftExtended, dtExtended}, {aftLogical, dtLogical},   {aftCurrency, dtCurrency},
                 {aftDate, dtDate},         {aftTime, dtTime},         {aftDateTime, dtDateTime}};
    const std::vector<std::uint64_t> patterns = FixedSizePatterns();
    for (const auto& column : types) {
        TZEMFieldDefs defs;
        AddColumns(defs, {{"PAD", aftInteger}, {"X", column.column}});
        const TZEMFieldDef& field = *defs.GetFieldDef(1);
        for (const auto& source : types) {
            const std::int32_t size = FixedBaseTypeSize(source.type);
            for (const std::uint64_t x : patterns) {
                for (const bool shortBlock : {false, true}) {
                    // One byte less than a one-byte type would be an empty block, which is not the
                    // case meant here.
                    if (shortBlock && size == 1) continue;
                    SCOPED_TRACE(::testing::Message()
                                 << "column " << int{column.type} << " value type "
                                 << int{source.type} << " bits " << x << " short " << shortBlock);
                    // Larger than the widest type in the table. The pattern fills the first eight
                    // bytes, and a wider type such as EXTENDED finds zeros after them.
                    unsigned char bytes[16] = {};
                    std::memcpy(bytes, &x, sizeof x);
                    TZEMVariant value;
                    value.SetData(bytes, shortBlock ? size - 1 : size, source.type, true);
                    // Performs the same write by one of the two paths, chosen by the switch for
                    // the length of the call. Each call starts from a new record in the same
                    // state, so a difference between the results can only come from the path.
                    const auto write = [&](bool inPlace) {
                        const test::ScopedSwitch path(FixedSizeConversions::InPlaceAllowed,
                                                      inPlace);
                        auto record = NewRecord(defs);
                        // Known filler bytes and a set null flag show what a path left untouched,
                        // which matters most when the conversion is refused partway.
                        std::fill(record.begin() + field.MemoryOffset,
                                  record.begin() + field.MemoryOffset + field.MemorySize,
                                  std::uint8_t{'z'});
                        SetRecordFieldNull(record.data(), 1, true);
                        // A refused conversion is a result to compare, not a failure of the test:
                        // the error code is kept and written stays false. The code stays 0 when
                        // nothing is thrown.
                        int error = 0;
                        bool written = false;
                        try {
                            written = WriteFieldValue(field, 1, value, record.data());
                        } catch (const EZEMException& e) {
                            error = e.NativeError();
                        }
                        // The entire record is returned, so a stray write to the bitmap or to
                        // PAD's slot counts as a difference too.
                        return std::tuple(written, error, record);
                    };
                    // Only agreement is checked here, with no expected values written down; a
                    // mistake shared by both paths would pass.
                    EXPECT_EQ(write(true), write(false));
                }
            }
        }
    }
}

TEST(RecordBuffer, NullColumnsAndEmptyTexts) {
    TZEMFieldDefs defs;
    AddColumns(defs, {{"S", aftString, 5},
                      {"W", aftWideChar, 2},
                      {"G", aftGuid},
                      {"I", aftInteger},
                      {"M", aftMemo}});
    auto record = NewRecord(defs);
    // Any value that a wrongly performed read would overwrite will do.
    std::int32_t dest = 12345;
    EXPECT_FALSE(GetRecordFieldData(3, defs, &dest, record.data()));
    EXPECT_EQ(dest, 12345) << "a NULL column leaves the destination alone";
    // With no destination the call serves as a plain null test, and the checks below use it that
    // way.
    EXPECT_FALSE(GetRecordFieldData(3, defs, nullptr, record.data()));

    // The dataset hands over buffers of the slot's size.
    const char one[40] = "x";
    const char empty[40] = "";
    const char16_t wideEmpty[8] = u"";
    // The text "x" goes in first to make the column non-NULL. The record starts with NULL columns,
    // so without that step the check after the empty text would hold even if the second write did
    // nothing.
    for (std::int32_t column : {0, 2}) {
        SetRecordFieldData(column, defs, one, record.data());
        EXPECT_TRUE(GetRecordFieldData(column, defs, nullptr, record.data()));
        SetRecordFieldData(column, defs, empty, record.data());
        EXPECT_FALSE(GetRecordFieldData(column, defs, nullptr, record.data())) << column;
    }
    // The WIDECHAR column takes the same two steps on its own, because its source holds 16-bit
    // characters.
    const char16_t wideOne[8] = u"ab";
    SetRecordFieldData(1, defs, wideOne, record.data());
    EXPECT_TRUE(GetRecordFieldData(1, defs, nullptr, record.data()));
    SetRecordFieldData(1, defs, wideEmpty, record.data());
    EXPECT_FALSE(GetRecordFieldData(1, defs, nullptr, record.data()));
    const std::int32_t seven = 7;
    // Stores a value first, so that the NULL found afterwards must come from the nil source.
    SetRecordFieldData(3, defs, &seven, record.data());
    SetRecordFieldData(3, defs, nullptr, record.data());
    EXPECT_FALSE(GetRecordFieldData(3, defs, nullptr, record.data())) << "nil source: NULL";

    // A BLOB column answers the null test only.
    SetRecordFieldNull(record.data(), 4, false);
    // Ten bytes, the width of a BLOB slot in memory. The call returns true because the flag was
    // cleared, yet it copies nothing, so a caller must not take true as proof that dest was
    // filled.
    std::vector<std::uint8_t> untouched(10, 0xEE);
    EXPECT_TRUE(GetRecordFieldData(4, defs, untouched.data(), record.data()));
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(10, 0xEE));

    // The five columns have indexes 0 to 4, so 5 is the first one past the end. Reading and
    // writing report a bad index with different codes, 10000 and 10004. The nil record is tried
    // with the valid column 0, so that the index check cannot answer in its place.
    EXPECT_ENGINE_ERROR(10000, GetRecordFieldData(5, defs, &dest, record.data()));
    EXPECT_ENGINE_ERROR(10000, GetRecordFieldData(-1, defs, &dest, record.data()));
    EXPECT_ENGINE_ERROR(10003, GetRecordFieldData(0, defs, &dest, nullptr));
    EXPECT_ENGINE_ERROR(10004, SetRecordFieldData(5, defs, &seven, record.data()));
}

TEST(RecordBuffer, BuffersEqualComparesBytesAndRefusesNil) {
    const std::uint8_t a[] = {1, 2, 3}, b[] = {1, 2, 4};
    // The arrays differ only in their third byte, so the length decides: two bytes are equal,
    // three are not, and zero bytes are equal whatever the arrays hold.
    EXPECT_TRUE(BuffersEqual(a, b, 2));
    EXPECT_FALSE(BuffersEqual(a, b, 3));
    EXPECT_TRUE(BuffersEqual(a, b, 0));
    // Each side has its own code, which tells the caller which buffer was nil: 10122 for the
    // first, 10123 for the second.
    EXPECT_ENGINE_ERROR(10122, BuffersEqual(nullptr, b, 1));
    EXPECT_ENGINE_ERROR(10123, BuffersEqual(a, nullptr, 1));
}

}  // namespace
}  // namespace orlo::engine::testing
