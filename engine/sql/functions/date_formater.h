// TDateFormater: a date format string of TODATE and TOSTRING ("DD MON YYYY HH24:NN"),
// compiled once into element and literal tokens, and the two conversions with it. Texts are
// single-byte in the engine's code page; month and day names are the user's locale's, read
// case-insensitively. Conversion errors (no digits, no name, an impossible date or time)
// raise std::invalid_argument; an AMPM element without AM or PM raises EZEMException 30129.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/values/date_time.h"

namespace orlo::engine {

// Element codes, in the order of the element table; dfLiteral marks a literal text.
enum : std::uint8_t {
    dfYYYY,
    dfYY,
    dfYEAR,
    dfQ,
    dfMONTH,
    dfMON,
    dfMM,
    dfM,
    dfRM,
    dfDDD,
    dfDD,
    dfDAY,
    dfDY,
    dfDW,
    dfD,
    dfHH12,
    dfHH24,
    dfHH,
    dfH12,
    dfH24,
    dfH,
    dfNN,
    dfN,
    dfSS,
    dfS,
    dfAMPM,
    dfLiteral,
};

struct TDateFormatToken {
    std::uint8_t Code;
    // The element as written in the format, or the literal text.
    std::string Text;
};

class TDateFormater {
  public:
    explicit TDateFormater(std::string_view format);

    // The stored date-time the text denotes (TODATE). Without a year, month or day element
    // the date is 1899-12-30.
    TZEMStoredDateTime ParseDateTime(std::string_view text) const;
    // The text of a stored date-time (TOSTRING).
    std::string FormatDateTime(TZEMStoredDateTime value) const;
    // The longest text FormatDateTime can give in the user's locale and code page.
    std::int32_t GetResultLength() const;
    // TODATE's advanced type: TIME, DATE or DATETIME by the elements present.
    std::uint8_t GetResultDataType() const;

    std::vector<TDateFormatToken> Tokens;

  private:
    static std::string UpperAscii(std::string_view text);
};

}  // namespace orlo::engine
