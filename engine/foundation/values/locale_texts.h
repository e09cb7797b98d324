// The locale's texts of numbers, dates and times, as the value conversions
// write and read them. The conventions (short date and long time patterns,
// decimal separator, AM/PM designators) come from ICU once per locale; the
// texts themselves are laid out here, so they are exact for every year 1 to
// 9999 in the proleptic Gregorian calendar and need no per-thread formatter.
// Short dates always carry four-digit years so that they read back unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/values/date_time.h"

namespace orlo::engine {

template <typename>
class PerLocale;

class LocaleTexts {
  public:
    // The texts of an ICU locale id; made on first use and kept for the process.
    static const LocaleTexts& ForLocale(std::string_view locale);
    // The texts of the user's locale (platform::UserLocale).
    static const LocaleTexts& UserDefault();

    const std::u16string& ShortDatePattern() const { return shortDate_; }
    const std::u16string& LongTimePattern() const { return longTime_; }

    // General number text: up to `digits` significant digits, fixed notation
    // unless the exponent is at least `digits` or below -4 ("1.5E20", "1E-5").
    // NaN and infinities give "NAN", "INF", "-INF".
    std::u16string FormatFloat(long double value, int digits = 15) const;
    // A number scaled by 10000 (a currency amount), fraction digits trimmed.
    std::u16string FormatScaled(std::int64_t tenThousandths) const;
    // Short date of a stored day (years 1 to 9999, else std::out_of_range).
    std::u16string FormatDate(std::int32_t date) const;
    // Long time of stored milliseconds, taken modulo one day.
    std::u16string FormatTime(std::int32_t time) const;

    // Blanks around the text are allowed; false when it is no number. The
    // decimal separator may be "." or the locale's own.
    bool ParseFloat(std::u16string_view text, long double& value) const;
    // Numbers in the order of the short date pattern with any punctuation between;
    // a two-digit year below 50 is 20xx, else 19xx. Impossible dates raise
    // std::invalid_argument.
    bool ParseDate(std::u16string_view text, std::int32_t& date) const;
    // Hours, minutes, optional seconds and milliseconds, an optional AM/PM designator.
    bool ParseTime(std::u16string_view text, std::int32_t& time) const;
    // A date, optionally followed by blanks and a time.
    bool ParseDateTime(std::u16string_view text, TZEMStoredDateTime& value) const;

  private:
    template <typename>
    friend class PerLocale;
    explicit LocaleTexts(const std::string& locale);
    std::u16string Format(const std::u16string& pattern, std::int32_t date,
                          std::int32_t time) const;
    bool ReadDate(std::u16string_view& text, std::int32_t& date) const;
    struct TimeParts {
        int hour = 0, minute = 0, second = 0, msec = 0;
        int designator = 0;  // 1 AM, 2 PM
    };
    bool ReadDesignator(std::u16string_view& text, int& designator) const;
    // Reads a time laid out as the long time pattern, literals included.
    bool ReadPatternTime(std::u16string_view text, TimeParts& parts) const;
    // Reads hours, minutes, optional seconds and milliseconds, optional AM/PM.
    bool ReadPlainTime(std::u16string_view text, TimeParts& parts) const;

    std::u16string shortDate_;
    std::u16string longTime_;
    std::u16string am_, pm_;
    std::u16string dateSuffix_;
    char16_t decimalSeparator_ = u'.';
    // Order of year, month and day in the short date: indexes 0, 1, 2 of the fields.
    int yearField_ = 2, monthField_ = 0, dayField_ = 1;
};

}  // namespace orlo::engine
