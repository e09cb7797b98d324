/*
 * Orders two engine values in three stages: nulls decide first, then both operands are brought to
 * one base type, then a comparer for that type gives a code. CompareValues and
 * CompareValuesInUserLocale share one inlined body and differ only in the callable that supplies
 * the collation, which runs when the comparison reaches a text type. The common type comes from a
 * fixed table indexed by the base types, and GetResultAdvancedType relies on the same lookup.
 * CompareValuesSign folds the codes into a sign, while the case functions at the end stand apart
 * and map UTF-16 text in place.
 */
#include "engine/foundation/values/value_comparison.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <cstring>
#include <string>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/value_conversion.h"

namespace orlo::engine {

namespace {

// The common type for arithmetic; rows are the first operand's base type.
constexpr std::uint8_t kCommonType[25][25] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // 0
    {0, 1, 2, 3, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 2, 1, 1, 0, 0},  // 1 CHAR
    {0, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 2, 2, 2, 2, 0, 0},  // 2 WIDECHAR
    {0, 3, 2, 3, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0, 3, 4, 3, 3, 0, 0},  // 3 STRING
    {0, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 4, 4, 4, 4, 0, 0},  // 4 WIDESTRING
    {0,  1,  2,  3,  4,  5, 6, 7, 8, 6,  10, 11, 12,
     13, 14, 15, 16, 17, 0, 0, 0, 5, 22, 0,  0},  // 5 SHORTINT
    {0,  1,  2,  3,  4,  6, 6, 7, 8, 6,  10, 11, 12,
     13, 14, 15, 16, 17, 0, 0, 0, 6, 22, 0,  0},  // 6 SMALLINT
    {0,  1,  2,  3,  4,  7, 7, 7, 8, 7,  7, 8, 12,
     13, 14, 15, 16, 17, 0, 0, 0, 7, 22, 0, 0},  // 7 INTEGER
    {0,  1,  2,  3,  4,  8, 8, 8, 8, 8,  8, 8, 12,
     13, 14, 15, 16, 17, 0, 0, 0, 8, 22, 0, 0},  // 8 LARGEINT
    {0, 1, 2, 3, 4, 6, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 9, 22, 0, 0},  // 9 BYTE
    {0,  1,  2,  3,  4,  7, 7, 7, 8,  10, 10, 11, 12,
     13, 14, 15, 16, 17, 0, 0, 0, 10, 22, 0,  0},  // 10 WORD
    {0,  1,  2,  3,  4,  8, 8, 8, 8,  11, 11, 11, 12,
     13, 14, 15, 16, 17, 0, 0, 0, 11, 22, 0,  0},  // 11 CARDINAL
    {0,  1,  2,  3,  4,  12, 12, 12, 12, 12, 12, 12, 12,
     13, 14, 15, 16, 17, 0,  0,  0,  12, 22, 0,  0},  // 12 SINGLE
    {0,  1,  2,  3,  4,  13, 13, 13, 13, 13, 13, 13, 13,
     13, 14, 15, 16, 17, 0,  0,  0,  13, 22, 0,  0},  // 13 FLOAT
    {0,  1,  2,  3,  4,  14, 14, 14, 14, 14, 14, 14, 14,
     14, 14, 15, 16, 17, 0,  0,  0,  14, 22, 0,  0},  // 14 EXTENDED
    {0,  1,  2,  3,  4,  15, 15, 15, 15, 15, 15, 15, 15,
     15, 15, 15, 17, 17, 0,  0,  0,  0,  0,  0,  0},  // 15 DATE
    {0,  1,  2,  3,  4,  16, 16, 16, 16, 16, 16, 16, 16,
     16, 16, 17, 16, 17, 0,  0,  0,  0,  0,  0,  0},  // 16 TIME
    {0,  1,  2,  3,  4,  17, 17, 17, 17, 17, 17, 17, 17,
     17, 17, 17, 17, 17, 0,  0,  0,  0,  0,  0,  0},                              // 17 DATETIME
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // 18 BLOB
    {0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0},  // 19 MEMO
    {0, 2, 2, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0},  // 20 WIDEMEMO
    {0,  1,  2, 3, 4, 5, 6, 7, 8,  9, 10, 11, 12,
     13, 14, 0, 0, 0, 0, 0, 0, 21, 0, 0,  0},  // 21 LOGICAL
    {0,  1,  2, 3, 4, 22, 22, 22, 22, 22, 22, 22, 12,
     13, 14, 0, 0, 0, 0,  0,  0,  0,  22, 0,  0},                                 // 22 CURRENCY
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // 23 BYTES
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // 24 VARBYTES
};

// Needs only operator<, so two values of which neither is below the other come out as cmpEqual;
// with floating types that includes every comparison against a NaN.
template <typename T>
std::uint8_t Order(T a, T b) {
    return a < b ? cmpLess : b < a ? cmpGreater : cmpEqual;
}

// Tests the sign and not the value, because strcmp and memcmp promise only a negative, zero or
// positive int, not -1 or 1.
std::uint8_t FromSign(int sign) {
    return sign < 0 ? cmpLess : sign > 0 ? cmpGreater : cmpEqual;
}

// Characters of a zero-ended text, never counting past `maxUnits` when that is known.
template <typename Char>
std::int32_t TextLength(const Char* text, std::int32_t maxUnits, std::int32_t partialLength) {
    // A negative count means no limit, and the smaller of the two limits wins: maxUnits 10 with
    // partialLength 3 gives 3, while -1 with -1 leaves INT32_MAX, which then means that only the
    // zero ends the text.
    std::int32_t limit = maxUnits >= 0 ? maxUnits : INT32_MAX;
    if (partialLength >= 0 && partialLength < limit) limit = partialLength;
    // Single-byte texts are measured by the C library, with the same result as the loop below.
    // strnlen is needed once a limit is known, since such a text may have no ending zero.
    if constexpr (sizeof(Char) == 1) {
        if (ValueComparison::SameTypeInPlaceAllowed) {
            return static_cast<std::int32_t>(limit == INT32_MAX
                                                 ? std::strlen(text)
                                                 : strnlen(text, static_cast<std::size_t>(limit)));
        }
    }
    // The limit is tested before the unit is read, so the unit just past a known size is never
    // touched.
    std::int32_t length = 0;
    while (length < limit && text[length] != 0) ++length;
    return length;
}

// With both sizes known a zero is an ordinary byte; one unknown size is enough to switch to the
// rule of the first zero, and then both operands must have one.
std::uint8_t CompareBytes(const void* a, std::int32_t sizeA, const void* b, std::int32_t sizeB) {
    if (sizeA < 0 || sizeB < 0) {
        // Without sizes the bytes end at their first zero.
        return FromSign(std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)));
    }
    // The shared prefix decides first and the lengths only break a tie: bytes 1, 2 are less than
    // 1, 2, 0, but 1, 3 is greater than 1, 2, 0.
    int sign = std::memcmp(a, b, static_cast<std::size_t>(std::min(sizeA, sizeB)));
    return sign != 0 ? FromSign(sign) : Order(sizeA, sizeB);
}

}  // namespace

// Both pointers must hold values already in the given type, as nothing is converted here. Signed
// and unsigned types need separate cases, because the same bytes order differently: the byte 0xFF
// is -1 as SHORTINT but 255 as BYTE.
std::uint8_t CompareFixedSize(const void* a, const void* b, std::uint8_t type) {
    switch (type) {
        case dtShortInt:
            return Order(LoadValue<std::int8_t>(a), LoadValue<std::int8_t>(b));
        case dtSmallInt:
            return Order(LoadValue<std::int16_t>(a), LoadValue<std::int16_t>(b));
        case dtInteger:
        case dtDate:
        case dtTime:
            return Order(LoadValue<std::int32_t>(a), LoadValue<std::int32_t>(b));
        case dtLargeInt:
            return Order(LoadValue<std::int64_t>(a), LoadValue<std::int64_t>(b));
        case dtByte:
            return Order(LoadValue<std::uint8_t>(a), LoadValue<std::uint8_t>(b));
        case dtWord:
            return Order(LoadValue<std::uint16_t>(a), LoadValue<std::uint16_t>(b));
        case dtCardinal:
            return Order(LoadValue<std::uint32_t>(a), LoadValue<std::uint32_t>(b));
        case dtSingle:
            return Order(LoadValue<float>(a), LoadValue<float>(b));
        case dtFloat:
        case dtCurrency:
            return Order(LoadValue<double>(a), LoadValue<double>(b));
        case dtExtended:
            return Order(LoadExtended(a), LoadExtended(b));
        case dtDateTime: {
            // The date is in the first four bytes and the time in the next four. The time counts
            // only when the dates are equal, so a late hour never outweighs an earlier day.
            std::uint8_t dates = Order(LoadValue<std::int32_t>(a), LoadValue<std::int32_t>(b));
            if (dates != cmpEqual) return dates;
            auto* x = static_cast<const unsigned char*>(a);
            auto* y = static_cast<const unsigned char*>(b);
            return Order(LoadValue<std::int32_t>(x + 4), LoadValue<std::int32_t>(y + 4));
        }
        case dtLogical:
            // Any non-zero value is true, so stored 1 and -1 are equal, and false sorts before
            // true.
            return Order(LoadValue<std::int16_t>(a) != 0, LoadValue<std::int16_t>(b) != 0);
        default:
            // Two operands of the same type skip the table of common types, so a type without an
            // order, such as two BLOBs, is rejected only here.
            throw EZEMException::CreateFmt(30047, "Unknown DataType: '%s'",
                                           std::string(BaseTypeToName(type)));
    }
}

namespace {

// locale() gives the collation; only texts call it.
template <typename LocaleOf>
std::uint8_t CompareTyped(const void* a, const void* b, std::uint8_t type, std::int32_t sizeA,
                          std::int32_t sizeB, std::int32_t partialLength, bool caseInsensitive,
                          LocaleOf locale) {
    switch (type) {
        case dtChar:
        case dtString:
            return FromSign(CompareAnsiTexts(static_cast<const char*>(a), sizeA,
                                             static_cast<const char*>(b), sizeB, partialLength,
                                             caseInsensitive, locale()));
        case dtWideChar:
        case dtWideString: {
            auto* x = static_cast<const char16_t*>(a);
            auto* y = static_cast<const char16_t*>(b);
            // Sizes arrive in bytes and are halved into UTF-16 units, with -1 passed through as
            // unknown; partialLength already counts units and is not halved. A size of 10 with
            // partialLength 3 compares at most 3 units.
            return FromSign(locale().CompareWide(
                x, TextLength(x, sizeA >= 0 ? sizeA / 2 : -1, partialLength), y,
                TextLength(y, sizeB >= 0 ? sizeB / 2 : -1, partialLength), caseInsensitive));
        }
        case dtBytes:
            return CompareBytes(a, sizeA, b, sizeB);
        default:
            return CompareFixedSize(a, b, type);
    }
}

// Works on whole code points, so a surrogate pair is mapped as one character. An unpaired
// surrogate has no case mapping and stays as it is.
template <typename Map>
std::u16string MapCase(std::u16string_view text, Map map) {
    std::u16string result(text);
    const auto length = static_cast<std::int32_t>(result.size());
    for (std::int32_t i = 0; i < length;) {
        std::int32_t start = i;
        UChar32 c;
        U16_NEXT(result.data(), i, length, c);
        UChar32 mapped = map(c);
        // Writing in place is possible only when the mapped code point takes as many units as the
        // original, i having already moved past it. This check is what makes the unchecked append
        // below stay within the character's own units.
        if (mapped != c && U16_LENGTH(mapped) == i - start) {
            std::int32_t at = start;
            U16_APPEND_UNSAFE(result.data(), at, mapped);
        }
    }
    return result;
}

}  // namespace

// Both texts are cut before the collation sees them, so with partialLength 3 "abcd" and "abcx" are
// both handed over as "abc". For these texts the limit counts bytes.
int CompareAnsiTexts(const char* a, std::int32_t sizeA, const char* b, std::int32_t sizeB,
                     std::int32_t partialLength, bool caseInsensitive, const Collation& locale) {
    return locale.CompareAnsi(a, TextLength(a, sizeA, partialLength), b,
                              TextLength(b, sizeB, partialLength), caseInsensitive);
}

std::uint8_t GetResultDataType(std::uint8_t type1, std::uint8_t type2, bool forComparison) {
    // Keeps both indexes within the table; a type code beyond the last base type counts as
    // incompatible.
    if (type1 > kLastBaseDataType || type2 > kLastBaseDataType) return dtUnknown;
    if (forComparison) {
        // These two checks must come before the lookup, because in the table the text wins: STRING
        // with DATE gives STRING there, but DATE for a comparison, so that dates are ordered as
        // dates and not as their texts.
        if (IsStringBaseType(type1) && IsDateTimeBaseType(type2)) return type2;
        if (IsDateTimeBaseType(type1) && IsStringBaseType(type2)) return type1;
    }
    // The operands must be passed in their own order: SMALLINT with WORD gives WORD, but WORD with
    // SMALLINT gives INTEGER.
    return kCommonType[type1][type2];
}

std::uint8_t GetResultAdvancedType(std::uint8_t type1, std::uint8_t type2, bool forComparison) {
    std::uint8_t base1 = AdvancedTypeToBaseType(type1), base2 = AdvancedTypeToBaseType(type2);
    std::uint8_t result = GetResultDataType(base1, base2, forComparison);
    // Returning the operand's own type keeps its advanced kind, which a trip through the base type
    // could lose. When both operands share the resulting base type, the first one's advanced type
    // wins.
    if (result == base1) return type1;
    if (result == base2) return type2;
    return BaseTypeToAdvancedType(result);
}

namespace {

// CompareValues with the collation given by locale(), called only when texts are compared.
// Inlined into both of its callers, so that neither merely passes its ten arguments on.
template <typename LocaleOf>
__attribute__((always_inline)) inline std::uint8_t CompareValuesIn(
    const void* value1, const void* value2, std::uint8_t type1, std::uint8_t type2, bool isNull1,
    bool isNull2, std::int32_t partialLength, bool caseInsensitive, LocaleOf locale,
    std::int32_t size1, std::int32_t size2) {
    // Nulls are settled before types and pointers are looked at, so a null operand may come with a
    // null pointer, and even incompatible types raise nothing when one side is null.
    if (isNull1 || isNull2) {
        return isNull1 && isNull2 ? cmpBothNull : isNull1 ? cmpFirstNull : cmpSecondNull;
    }
    // Operands of one type need no conversion holders.
    if (type1 == type2 && type1 != dtMemo && type1 != dtWideMemo && value1 != nullptr &&
        value2 != nullptr && ValueComparison::SameTypeInPlaceAllowed) {
        return CompareTyped(value1, value2, type1, size1, size2, partialLength, caseInsensitive,
                            locale);
    }
    std::uint8_t common = type1;
    // Memos go through the table even when both types are the same, since they are compared as
    // texts: two MEMOs give CHAR and two WIDEMEMOs give WIDECHAR, so both operands are converted
    // below.
    if (type1 != type2 || type1 == dtMemo || type1 == dtWideMemo) {
        common = GetResultDataType(type1, type2, true);
        if (common == dtUnknown) {
            throw EZEMException::CreateFmt(
                30044, "Cannot compare Incompatible DataTypes: '%s' and '%s'",
                std::string(BaseTypeToName(type1)), std::string(BaseTypeToName(type2)));
        }
    }
    // Checked after the types, so incompatible types are reported as 30044 even if a pointer is
    // missing. Operands of the same type with a missing pointer fail the in-place condition above
    // and also end up here.
    if (value1 == nullptr || value2 == nullptr) throw EZEMException(30140, "Value is Null");
    // Operands of another type are converted into the common one on the stack.
    TZEMConvertedValue converted1, converted2;
    // Only an operand that is not yet in the common type is converted: INTEGER with FLOAT gives
    // FLOAT, so just the first changes. Pointer and size are replaced together, because the old
    // size describes the old bytes. The holders are declared outside these blocks because the
    // pointers refer to them until the comparison returns.
    if (type1 != common) {
        ConvertInto(value1, size1, type1, common, converted1);
        value1 = converted1.Data();
        size1 = converted1.Size();
    }
    if (type2 != common) {
        ConvertInto(value2, size2, type2, common, converted2);
        value2 = converted2.Data();
        size2 = converted2.Size();
    }
    return CompareTyped(value1, value2, common, size1, size2, partialLength, caseInsensitive,
                        locale);
}

}  // namespace

std::uint8_t CompareValues(const void* value1, const void* value2, std::uint8_t type1,
                           std::uint8_t type2, bool isNull1, bool isNull2,
                           std::int32_t partialLength, bool caseInsensitive,
                           const Collation& locale, std::int32_t size1, std::int32_t size2) {
    // The collation is captured by reference, which is enough because the callable is used only
    // during this call.
    return CompareValuesIn(
        value1, value2, type1, type2, isNull1, isNull2, partialLength, caseInsensitive,
        [&locale]() -> const Collation& { return locale; }, size1, size2);
}

std::uint8_t CompareValuesInUserLocale(const void* value1, const void* value2, std::uint8_t type1,
                                       std::uint8_t type2, bool isNull1, bool isNull2,
                                       std::int32_t partialLength, bool caseInsensitive,
                                       std::int32_t size1, std::int32_t size2) {
    // With the switch off, looked up before the comparison whatever the values.
    const Collation* before =
        ValueComparison::UserLocaleForTextsOnlyAllowed ? nullptr : &Collation::UserDefault();
    return CompareValuesIn(
        value1, value2, type1, type2, isNull1, isNull2, partialLength, caseInsensitive,
        [before]() -> const Collation& {
            // Without an early lookup the user's collation is fetched here, on the first use by a
            // text comparison, so numbers, dates and nulls never reach it.
            return before != nullptr ? *before : Collation::UserDefault();
        },
        size1, size2);
}

std::int32_t CompareValuesSign(const void* value1, const void* value2, std::uint8_t type1,
                               std::uint8_t type2, bool isNull1, bool isNull2,
                               std::int32_t partialLength, bool caseInsensitive,
                               const Collation& locale, std::int32_t size1, std::int32_t size2) {
    // A null first operand counts as less and a null second one as greater; the default branch
    // takes both cmpEqual and cmpBothNull. The codes themselves cannot serve as a sign, since
    // cmpLess is 1 and cmpGreater is 2.
    switch (CompareValues(value1, value2, type1, type2, isNull1, isNull2, partialLength,
                          caseInsensitive, locale, size1, size2)) {
        case cmpLess:
        case cmpFirstNull:
            return -1;
        case cmpGreater:
        case cmpSecondNull:
            return 1;
        default:
            return 0;
    }
}

// A character whose full upper case is longer has no simple mapping and stays: "ß" is not turned
// into "SS".
std::u16string UpperCaseWide(std::u16string_view text) {
    return MapCase(text, u_toupper);
}

// Each character is mapped without regard to its neighbours or the locale, so a capital sigma at
// the end of a word becomes "σ" and not the final form "ς".
std::u16string LowerCaseWide(std::u16string_view text) {
    return MapCase(text, u_tolower);
}

}  // namespace orlo::engine
