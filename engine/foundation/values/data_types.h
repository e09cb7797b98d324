// The engine's type codes and the constant catalogue that binds SQL type names
// to advanced field types, base data types and dataset field types. Base types
// fix the bytes of a value (text ends with its terminator; EXTENDED is the
// 10-byte x87 format; DATE, TIME, DATETIME hold the stored integers of
// date_time.h). Lookups always take the first catalogue row that matches.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace orlo::engine {

// Base data types (BaseDataType); 0 means no type.
enum : std::uint8_t {
    dtUnknown = 0,
    dtChar = 1,
    dtWideChar = 2,
    dtString = 3,
    dtWideString = 4,
    dtShortInt = 5,
    dtSmallInt = 6,
    dtInteger = 7,
    dtLargeInt = 8,
    dtByte = 9,
    dtWord = 10,
    dtCardinal = 11,
    dtSingle = 12,
    dtFloat = 13,
    dtExtended = 14,
    dtDate = 15,
    dtTime = 16,
    dtDateTime = 17,
    dtBlob = 18,
    dtMemo = 19,
    dtWideMemo = 20,
    dtLogical = 21,
    dtCurrency = 22,
    dtBytes = 23,
    dtVarBytes = 24,
};
constexpr std::uint8_t kLastBaseDataType = dtVarBytes;

// Advanced field types (AdvancedFieldType), what columns are declared with.
enum : std::uint8_t {
    aftUnknown = 0,
    aftChar = 1,
    aftString = 2,
    aftWideChar = 3,
    aftWideString = 4,
    aftShortInt = 5,
    aftSmallInt = 6,
    aftInteger = 7,
    aftLargeInt = 8,
    aftByte = 9,
    aftWord = 10,
    aftCardinal = 11,
    aftAutoInc = 12,
    aftAutoIncShortInt = 13,
    aftAutoIncSmallInt = 14,
    aftAutoIncInteger = 15,
    aftAutoIncLargeInt = 16,
    aftAutoIncByte = 17,
    aftAutoIncWord = 18,
    aftAutoIncCardinal = 19,
    aftSingle = 20,
    aftFloat = 21,
    aftExtended = 22,
    aftLogical = 23,
    aftCurrency = 24,
    aftDate = 25,
    aftTime = 26,
    aftDateTime = 27,
    aftTimeStamp = 28,
    aftBytes = 29,
    aftVarBytes = 30,
    aftBlob = 31,
    aftGraphic = 32,
    aftMemo = 33,
    aftFormattedMemo = 34,
    aftWideMemo = 35,
    aftGuid = 36,
};

// The dataset framework's field types, in its order.
enum TFieldType : std::uint8_t {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
    ftTimeStamp,
    ftFMTBcd,
};

struct TSQLFieldType {
    std::string_view Name;
    std::uint8_t AdvancedType;
    std::uint8_t BaseType;
    TFieldType FieldType;
};

// The 62 catalogue rows in their order.
extern const std::array<TSQLFieldType, 62> SQLFieldTypes;

std::uint8_t AdvancedTypeToBaseType(std::uint8_t advancedType);
std::uint8_t BaseTypeToAdvancedType(std::uint8_t baseType);
// Raises 30289 for a field type without a row.
std::uint8_t FieldTypeToAdvancedType(TFieldType fieldType);
TFieldType AdvancedTypeToFieldType(std::uint8_t advancedType);
// "Unknown" for a code without a row.
std::string_view AdvancedTypeToName(std::uint8_t advancedType);
std::string_view BaseTypeToName(std::uint8_t baseType);

constexpr bool IsStringBaseType(std::uint8_t t) {
    return t >= dtChar && t <= dtWideString;
}
constexpr bool IsWideStringBaseType(std::uint8_t t) {
    return t == dtWideChar || t == dtWideString;
}
constexpr bool IsVarStringBaseType(std::uint8_t t) {
    return t == dtString || t == dtWideString;
}
constexpr bool IsIntegerBaseType(std::uint8_t t) {
    return t >= dtShortInt && t <= dtCardinal;
}
constexpr bool IsNumericBaseType(std::uint8_t t) {
    return (t >= dtShortInt && t <= dtExtended) || t == dtCurrency;
}
constexpr bool IsDateTimeBaseType(std::uint8_t t) {
    return t >= dtDate && t <= dtDateTime;
}
constexpr bool IsBlobBaseType(std::uint8_t t) {
    return t >= dtBlob && t <= dtWideMemo;
}
// The types whose values have one size: numbers, dates and times, LOGICAL, CURRENCY.
constexpr bool IsFixedSizeBaseType(std::uint8_t t) {
    return (t >= dtShortInt && t <= dtDateTime) || t == dtLogical || t == dtCurrency;
}

constexpr bool IsStringAdvancedType(std::uint8_t t) {
    return (t >= aftChar && t <= aftWideString) || t == aftGuid;
}
constexpr bool IsBytesAdvancedType(std::uint8_t t) {
    return t == aftBytes || t == aftVarBytes;
}
constexpr bool IsAutoincAdvancedType(std::uint8_t t) {
    return t >= aftAutoInc && t <= aftAutoIncCardinal;
}
constexpr bool IsBlobAdvancedType(std::uint8_t t) {
    return t >= aftBlob && t <= aftWideMemo;
}
bool IsNumericAdvancedType(std::uint8_t t);
bool IsDateTimeAdvancedType(std::uint8_t t);
// The types declared with a size (not GUID).
constexpr bool AdvancedTypeHasSize(std::uint8_t t) {
    return (t >= aftChar && t <= aftWideString) || t == aftBytes || t == aftVarBytes;
}
// The types a CAST may target and a set operation may pair.
constexpr bool IsConvertibleAdvancedType(std::uint8_t t) {
    return (t >= aftChar && t <= aftTimeStamp) || (t >= aftMemo && t <= aftWideMemo);
}

// Bytes of a value of a fixed-size base type; 0 for the texts, the byte strings and
// unknown codes.
constexpr std::int32_t FixedBaseTypeSize(std::uint8_t t) {
    switch (t) {
        case dtShortInt:
        case dtByte:
            return 1;
        case dtSmallInt:
        case dtWord:
        case dtLogical:
            return 2;
        case dtInteger:
        case dtCardinal:
        case dtSingle:
        case dtDate:
        case dtTime:
            return 4;
        case dtLargeInt:
        case dtFloat:
        case dtDateTime:
        case dtCurrency:
            return 8;
        case dtExtended:
        case dtBlob:
        case dtMemo:
        case dtWideMemo:
            return 10;
        default:
            return 0;
    }
}

// Bytes of a value slot of a column of `size` (characters or bytes). Raises 30050
// for a code outside 1 to 24 and std::overflow_error when the size overflows.
std::int32_t GetDataTypeSize(std::uint8_t baseType, std::int32_t size);

// A new memory-manager block holding a copy of a typed value; `size` receives its
// byte count. For text types `source` is the zero-ended text itself, for the others
// the value's bytes. The caller releases the block.
void* CopyTypedValue(std::uint8_t baseType, const void* source, std::int32_t& size);

// EXTENDED values: the 10 bytes of the x87 format, read and written without
// touching the 6 padding bytes a long double carries in memory.
constexpr std::int32_t kExtendedSize = 10;
long double LoadExtended(const void* bytes);
void StoreExtended(void* bytes, long double value);

// The other fixed-size values (integers, SINGLE, FLOAT, DATE, TIME, each half of DATETIME,
// LOGICAL, CURRENCY) as value slots hold them: the machine's byte order, at any alignment.
template <typename T>
T LoadValue(const void* bytes) {
    static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, long double>);
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

template <typename T>
void StoreValue(void* bytes, T value) {
    static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, long double>);
    std::memcpy(bytes, &value, sizeof(T));
}

}  // namespace orlo::engine
