// What ICU writes for a locale, read at test time: locale texts are checked
// against these, so that only the engine's own layout rules are written into
// the tests and an update of ICU's locale data cannot fail a sound build.
// The dates and times are ICU's own formatting of the engine's patterns.
#pragma once

#include <string>
#include <string_view>

namespace orlo::test {

// The locale's short date with every year field widened to four digits (the
// engine's rule), proleptic Gregorian, e.g. "1/5/2004".
std::u16string IcuShortDate(std::string_view locale, int year, int month, int day);

// The locale's medium time, e.g. "9:07:09 PM".
std::u16string IcuMediumTime(std::string_view locale, int hour, int minute, int second);

// The locale's decimal separator.
char16_t IcuDecimalSeparator(std::string_view locale);

// No-break and narrow no-break spaces as plain blanks (the engine's rule for the
// texts it keeps, which every code page can hold).
std::u16string PlainBlanks(std::u16string text);

// A number text written with "." in the test, with the locale's separator.
std::u16string WithSeparator(std::u16string_view text, char16_t separator);

// The numbers of a date text without leading zeros, between slashes: a short
// date as the engine also reads it ("05.01.2004" as "5/1/2004").
std::u16string LenientDate(std::u16string_view text);

// The date text with the four-digit `year` cut to its last two digits.
std::u16string TwoDigitYear(std::u16string text, int year);

}  // namespace orlo::test
