/*
 * Answers questions about type codes from one constant table of rows, and sizes and copies values
 * by their base type. Three index arrays, computed at compile time, lead from an advanced, base or
 * field code to its first row, so a conversion is an array read through Row plus a choice of what
 * a code without a row gives. GetDataTypeSize turns a base type and a length into bytes, and
 * CopyTypedValue relies on it to size the block it fills.
 */
#include "engine/foundation/values/data_types.h"

#include <climits>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/memory_manager.h"

namespace orlo::engine {

namespace {

// Row order decides the lookups: GUID shares base type 1 with CHAR but stands last, so base type 1
// leads to CHAR. A second row with the same name and codes, such as FLOAT with ftBCD, serves the
// field type lookup: ftBCD finds advanced type 21, while 21 leads back to ftFloat.
constexpr std::array<TSQLFieldType, 62> kCatalogue{{
    {"CHAR", 1, 1, ftFixedChar},
    {"FIXEDCHAR", 1, 1, ftFixedChar},
    {"STRING", 2, 3, ftString},
    {"VARCHAR", 2, 3, ftString},
    {"VARCHAR2", 2, 3, ftString},
    {"WIDECHAR", 3, 2, ftWideString},
    {"FIXEDWIDECHAR", 3, 2, ftWideString},
    {"WIDESTRING", 4, 4, ftWideString},
    {"WIDEVARCHAR", 4, 4, ftWideString},
    {"SMALLINT", 6, 6, ftSmallint},
    {"SIGNEDINT16", 6, 6, ftSmallint},
    {"SHORTINT", 5, 5, ftSmallint},
    {"SIGNEDINT8", 5, 5, ftSmallint},
    {"INTEGER", 7, 7, ftInteger},
    {"SIGNEDINT32", 7, 7, ftInteger},
    {"LARGEINT", 8, 8, ftLargeint},
    {"INT64", 8, 8, ftLargeint},
    {"SIGNEDINT64", 8, 8, ftLargeint},
    {"WORD", 10, 10, ftWord},
    {"UNSIGNEDINT16", 10, 10, ftWord},
    {"BYTE", 9, 9, ftWord},
    {"UNSIGNEDINT8", 9, 9, ftWord},
    {"CARDINAL", 11, 11, ftLargeint},
    {"UNSIGNEDINT32", 11, 11, ftLargeint},
    {"AUTOINC", 12, 7, ftAutoInc},
    {"AUTOINCSHORTINT", 13, 5, ftAutoInc},
    {"AUTOINCSMALLINT", 14, 6, ftAutoInc},
    {"AUTOINCINTEGER", 15, 7, ftAutoInc},
    {"AUTOINCLARGEINT", 16, 8, ftLargeint},
    {"AUTOINCBYTE", 17, 9, ftAutoInc},
    {"AUTOINCWORD", 18, 10, ftAutoInc},
    {"AUTOINCCARDINAL", 19, 11, ftAutoInc},
    {"FLOAT", 21, 13, ftFloat},
    {"FLOAT", 21, 13, ftBCD},
    {"SINGLE", 20, 12, ftFloat},
    {"DOUBLE", 21, 13, ftFloat},
    {"EXTENDED", 22, 14, ftFloat},
    {"LOGICAL", 23, 21, ftBoolean},
    {"BOOLEAN", 23, 21, ftBoolean},
    {"BOOL", 23, 21, ftBoolean},
    {"BIT", 23, 21, ftBoolean},
    {"CURRENCY", 24, 22, ftCurrency},
    {"MONEY", 24, 22, ftCurrency},
    {"DATE", 25, 15, ftDate},
    {"TIME", 26, 16, ftTime},
    {"DATETIME", 27, 17, ftDateTime},
    {"TIMESTAMP", 28, 17, ftTimeStamp},
    {"BYTES", 29, 23, ftBytes},
    {"VARBYTES", 30, 24, ftVarBytes},
    {"BLOB", 31, 18, ftBlob},
    {"BLOB", 31, 18, ftParadoxOle},
    {"BLOB", 31, 18, ftTypedBinary},
    {"BLOB", 31, 18, ftDBaseOle},
    {"BLOB", 31, 18, ftOraBlob},
    {"BLOB", 31, 18, ftOraClob},
    {"GRAPHIC", 32, 18, ftGraphic},
    {"MEMO", 33, 19, ftMemo},
    {"CLOB", 33, 19, ftMemo},
    {"FORMATTEDMEMO", 34, 19, ftFmtMemo},
    {"WIDEMEMO", 35, 20, ftBlob},
    {"WIDECLOB", 35, 20, ftMemo},
    {"GUID", 36, 1, ftGuid},
}};

constexpr int kNoRow = -1;

// For every code 0 to 255: the index of the first row whose field `key` equals it.
template <typename Key>
constexpr std::array<int, 256> FirstRows(Key key) {
    std::array<int, 256> rows{};
    // Zero is the index of the CHAR row, so without this fill a code that has no row would pass
    // for CHAR.
    rows.fill(kNoRow);
    // Going from the last row to the first leaves the lowest index in place. Rows 35, 33 and 32
    // carry advanced type 21; 32 is written last and stays.
    for (int i = static_cast<int>(kCatalogue.size()) - 1; i >= 0; --i) {
        rows[key(kCatalogue[static_cast<std::size_t>(i)])] = i;
    }
    return rows;
}

constexpr auto kByAdvanced = FirstRows([](const TSQLFieldType& r) { return r.AdvancedType; });
constexpr auto kByBase = FirstRows([](const TSQLFieldType& r) { return r.BaseType; });
constexpr auto kByField =
    FirstRows([](const TSQLFieldType& r) { return static_cast<std::uint8_t>(r.FieldType); });

// A uint8_t cannot pass the end of the 256 entries, so the code needs no range check. Null means
// no row.
const TSQLFieldType* Row(const std::array<int, 256>& index, std::uint8_t code) {
    int row = index[code];
    return row == kNoRow ? nullptr : &kCatalogue[static_cast<std::size_t>(row)];
}

constexpr std::string_view kUnknownName = "Unknown";

}  // namespace

const std::array<TSQLFieldType, 62> SQLFieldTypes = kCatalogue;

std::uint8_t AdvancedTypeToBaseType(std::uint8_t advancedType) {
    const TSQLFieldType* row = Row(kByAdvanced, advancedType);
    return row ? row->BaseType : std::uint8_t{dtUnknown};
}

// Not an exact inverse of AdvancedTypeToBaseType: TIMESTAMP (28) has base type 17, which comes
// back as DATETIME (27).
std::uint8_t BaseTypeToAdvancedType(std::uint8_t baseType) {
    const TSQLFieldType* row = Row(kByBase, baseType);
    return row ? row->AdvancedType : std::uint8_t{aftUnknown};
}

std::uint8_t FieldTypeToAdvancedType(TFieldType fieldType) {
    const TSQLFieldType* row = Row(kByField, fieldType);
    // ftUnknown has no row either, so it raises here too instead of giving aftUnknown.
    if (row == nullptr) {
        throw EZEMException::CreateFmt(30289, "Unknown DataType: '%s'",
                                       std::to_string(static_cast<int>(fieldType)));
    }
    return row->AdvancedType;
}

TFieldType AdvancedTypeToFieldType(std::uint8_t advancedType) {
    const TSQLFieldType* row = Row(kByAdvanced, advancedType);
    return row ? row->FieldType : ftUnknown;
}

std::string_view AdvancedTypeToName(std::uint8_t advancedType) {
    const TSQLFieldType* row = Row(kByAdvanced, advancedType);
    return row ? row->Name : kUnknownName;
}

std::string_view BaseTypeToName(std::uint8_t baseType) {
    const TSQLFieldType* row = Row(kByBase, baseType);
    return row ? row->Name : kUnknownName;
}

// Going through the base type makes the auto-increment types numeric: 15 has base type 7. A code
// without a row becomes dtUnknown and gives false.
bool IsNumericAdvancedType(std::uint8_t t) {
    return IsNumericBaseType(AdvancedTypeToBaseType(t));
}

bool IsDateTimeAdvancedType(std::uint8_t t) {
    return IsDateTimeBaseType(AdvancedTypeToBaseType(t));
}

std::int32_t GetDataTypeSize(std::uint8_t baseType, std::int32_t size) {
    // Zero means the size depends on the length; for the other types the size argument is ignored.
    if (const std::int32_t fixed = FixedBaseTypeSize(baseType)) return fixed;
    std::int32_t result = 0;
    bool overflow = false;
    switch (baseType) {
        case dtChar:
        case dtString:
        case dtBytes:
        case dtVarBytes:
            overflow = __builtin_add_overflow(size, 1, &result);
            break;
        case dtWideChar:
        case dtWideString:
            // The terminator is added before doubling, so 10 characters take 22 bytes. The ||
            // skips the multiplication once the addition has overflowed.
            overflow = __builtin_add_overflow(size, 1, &result) ||
                       __builtin_mul_overflow(result, 2, &result);
            break;
        default:
            throw EZEMException::CreateFmt(30050, "Unknown DataType: '%s'",
                                           std::string(BaseTypeToName(baseType)));
    }
    if (overflow) throw std::overflow_error("Integer overflow");
    return result;
}

void* CopyTypedValue(std::uint8_t baseType, const void* source, std::int32_t& size) {
    std::size_t length = 0;
    if (baseType == dtChar || baseType == dtString) {
        length = std::strlen(static_cast<const char*>(source));
    } else if (IsWideStringBaseType(baseType)) {
        length = std::char_traits<char16_t>::length(static_cast<const char16_t*>(source));
    }
    // Must come before the cast below, which would otherwise cut a longer length down to 32 bits.
    if (length > static_cast<std::size_t>(INT32_MAX)) throw std::overflow_error("Integer overflow");
    // The size includes the terminator, so the copy below brings it along: a wide text of 2 units
    // gives 6 bytes. For fixed-size types length is still 0 and has no effect.
    size = GetDataTypeSize(baseType, static_cast<std::int32_t>(length));
    TZEMMemoryBlock block(size);
    std::memcpy(block.get(), source, static_cast<std::size_t>(size));
    return block.release();
}

// LoadExtended and StoreExtended copy the first 10 bytes of a long double, which hold the whole
// value only in this format.
static_assert(std::numeric_limits<long double>::digits == 64,
              "EXTENDED needs the x87 80-bit long double");

long double LoadExtended(const void* bytes) {
    long double value = 0;
    std::memcpy(&value, bytes, kExtendedSize);
    return value;
}

void StoreExtended(void* bytes, long double value) {
    // Copying sizeof(long double) instead would write past the 10-byte slot into whatever follows
    // it.
    std::memcpy(bytes, &value, kExtendedSize);
}

}  // namespace orlo::engine
