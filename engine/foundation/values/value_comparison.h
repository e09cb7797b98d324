// The one comparison of engine values (index keys, constraints, SQL operators)
// and the common base type two operands are brought to before they are compared
// or combined. Text compares by the locale's collation, never byte by byte;
// numbers, dates and times by their stored values. Same-type comparisons of
// fixed-size values neither convert nor allocate.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/text/collation.h"

namespace orlo::engine {

// Result codes of CompareValues.
enum : std::uint8_t {
    cmpEqual = 0,
    cmpLess = 1,
    cmpGreater = 2,
    cmpFirstNull = 3,
    cmpSecondNull = 4,
    cmpBothNull = 5,
};

// A raw compare code with NULL sorted first: a NULL below every value, two NULLs equal.
constexpr std::uint8_t NullsFirstCode(std::uint8_t code) {
    switch (code) {
        case cmpFirstNull:
            return cmpLess;
        case cmpSecondNull:
            return cmpGreater;
        case cmpBothNull:
            return cmpEqual;
        default:
            return code;
    }
}

// The common base type of two operands (0 when they are incompatible). The
// table is not symmetric: the first operand's type matters. For comparison a
// text meeting a DATE, TIME or DATETIME takes the date type.
std::uint8_t GetResultDataType(std::uint8_t type1, std::uint8_t type2, bool forComparison);

// The same for advanced types: the first type when the common base type is its
// base type, else the second when it is the second's, else the first advanced
// type of the common base type.
std::uint8_t GetResultAdvancedType(std::uint8_t type1, std::uint8_t type2, bool forComparison);

// Compares two values in their byte forms (text starts at the pointer).
// partialLength -1 compares whole texts, else that many characters of each
// (clamped to each text's own length). size1 and size2 give the byte counts
// when known (-1 otherwise): text is then never read past them, memos are
// converted with them, and BYTES compare over them byte by byte.
// Raises 30044 for incompatible types, 30140 for a non-null operand without
// bytes, 30047 for a common type that has no order, and conversion errors.
std::uint8_t CompareValues(const void* value1, const void* value2, std::uint8_t type1,
                           std::uint8_t type2, bool isNull1, bool isNull2,
                           std::int32_t partialLength, bool caseInsensitive,
                           const Collation& locale, std::int32_t size1 = -1,
                           std::int32_t size2 = -1);

// CompareValues in the collation of the user's locale, looked up only when texts are compared:
// numbers, dates and bytes need none.
std::uint8_t CompareValuesInUserLocale(const void* value1, const void* value2, std::uint8_t type1,
                                       std::uint8_t type2, bool isNull1, bool isNull2,
                                       std::int32_t partialLength, bool caseInsensitive,
                                       std::int32_t size1 = -1, std::int32_t size2 = -1);

// The compare code of two non-null values of one fixed-size type (numbers, dates, times,
// LOGICAL), as CompareValues gives it; 30047 for any other type.
std::uint8_t CompareFixedSize(const void* a, const void* b, std::uint8_t type);

// -1, 0 or 1 for two non-null single-byte texts as CompareValues orders them: each ends at
// its first zero, at its size when that is known (not -1) and at partialLength characters
// when that is not -1.
int CompareAnsiTexts(const char* a, std::int32_t sizeA, const char* b, std::int32_t sizeB,
                     std::int32_t partialLength, bool caseInsensitive, const Collation& locale);

// Test-only switches of the comparison.
struct ValueComparison {
    // Off: operands of one type pass through the conversion holders and texts are measured
    // character by character, as before.
    static inline bool SameTypeInPlaceAllowed = true;
    // Off: CompareValuesInUserLocale looks up the user's collation before every comparison.
    static inline bool UserLocaleForTextsOnlyAllowed = true;
};

// -1, 0 or 1 with a null before every value and two nulls equal.
std::int32_t CompareValuesSign(const void* value1, const void* value2, std::uint8_t type1,
                               std::uint8_t type2, bool isNull1, bool isNull2,
                               std::int32_t partialLength, bool caseInsensitive,
                               const Collation& locale, std::int32_t size1 = -1,
                               std::int32_t size2 = -1);

// Upper or lower case by the simple (one code point to one) Unicode mappings, so
// the length never changes; a mapping that would change the UTF-16 length is
// not applied.
std::u16string UpperCaseWide(std::u16string_view text);
std::u16string LowerCaseWide(std::u16string_view text);

}  // namespace orlo::engine
