/*
 * Asks ICU for a locale's patterns and symbols and formats given dates and times with them. The
 * date and time functions get a pattern through PatternOf and pass it to Format, which fixes the
 * calendar and time zone and ends with PlainBlanks. The remaining functions rework finished texts
 * without consulting ICU.
 */
#include "tests/support/icu_texts.h"

#include <unicode/dcfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace orlo::test {
namespace {

std::u16string ToU16(const icu::UnicodeString& text) {
    return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

// Formats y-m-d h:m:s with a pattern, in GMT and the proleptic Gregorian calendar.
std::u16string Format(const icu::Locale& locale, const icu::UnicodeString& pattern, int year,
                      int month, int day, int hour, int minute, int second) {
    UErrorCode status = U_ZERO_ERROR;
    auto calendar =
        std::make_unique<icu::GregorianCalendar>(*icu::TimeZone::getGMT(), locale, status);
    // Moves the change from the Julian calendar further back than any date used, so the Gregorian
    // rules hold throughout.
    calendar->setGregorianChange(-1e300, status);  // no Julian calendar before 1582
    calendar->clear();
    // ICU counts months from 0, so January, given as 1, is set as 0.
    calendar->set(year, month - 1, day, hour, minute, second);
    icu::SimpleDateFormat format(pattern, locale, status);
    format.setTimeZone(*icu::TimeZone::getGMT());
    icu::UnicodeString text;
    icu::FieldPosition position;
    format.format(*calendar, text, position);
    // ICU functions given a status that already holds a failure do nothing, so one check after the
    // last step covers the earlier ones.
    if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
    return PlainBlanks(ToU16(text));
}

icu::UnicodeString PatternOf(icu::DateFormat* made) {
    // Takes ownership of the format; the pattern stays empty when it is null or not a
    // SimpleDateFormat.
    std::unique_ptr<icu::DateFormat> format(made);
    icu::UnicodeString pattern;
    if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get())) {
        simple->toPattern(pattern);
    }
    return pattern;
}

}  // namespace

std::u16string IcuShortDate(std::string_view locale, int year, int month, int day) {
    icu::Locale id(std::string(locale).c_str());
    icu::UnicodeString pattern =
        PatternOf(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, id));
    icu::UnicodeString widened;
    for (int32_t i = 0; i < pattern.length();) {
        if (pattern[i] != u'y') {
            widened += pattern[i++];
            continue;
        }
        while (i < pattern.length() && pattern[i] == u'y') ++i;
        // A whole run of y becomes one four-digit field: both M/d/yy and M/d/y give M/d/yyyy.
        widened += u"yyyy";
    }
    return Format(id, widened, year, month, day, 0, 0, 0);
}

std::u16string IcuMediumTime(std::string_view locale, int hour, int minute, int second) {
    icu::Locale id(std::string(locale).c_str());
    return Format(id, PatternOf(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, id)),
                  2004, 1, 5, hour, minute, second);
}

char16_t IcuDecimalSeparator(std::string_view locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(icu::Locale(std::string(locale).c_str()), status);
    icu::UnicodeString separator =
        symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol);
    // The result is a single UTF-16 unit, so a longer or empty symbol is refused.
    if (U_FAILURE(status) || separator.length() != 1) throw std::runtime_error("no separator");
    return separator[0];
}

std::u16string PlainBlanks(std::u16string text) {
    for (char16_t& c : text) {
        if (c == u'\u00A0' || c == u'\u202F') c = u' ';
    }
    return text;
}

std::u16string WithSeparator(std::u16string_view text, char16_t separator) {
    std::u16string out(text);
    for (char16_t& c : out) {
        if (c == u'.') c = separator;
    }
    return out;
}

std::u16string LenientDate(std::u16string_view text) {
    std::u16string out;
    bool inNumber = false;
    for (char16_t c : text) {
        if (c >= u'0' && c <= u'9') {
            // Only zeros before a number's first other digit are dropped: 05 gives 5, 10 stays 10,
            // and a number made of zeros alone leaves nothing.
            if (c == u'0' && !inNumber) continue;
            inNumber = true;
            out += c;
        } else if (inNumber) {
            inNumber = false;
            out += u'/';
        }
    }
    // Text after the last number, as in "5.1.2004.", has left a slash with nothing behind it.
    if (!out.empty() && out.back() == u'/') out.pop_back();
    return out;
}

std::u16string TwoDigitYear(std::u16string text, int year) {
    const std::string digits = std::to_string(year);
    const std::u16string full(digits.begin(), digits.end());
    const std::size_t at = text.find(full);
    if (at == std::u16string::npos || full.size() != 4) throw std::invalid_argument("no year");
    // Drops the first two digits of the first match: 1/5/2004 becomes 1/5/04.
    return text.erase(at, 2);
}

}  // namespace orlo::test
