/*
 * Formats and parses numbers, dates and times the way a locale writes them. The constructor takes
 * patterns and symbols from ICU, normalises them and notes the order of day, month and year; the
 * other members read that state without changing it. Walk splits a pattern into fields and literal
 * text, and both Format and ReadPatternTime run on it, so writing and reading follow one layout.
 * The readers take a view and strip what they have consumed from its front, which lets
 * ParseDateTime hand the rest of a date to ParseTime. A text that does not fit gives false;
 * impossible calendar values raise from the Encode functions.
 */
#include "engine/foundation/values/locale_texts.h"

#include <unicode/dcfmtsym.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "engine/foundation/text/per_locale.h"

namespace orlo::engine {

namespace {

std::u16string ToU16(const icu::UnicodeString& text) {
    // The length is passed because the ICU buffer need not end with a zero.
    return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

bool IsLetter(char16_t c) {
    // Pattern letters are ASCII, so letters of other scripts in a pattern count as literal text.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\u00A0' || c == u'\u202F';
}

// Narrow and no-break spaces become plain blanks, which every code page holds.
std::u16string PlainBlanks(std::u16string pattern) {
    for (char16_t& c : pattern) {
        if (IsBlank(c)) c = u' ';
    }
    return pattern;
}

std::u16string IcuPattern(icu::DateFormat* format, const char16_t* fallback) {
    // Takes ownership at once, so the format is freed on both returns. A null format fails the
    // cast below and gives the fallback.
    std::unique_ptr<icu::DateFormat> owner(format);
    auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format);
    if (simple == nullptr) return fallback;
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    return PlainBlanks(ToU16(pattern));
}

// Flexible day periods ("in the evening") become AM/PM: a 12-hour time must
// carry one, and only AM/PM reads back.
std::u16string DayPeriodsAsAmPm(std::u16string pattern) {
    for (char16_t& c : pattern) {
        if (c == u'B' || c == u'b') c = u'a';
    }
    return pattern;
}

// Every run of y becomes yyyy.
std::u16string FourDigitYears(const std::u16string& pattern) {
    // Format pads to the letter count, so year 24 prints as "0024". With a shorter run it would
    // print "24", which ReadDate takes for 2024.
    std::u16string result;
    for (std::size_t i = 0; i < pattern.size();) {
        if (pattern[i] == u'y') {
            while (i < pattern.size() && pattern[i] == u'y') ++i;
            result += u"yyyy";
        } else {
            result += pattern[i++];
        }
    }
    return result;
}

// Calls field(letter, count) and literal(text) for the pattern's parts in order.
template <typename Field, typename Literal>
void Walk(const std::u16string& pattern, Field field, Literal literal) {
    // "dd.MM.yyyy" gives field(d, 2), literal("."), field(M, 2), literal("."), field(y, 4). The
    // literals are views into the pattern, so a callback must not modify it.
    for (std::size_t i = 0; i < pattern.size();) {
        char16_t c = pattern[i];
        if (IsLetter(c)) {
            std::size_t start = i;
            while (i < pattern.size() && pattern[i] == c) ++i;
            field(c, static_cast<int>(i - start));
        } else if (c == u'\'') {
            // Quoted text; '' stands for one quote, inside quotes or alone.
            const std::u16string_view view(pattern);
            if (i + 1 < view.size() && view[i + 1] == u'\'') {
                literal(view.substr(i, 1));
                i += 2;
                continue;
            }
            // Reads quoted text piece by piece: 'o''clock' gives the literals o, one quote and
            // clock. A quote that is not doubled ends the loop, and a missing closing quote lets
            // the text run to the end of the pattern.
            for (++i; i < view.size();) {
                std::size_t end = view.find(u'\'', i);
                if (end == std::u16string_view::npos) end = view.size();
                literal(view.substr(i, end - i));
                i = end + 1;
                if (i < view.size() && view[i] == u'\'') {
                    literal(view.substr(i, 1));
                    ++i;
                } else {
                    break;
                }
            }
        } else {
            literal(std::u16string_view(&pattern[i], 1));
            ++i;
        }
    }
}

// The width is a minimum: 7 at width 2 gives "07", while 2024 at width 2 stays "2024".
void AppendNumber(std::u16string& out, long long value, int width) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    for (int pad = width - static_cast<int>(end - digits); pad > 0; --pad) out += u'0';
    for (const char* p = digits; p != end; ++p) out += static_cast<char16_t>(*p);
}

std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Reads up to maxDigits decimal digits; false when there is none.
bool ReadNumber(std::u16string_view& text, int maxDigits, int& value, int& digits) {
    value = 0;
    digits = 0;
    while (!text.empty() && IsDigit(text.front())) {
        // A longer run is refused, not split: "12345" with a limit of 4 gives false, with the
        // first four digits already taken from text.
        if (++digits > maxDigits) return false;
        value = value * 10 + (text.front() - u'0');
        text.remove_prefix(1);
    }
    return digits > 0;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    // An empty prefix must not match, or a locale with an empty AM or PM name would find its
    // designator in front of whatever text follows.
    if (prefix.empty() || text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char16_t a = text[i], b = prefix[i];
        // Folds ASCII letters only; other characters have to be identical.
        if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - 32);
        if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - 32);
        if (a != b) return false;
    }
    return true;
}

}  // namespace

LocaleTexts::LocaleTexts(const std::string& locale) {
    icu::Locale icuLocale(locale.c_str());
    // Must be set before the field order and the suffix are worked out below, because both are
    // read from the normalised pattern.
    shortDate_ = FourDigitYears(IcuPattern(
        icu::DateFormat::createDateInstance(icu::DateFormat::kShort, icuLocale), u"M/d/yyyy"));
    longTime_ = DayPeriodsAsAmPm(IcuPattern(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, icuLocale), u"H:mm:ss"));
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols numbers(icuLocale, status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString separator =
            numbers.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol);
        // The member holds one UTF-16 unit, so a longer separator is ignored and the member keeps
        // the value it has.
        if (separator.length() == 1) decimalSeparator_ = separator[0];
    }
    status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(icuLocale, status);
    int32_t count = 0;
    // If ICU fails, count stays 0 and the null pointer is not read; the English names are used
    // instead.
    const icu::UnicodeString* amPm = U_SUCCESS(status) ? symbols.getAmPmStrings(count) : nullptr;
    am_ = count >= 2 ? PlainBlanks(ToU16(amPm[0])) : u"AM";
    pm_ = count >= 2 ? PlainBlanks(ToU16(amPm[1])) : u"PM";
    int index = 0;
    Walk(
        shortDate_,
        [&](char16_t letter, int) {
            // The numbers are positions in the written date: "d.M.yyyy" gives day 0, month 1 and
            // year 2. ReadDate uses them to pick from the three numbers it has read.
            if (letter == u'y') yearField_ = index++;
            if (letter == u'M') monthField_ = index++;
            if (letter == u'd') dayField_ = index++;
        },
        [](std::u16string_view) {});
    // A missing or repeated field would leave ReadDate with wrong positions, so the pattern and
    // the three indexes are replaced together.
    if (index != 3) {
        shortDate_ = u"M/d/yyyy";
        yearField_ = 2, monthField_ = 0, dayField_ = 1;
    }
    // What the short date writes after its last number ("." in "yyyy.").
    Walk(
        shortDate_, [&](char16_t, int) { dateSuffix_.clear(); },
        [&](std::u16string_view text) { dateSuffix_ += text; });
    // Each field clears the collected text, so what remains follows the last one. It is trimmed
    // because ReadDate compares it with trimmed text.
    dateSuffix_ = std::u16string(Trim(dateSuffix_));
}

const LocaleTexts& LocaleTexts::ForLocale(std::string_view locale) {
    return PerLocale<LocaleTexts>::ForLocale(locale);
}

const LocaleTexts& LocaleTexts::UserDefault() {
    return PerLocale<LocaleTexts>::UserDefault();
}

// Writes up to `digits` significant digits without trailing zeros. The number is first printed in
// scientific form, then its digits and exponent are laid out again as plain or exponent notation.
std::u16string LocaleTexts::FormatFloat(long double value, int digits) const {
    // NaN and infinities have no exponent part for the code below to read, so they leave first.
    if (std::isnan(value)) return u"NAN";
    if (std::isinf(value)) return value < 0 ? u"-INF" : u"INF";
    // Also catches negative zero, which is written without a sign.
    if (value == 0) return u"0";
    char buffer[64];
    // A value a double holds exactly formats faster as a double, to the same digits.
    const long double magnitude = std::fabs(value);
    const auto asDouble = static_cast<double>(magnitude);
    auto end = asDouble == magnitude ? std::to_chars(buffer, buffer + sizeof buffer, asDouble,
                                                     std::chars_format::scientific, digits - 1)
                                           .ptr
                                     : std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                                     std::chars_format::scientific, digits - 1)
                                           .ptr;
    // buffer holds d.ddd...e±xx
    std::string mantissa;
    const char* p = buffer;
    for (; p != end && *p != 'e'; ++p) {
        if (*p != '.') mantissa += *p;
    }
    int exponent = 0;
    // from_chars does not accept a leading plus, so it is stepped over: "e+03" gives 3, "e-05"
    // gives -5.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
    while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();

    std::u16string out;
    // The digits come from the magnitude, so the sign is added here.
    if (value < 0) out += u'-';
    auto put = [&out](std::string_view ascii) {
        for (char c : ascii) out += static_cast<char16_t>(c);
    };
    // With 5 digits 1234567 becomes 1.2346E6. On the small side 0.0001 (exponent -4) stays plain
    // and 0.00001 becomes 1E-5.
    if (exponent >= digits || exponent < -4) {
        put(mantissa.substr(0, 1));
        if (mantissa.size() > 1) {
            out += decimalSeparator_;
            put(std::string_view(mantissa).substr(1));
        }
        out += u'E';
        AppendNumber(out, exponent, 0);
    } else if (exponent >= 0) {
        auto whole = static_cast<std::size_t>(exponent) + 1;
        // Puts back zeros that were stripped as trailing but belong to the whole part: 1200 has
        // mantissa "12" and exponent 3, so it is filled to "1200".
        if (mantissa.size() < whole) mantissa.append(whole - mantissa.size(), '0');
        put(std::string_view(mantissa).substr(0, whole));
        if (mantissa.size() > whole) {
            out += decimalSeparator_;
            put(std::string_view(mantissa).substr(whole));
        }
    } else {
        out += u'0';
        out += decimalSeparator_;
        // 0.05 has mantissa "5" and exponent -2, which needs 2 - 1 = 1 zero after the separator.
        out.append(static_cast<std::size_t>(-exponent - 1), u'0');
        put(mantissa);
    }
    return out;
}

std::u16string LocaleTexts::FormatScaled(std::int64_t tenThousandths) const {
    std::u16string out;
    // Negating as unsigned also gives the right magnitude for the lowest int64, which has no
    // positive counterpart.
    std::uint64_t magnitude = tenThousandths < 0 ? 0 - static_cast<std::uint64_t>(tenThousandths)
                                                 : static_cast<std::uint64_t>(tenThousandths);
    if (tenThousandths < 0) out += u'-';
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, magnitude / 10000).ptr;
    for (const char* p = digits; p != end; ++p) out += static_cast<char16_t>(*p);
    auto fraction = static_cast<int>(magnitude % 10000);
    // Besides leaving out an empty fraction, this test keeps the loop below from running forever
    // on 0.
    if (fraction != 0) {
        out += decimalSeparator_;
        // The width shrinks with each zero removed, so leading zeros survive: 12500 gives 25 at
        // width 2, "1.25", and 10050 gives 5 at width 3, "1.005".
        int width = 4;
        while (fraction % 10 == 0) fraction /= 10, --width;
        AppendNumber(out, fraction, width);
    }
    return out;
}

// Expects a time from 0 to 86399999. FormatTime brings its argument into that range and FormatDate
// passes 0.
std::u16string LocaleTexts::Format(const std::u16string& pattern, std::int32_t date,
                                   std::int32_t time) const {
    int year = 0, month = 0, day = 0;
    DecodeStoredDate(date, year, month, day);
    // 45015250 splits into 12, 30, 15 and 250.
    int hour = time / 3600000, minute = time / 60000 % 60, second = time / 1000 % 60,
        msec = time % 1000;
    std::u16string out;
    Walk(
        pattern,
        [&](char16_t letter, int count) {
            switch (letter) {
                case u'y':
                    AppendNumber(out, year, count == 2 ? 2 : count);
                    break;
                case u'M':
                    // Months are written as numbers even where the pattern asks for a name: MMM
                    // gives two digits.
                    AppendNumber(out, month, count >= 2 ? 2 : 1);
                    break;
                case u'd':
                    AppendNumber(out, day, count);
                    break;
                case u'H':
                    AppendNumber(out, hour, count);
                    break;
                case u'k':
                    // The k clock runs from 1 to 24, so midnight is 24.
                    AppendNumber(out, hour == 0 ? 24 : hour, count);
                    break;
                case u'h':
                    // The h clock runs from 1 to 12: hours 0 and 12 both give 12, and 13 gives 1.
                    AppendNumber(out, hour % 12 == 0 ? 12 : hour % 12, count);
                    break;
                case u'K':
                    AppendNumber(out, hour % 12, count);
                    break;
                case u'm':
                    AppendNumber(out, minute, count);
                    break;
                case u's':
                    AppendNumber(out, second, count);
                    break;
                case u'S':
                    AppendNumber(out, msec, 3);
                    break;
                case u'a':
                    // Noon counts as PM and midnight as AM, matching the conversion in ParseTime.
                    out += hour < 12 ? am_ : pm_;
                    break;
                default:
                    break;  // eras, weekdays and zones are not part of these texts
            }
        },
        [&out](std::u16string_view text) { out += text; });
    return out;
}

std::u16string LocaleTexts::FormatDate(std::int32_t date) const {
    int year = 0, month = 0, day = 0;
    DecodeStoredDate(date, year, month, day);
    // EmptyDateValue decodes to a year far below 1, so it raises here and is not printed.
    if (year < 1 || year > 9999) throw std::out_of_range("Date outside the calendar");
    return Format(shortDate_, date, 0);
}

std::u16string LocaleTexts::FormatTime(std::int32_t time) const {
    std::int32_t ms = time % MSecsPerDay;
    // The remainder keeps the sign, so a negative time is moved into the day: -21600000 becomes
    // 64800000, shown as 18:00.
    if (ms < 0) ms += MSecsPerDay;
    // DateDelta merely fills the date parameter; it has no effect as long as the time pattern
    // holds no date letters.
    return Format(longTime_, DateDelta, ms);
}

// Rewrites the text in the form from_chars reads, with a point and a lower-case e. Where the
// separator is a comma, "1,5E3" becomes "1.5e3" and gives 1500.
bool LocaleTexts::ParseFloat(std::u16string_view text, long double& value) const {
    text = Trim(text);
    std::string ascii;
    std::size_t mantissaDigits = 0;
    bool seenPoint = false, seenExponent = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (IsDigit(c)) {
            if (!seenExponent) ++mantissaDigits;
            ascii += static_cast<char>(c);
        } else if ((c == u'+' || c == u'-') &&
                   (i == 0 || (seenExponent && (ascii.back() == 'e')))) {
            // A plus is accepted but not copied, since from_chars refuses one at the start.
            if (c == u'-') ascii += '-';
        } else if ((c == u'.' || c == decimalSeparator_) && !seenPoint && !seenExponent) {
            // The point and the locale's separator share this one flag, so grouped digits such as
            // "1.234,5" are refused.
            seenPoint = true;
            ascii += '.';
        } else if ((c == u'e' || c == u'E') && !seenExponent && mantissaDigits > 0) {
            seenExponent = true;
            ascii += 'e';
        } else {
            return false;
        }
    }
    if (mantissaDigits == 0 || (!ascii.empty() && ascii.back() == 'e')) return false;
    auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // from_chars stops at the first character that does not fit, so "1e-" fails the end test. A
    // value out of range sets error.
    return error == std::errc() && end == ascii.data() + ascii.size();
}

// Consumes a date from the front of text and leaves the rest to the caller: ParseDate wants
// nothing there, ParseDateTime reads a time from it. After a false result text may be partly
// consumed.
bool LocaleTexts::ReadDate(std::u16string_view& text, std::int32_t& date) const {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    int fields[3], digits[3];
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            // Any run of punctuation and blanks separates the numbers.
            std::size_t separators = 0;
            while (separators < text.size() && !u_isalnum(text[separators])) {
                ++separators;
            }
            if (separators == 0) return false;
            text.remove_prefix(separators);
        }
        // The numbers are stored in the order written, up to four digits each, since which of them
        // is the year depends on the locale.
        if (!ReadNumber(text, 4, fields[i], digits[i])) return false;
    }
    std::u16string_view rest = Trim(text);
    // Removes the closing mark of patterns such as "yyyy. M. d.", which would otherwise be left in
    // front of the time. A date typed without it is accepted too.
    if (!dateSuffix_.empty() && rest.substr(0, dateSuffix_.size()) == dateSuffix_) {
        text = rest.substr(dateSuffix_.size());
    }
    int year = fields[yearField_];
    // Depends on the digits typed, not on the value: "49" gives 2049, "50" gives 1950 and "0049"
    // stays year 49.
    if (digits[yearField_] <= 2) year += year < 50 ? 2000 : 1900;
    date = EncodeStoredDate(year, fields[monthField_], fields[dayField_]);
    return true;
}

bool LocaleTexts::ParseDate(std::u16string_view text, std::int32_t& date) const {
    return ReadDate(text, date) && Trim(text).empty();
}

bool LocaleTexts::ReadDesignator(std::u16string_view& text, int& designator) const {
    // The locale's own names are tried before the English ones, and the first match wins. Code 1
    // is AM and 2 is PM; without a match text stays as it was.
    for (auto [name, code] :
         {std::pair{std::u16string_view(am_), 1}, std::pair{std::u16string_view(pm_), 2},
          std::pair{std::u16string_view(u"AM"), 1}, std::pair{std::u16string_view(u"PM"), 2}}) {
        if (StartsWithNoCase(text, name)) {
            designator = code;
            text.remove_prefix(name.size());
            return true;
        }
    }
    return false;
}

// text is taken by value, so ParseTime still holds the whole text if this attempt fails. parts may
// be partly filled by then.
bool LocaleTexts::ReadPatternTime(std::u16string_view text, TimeParts& parts) const {
    bool ok = true;
    Walk(
        longTime_,
        [&](char16_t letter, int) {
            // Walk cannot be stopped early, so after a failure the remaining callbacks do nothing.
            if (!ok) return;
            text = Trim(text);
            int digits = 0;
            switch (letter) {
                case u'H':
                case u'h':
                case u'k':
                case u'K':
                    // The four hour letters are read alike; ParseTime applies AM or PM afterwards.
                    ok = ReadNumber(text, 2, parts.hour, digits);
                    break;
                case u'm':
                    ok = ReadNumber(text, 2, parts.minute, digits);
                    break;
                case u's':
                    ok = ReadNumber(text, 2, parts.second, digits);
                    break;
                case u'a':
                    // A pattern with AM/PM fails here for "14:30:00", which ReadPlainTime then
                    // reads as a 24-hour time.
                    ok = ReadDesignator(text, parts.designator);
                    break;
                default:
                    break;
            }
        },
        [&](std::u16string_view literal) {
            if (!ok) return;
            text = Trim(text);
            literal = Trim(literal);
            // A literal made of blanks is empty after trimming and takes the other branch, as does
            // one the text does not contain. That is why "10.30.15" fits the pattern H:mm:ss.
            if (!literal.empty() && text.substr(0, literal.size()) == literal) {
                text.remove_prefix(literal.size());
            } else {
                // Punctuation between the numbers need not be the pattern's own.
                while (!text.empty() && !u_isalnum(text.front()) && !IsBlank(text.front())) {
                    text.remove_prefix(1);
                }
            }
        });
    return ok && Trim(text).empty();
}

// Reads hours and minutes with optional seconds and milliseconds, and AM or PM either before or
// after the numbers.
bool LocaleTexts::ReadPlainTime(std::u16string_view text, TimeParts& parts) const {
    text = Trim(text);
    if (ReadDesignator(text, parts.designator)) text = Trim(text);
    int digits = 0;
    if (!ReadNumber(text, 2, parts.hour, digits)) return false;
    // count is the number of parts read so far, so next[count - 1] is the minute first and then
    // the second.
    int* next[] = {&parts.minute, &parts.second};
    int count = 1;
    while (count < 3 && text.size() >= 2 && (text[0] == u':' || text[0] == u'.') &&
           IsDigit(text[1])) {
        text.remove_prefix(1);
        if (!ReadNumber(text, 2, *next[count - 1], digits)) return false;
        ++count;
    }
    // An hour by itself is not taken for a time.
    if (count < 2) return false;
    if (count == 3 && text.size() >= 2 && (text[0] == u'.' || text[0] == u',') &&
        IsDigit(text[1])) {
        text.remove_prefix(1);
        if (!ReadNumber(text, 3, parts.msec, digits)) return false;
        // Scales a short fraction to thousandths: ".5" gives 500 and ".05" gives 50. More than
        // three digits have already failed above.
        for (; digits < 3; ++digits) parts.msec *= 10;
    }
    text = Trim(text);
    if (parts.designator == 0 && ReadDesignator(text, parts.designator)) text = Trim(text);
    return text.empty();
}

bool LocaleTexts::ParseTime(std::u16string_view text, std::int32_t& time) const {
    // The locale's own layout first, then hours and minutes with colons.
    TimeParts parts;
    if (!ReadPatternTime(text, parts)) {
        // Clears what the failed attempt stored, so that for example a designator it found does
        // not carry over.
        parts = TimeParts{};
        if (!ReadPlainTime(text, parts)) return false;
    }
    int hour = parts.hour;
    if (parts.designator != 0) {
        if (hour < 1 || hour > 12) throw std::invalid_argument("Invalid argument to time encode");
        // 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes 13.
        hour = hour % 12 + (parts.designator == 2 ? 12 : 0);
    }
    // Numbers outside the clock, such as minute 75, raise here and do not give false.
    time = EncodeStoredTime(hour, parts.minute, parts.second, parts.msec);
    return true;
}

bool LocaleTexts::ParseDateTime(std::u16string_view text, TZEMStoredDateTime& value) const {
    if (!ReadDate(text, value.Date)) return false;
    text = Trim(text);
    // A date without a time means midnight.
    value.Time = 0;
    return text.empty() || ParseTime(text, value.Time);
}

}  // namespace orlo::engine
