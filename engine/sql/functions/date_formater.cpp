// Date format strings. Names are kept in UTF-16 per locale and turned into the code page at
// use, so a change of code page needs no cache; the code page is single-byte, so a name
// takes as many characters of a text as its code page form has bytes.
#include "engine/sql/functions/date_formater.h"

#include <unicode/dtfmtsym.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/text/per_locale.h"
#include "engine/foundation/values/data_types.h"
#include "platform/os/code_page.h"

namespace orlo::engine {
namespace {

// The position of a name here is its element code: the constructor casts the index it finds
// straight to TDateFormatToken::Code. Names and enum must therefore change together and in the
// same order, as "RM" at index 8 is dfRM. A name left out at the end still compiles, since the
// array fills up with empty views.
constexpr std::array<std::string_view, dfLiteral> kElementNames = {
    "YYYY", "YY", "YEAR", "Q",    "MONTH", "MON", "MM",  "M", "RM", "DDD", "DD", "DAY", "DY",
    "DW",   "D",  "HH12", "HH24", "HH",    "H12", "H24", "H", "NN", "N",   "SS", "S",   "AMPM"};

// Index 0 is January. The names must stay upper case, because ReadRoman raises only the letters of
// the text before comparing.
constexpr std::array<std::string_view, 12> kRomanMonths = {"I",   "II",   "III", "IV", "V",  "VI",
                                                           "VII", "VIII", "IX",  "X",  "XI", "XII"};

// Evaluated at compile time to bound the constructor's search; with the present table it gives 5,
// the length of "MONTH".
constexpr std::size_t LongestElementName() {
    std::size_t longest = 0;
    for (std::string_view name : kElementNames) longest = std::max(longest, name.size());
    return longest;
}

// The month and day names of one locale: what TOSTRING writes (stand-alone forms) first, then
// the forms of dates ("ledna" beside "leden"), which TODATE also reads.
class DateNames {
  public:
    // Fills the lists for one locale, falling back to US English names when ICU cannot supply its
    // symbols.
    explicit DateNames(const std::string& locale) {
        UErrorCode status = U_ZERO_ERROR;
        icu::DateFormatSymbols symbols(icu::Locale(locale.c_str()), status);
        if (U_FAILURE(status)) {
            // The status has to be reset first: ICU calls return at once when handed a status that
            // already holds a failure.
            status = U_ZERO_ERROR;
            symbols = icu::DateFormatSymbols(icu::Locale::getUS(), status);
        }
        using Symbols = icu::DateFormatSymbols;
        // The order of the two contexts matters: FormatDateTime and WidestName take front() of
        // each list, which is the stand-alone form only because that pass runs first.
        for (auto context : {Symbols::STANDALONE, Symbols::FORMAT}) {
            int32_t count = 0;
            const icu::UnicodeString* names = symbols.getMonths(count, context, Symbols::WIDE);
            // The cap at 12 keeps the index inside the arrays, as some ICU calendars have a
            // thirteenth month.
            for (int32_t i = 0; i < std::min<int32_t>(count, 12); ++i)
                LongMonths[static_cast<std::size_t>(i)].push_back(ToU16(names[i]));
            names = symbols.getMonths(count, context, Symbols::ABBREVIATED);
            for (int32_t i = 0; i < std::min<int32_t>(count, 12); ++i)
                ShortMonths[static_cast<std::size_t>(i)].push_back(ToU16(names[i]));
            // Week days come Sunday first at index 1; kept Monday first.
            names = symbols.getWeekdays(count, context, Symbols::WIDE);
            // ICU leaves index 0 unused. (i + 5) % 7 turns Sunday, 1, into 6 and Monday, 2, into
            // 0, the numbering FormatDateTime computes for its weekday.
            for (int32_t i = 1; i < std::min<int32_t>(count, 8); ++i)
                LongDays[static_cast<std::size_t>((i + 5) % 7)].push_back(ToU16(names[i]));
            names = symbols.getWeekdays(count, context, Symbols::ABBREVIATED);
            for (int32_t i = 1; i < std::min<int32_t>(count, 8); ++i)
                ShortDays[static_cast<std::size_t>((i + 5) % 7)].push_back(ToU16(names[i]));
        }
        // Merging waits until both contexts are read, so that the joined lists hold stand-alone
        // and date forms alike.
        Merge(LongMonths, ShortMonths, AnyMonths);
        Merge(LongDays, ShortDays, AnyDays);
    }

    using Names = std::vector<std::u16string>;
    // Index 0 is January. Every list needs at least one name, since the writing side calls front()
    // without a check.
    std::array<Names, 12> LongMonths, ShortMonths;
    std::array<Names, 7> LongDays, ShortDays;  // Monday first
    // Long and short names together: TODATE reads either, whichever is written.
    std::array<Names, 12> AnyMonths;
    std::array<Names, 7> AnyDays;

  private:
    // Joins the two lists of each month or day. A name that is both long and short, such as "May",
    // stays in twice; ReadName accepts only a strictly longer match, so the repeat changes
    // nothing.
    template <std::size_t N>
    static void Merge(const std::array<Names, N>& longNames, const std::array<Names, N>& shortNames,
                      std::array<Names, N>& merged) {
        for (std::size_t i = 0; i < N; ++i) {
            merged[i] = longNames[i];
            merged[i].insert(merged[i].end(), shortNames[i].begin(), shortNames[i].end());
        }
    }
    // The length is passed along because the buffer of a UnicodeString need not end in a zero.
    static std::u16string ToU16(const icu::UnicodeString& text) {
        return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
    }
};

const DateNames& UserNames() {
    return PerLocale<DateNames>::UserDefault();
}

// Never returns, and the readers count on that: without the throw, ReadName would hand back N, an
// index past the end of the lists.
[[noreturn]] void ConversionError(std::string_view text) {
    throw std::invalid_argument("'" + std::string(text) + "' is not a valid date or time part");
}

// Reads `count` digits at pos (or, when oneOrTwo, one digit unless a second follows).
int ReadNumber(std::string_view text, std::size_t& pos, std::size_t count, bool oneOrTwo = false) {
    // The bounds test comes first, so a position at or past the end of the text simply counts as
    // no digit.
    const auto isDigit = [&](std::size_t at) {
        return at < text.size() && text[at] >= '0' && text[at] <= '9';
    };
    // Here the count passed in is replaced: "7/" reads 7 and "12/" reads 12, while "123" reads 12
    // and leaves the 3 to the next element.
    if (oneOrTwo) count = isDigit(pos + 1) ? 2 : 1;
    // pos may already lie past the end, because ParseDateTime steps over literals without looking
    // at the text; substr would throw std::out_of_range for such a start, so it is clamped.
    const std::string_view group = text.substr(std::min(pos, text.size()), count);
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!isDigit(pos + i)) ConversionError(group);
        value = value * 10 + (text[pos + i] - '0');
    }
    pos += count;
    return value;
}

// Index of the longest of the name lists that the text at pos begins with (any letter
// case); moves pos past it. A text matching none is a conversion error.
template <std::size_t N>
std::size_t ReadName(std::string_view text, std::size_t& pos,
                     const std::array<std::vector<std::u16string>, N>& names) {
    // N stands for "nothing found yet". The longest match has to win: for "June" both "Jun" and
    // "June" fit, and stopping at the shorter would leave the "e" in front of the next element.
    std::size_t best = N, bestLength = 0;
    for (std::size_t i = 0; i < N; ++i) {
        for (const std::u16string& name : names[i]) {
            // Length is measured in the code page, because pos and text count its bytes and not
            // UTF-16 units.
            const std::size_t length = platform::WideToAnsi(name).size();
            // Skipping equal lengths lets the earlier list win a tie and passes over a name of no
            // bytes. The second test also covers a pos beyond the end, so the substr below it
            // cannot throw.
            if (length <= bestLength || pos + length > text.size()) continue;
            const std::u16string candidate = platform::AnsiToWide(text.substr(pos, length));
            const icu::UnicodeString left(candidate.data(), static_cast<int32_t>(candidate.size()));
            const icu::UnicodeString right(name.data(), static_cast<int32_t>(name.size()));
            if (left.caseCompare(right, U_FOLD_CASE_DEFAULT) == 0) best = i, bestLength = length;
        }
    }
    if (best == N) ConversionError(text.substr(std::min(pos, text.size())));
    pos += bestLength;
    return best;
}

// Returns the month from 0, taking the longest numeral that fits: "VIII" matches V, VI, VII and
// VIII in turn and ends as 7, with pos four further on.
std::size_t ReadRoman(std::string_view text, std::size_t& pos) {
    std::size_t best = 12, bestLength = 0;
    for (std::size_t i = 0; i < kRomanMonths.size(); ++i) {
        const std::string_view name = kRomanMonths[i];
        // Must precede the comparison, which forms text.begin() + pos and reads as many characters
        // as the numeral has.
        if (name.size() <= bestLength || pos + name.size() > text.size()) continue;
        const bool same =
            std::equal(name.begin(), name.end(), text.begin() + pos,
                       [](char a, char b) { return a == (b >= 'a' && b <= 'z' ? b - 32 : b); });
        if (same) best = i, bestLength = name.size();
    }
    if (best == 12) ConversionError(text.substr(std::min(pos, text.size())));
    pos += bestLength;
    return best;
}

// The width is a minimum filled with zeros, never a cut: Digits(7, 2) is "07" and Digits(123, 1)
// is "123". The buffer holds any 32-bit value at the widths used here, 1 to 4.
std::string Digits(int value, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    return buffer;
}

// Measures only the first name of each list, the one FormatDateTime writes; the further forms
// serve reading alone.
std::size_t WidestName(const auto& lists) {
    std::size_t widest = 0;
    for (const auto& names : lists)
        widest = std::max(widest, platform::WideToAnsi(names.front()).size());
    return widest;
}

}  // namespace

// Splits the format from left to right into quoted literals, elements and runs of other
// characters. Element names are found inside unquoted words too, so the "n" of an unquoted "on"
// becomes the minute element N; words meant as text belong in quotes.
TDateFormater::TDateFormater(std::string_view format) {
    static constexpr std::size_t kLongest = LongestElementName();
    std::string pending;
    // Closes the run of plain characters gathered so far. It must run before any other token is
    // added, or the literal would land behind the element it precedes. The clear() is needed
    // because a moved-from string has no specified content.
    const auto flush = [&] {
        if (!pending.empty()) Tokens.push_back({dfLiteral, std::move(pending)});
        pending.clear();
    };
    std::size_t pos = 0;
    while (pos < format.size()) {
        const char c = format[pos];
        if (c == '\'' || c == '"') {
            flush();
            const std::size_t close = format.find(c, pos + 1);
            // Either quote character closes only with its own kind, and a missing close takes the
            // rest of the format. Doubling is no escape: 'it''s' gives the two literals "it" and
            // "s".
            const std::size_t end = close == std::string_view::npos ? format.size() : close;
            Tokens.push_back({dfLiteral, std::string(format.substr(pos + 1, end - pos - 1))});
            pos = close == std::string_view::npos ? format.size() : close + 1;
            continue;
        }
        bool matched = false;
        // Longer candidates go first so that "MONTH" is not taken as MON followed by "TH".
        // "DD.MMM" becomes DD, the literal ".", MM and M.
        for (std::size_t length = std::min(kLongest, format.size() - pos); length > 0 && !matched;
             --length) {
            const std::string candidate = UpperAscii(format.substr(pos, length));
            for (std::size_t code = 0; code < kElementNames.size(); ++code) {
                if (candidate != kElementNames[code]) continue;
                flush();
                Tokens.push_back(
                    {static_cast<std::uint8_t>(code), std::string(format.substr(pos, length))});
                pos += length;
                matched = true;
                break;
            }
        }
        if (!matched) pending += format[pos++];
    }
    flush();
}

// Changes ASCII letters only and keeps the byte count, so accented code page characters pass
// through as they are.
std::string TDateFormater::UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return upper;
}

// Walks the tokens with one shared position, each taking its part of the text. When two elements
// set the same field, the later one in the format wins.
TZEMStoredDateTime TDateFormater::ParseDateTime(std::string_view text) const {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int designator = 0;  // 1 AM, 2 PM
    std::size_t pos = 0;
    for (const TDateFormatToken& token : Tokens) {
        switch (token.Code) {
            case dfYYYY:
            case dfYEAR:
                year = ReadNumber(text, pos, 4);
                break;
            case dfYY:
                year = ReadNumber(text, pos, 2);
                // Two-digit years fall in 1930 to 2029: 29 gives 2029 and 30 gives 1930.
                year += year < 30 ? 2000 : 1900;
                break;
            case dfQ: {
                const int quarter = ReadNumber(text, pos, 1);
                if (quarter < 1 || quarter > 4) ConversionError(text.substr(pos - 1, 1));
                // A quarter stands for its first month, so 3 gives 7, July. The day is still
                // needed from another element for the date to count.
                month = (quarter - 1) * 3 + 1;
                break;
            }
            case dfMONTH:
            case dfMON:
                month = static_cast<int>(ReadName(text, pos, UserNames().AnyMonths)) + 1;
                break;
            case dfMM:
                month = ReadNumber(text, pos, 2);
                break;
            case dfM:
                month = ReadNumber(text, pos, 2, true);
                break;
            case dfRM:
                month = static_cast<int>(ReadRoman(text, pos)) + 1;
                break;
            case dfDDD:
            case dfDAY:
                // Called to check the name and move pos past it; the index is dropped, and the
                // name is not compared with the date.
                ReadName(text, pos, UserNames().AnyDays);
                break;
            case dfDD:
                day = ReadNumber(text, pos, 2);
                break;
            case dfDY: {
                // Day of the year: one to three digits, checked and skipped.
                std::size_t count = 1;
                // Counts the digits after the first; whether the first is a digit at all is left
                // to ReadNumber.
                while (count < 3 && pos + count < text.size() && text[pos + count] >= '0' &&
                       text[pos + count] <= '9')
                    ++count;
                const int value = ReadNumber(text, pos, count);
                if (value < 1 || value > 366) ConversionError(text.substr(pos - count, count));
                break;
            }
            case dfDW: {
                const int value = ReadNumber(text, pos, 1);
                if (value < 1 || value > 7) ConversionError(text.substr(pos - 1, 1));
                break;
            }
            case dfD:
                day = ReadNumber(text, pos, 2, true);
                break;
            case dfHH24:
                hour = ReadNumber(text, pos, 2);
                break;
            case dfHH12:
            case dfHH:
            case dfH12:
            case dfH24:
            case dfH:
                hour = ReadNumber(text, pos, 2, true);
                break;
            case dfNN:
                minute = ReadNumber(text, pos, 2);
                break;
            case dfN:
                minute = ReadNumber(text, pos, 2, true);
                break;
            case dfSS:
                second = ReadNumber(text, pos, 2);
                break;
            case dfS:
                second = ReadNumber(text, pos, 2, true);
                break;
            case dfAMPM: {
                const std::string word = UpperAscii(text.substr(std::min(pos, text.size()), 2));
                if (word != "AM" && word != "PM")
                    throw EZEMException::CreateFmt(30129, "AM/PM word expected, but '%s' found",
                                                   word);
                designator = word == "AM" ? 1 : 2;
                pos += 2;
                break;
            }
            default:
                // A literal takes up its own length whatever characters the text has there, and
                // may carry pos past the end.
                pos += token.Text.size();
                break;
        }
    }
    // 12 AM is midnight, 12 PM noon; 00 PM (as TOSTRING writes noon) is noon as well. With
    // AM or PM an hour above 12 does not exist.
    if (designator != 0 && hour > 12)
        throw std::invalid_argument(std::to_string(hour) + (designator == 1 ? " AM" : " PM") +
                                    " is not a valid hour");
    // Done after the loop because AMPM may stand before or after the hour in the format. "03 PM"
    // becomes 15.
    if (designator == 1 && hour == 12) hour = 0;
    if (designator == 2 && hour < 12) hour += 12;
    TZEMStoredDateTime result{};
    // Zero marks a part that was not given; one such part is enough to drop the others and use the
    // day of date-time 0.
    result.Date =
        year == 0 || month == 0 || day == 0 ? DateDelta : EncodeStoredDate(year, month, day);
    result.Time = EncodeStoredTime(hour, minute, second, 0);
    return result;
}

std::string TDateFormater::FormatDateTime(TZEMStoredDateTime value) const {
    // A time alone lies on 1899-12-30, the day of date-time 0.
    if (value.Date == EmptyDateValue) value.Date = DateDelta;
    int year = 0, month = 0, day = 0;
    DecodeStoredDate(value.Date, year, month, day);
    // Time counts milliseconds, and the fraction of a second is cut off: 45296789 gives 45296
    // seconds, thus 12:34:56.
    const std::int32_t seconds = value.Time / 1000;
    const int hour = seconds / 3600, minute = seconds / 60 % 60, second = seconds % 60;
    // Day 1 of the stored count is taken as a Monday, so day 7 gives 6, Sunday. The date must be
    // at least 1: a negative remainder would become a huge index.
    const std::size_t weekday = static_cast<std::size_t>((value.Date - 1) % 7);  // Monday 0
    std::string text;
    for (const TDateFormatToken& token : Tokens) {
        switch (token.Code) {
            case dfYYYY:
            case dfYEAR:
                text += Digits(year, 4);
                break;
            case dfYY:
                text += Digits(year % 100, 2);
                break;
            case dfQ:
                text += Digits((month - 1) / 3 + 1, 1);
                break;
            case dfMONTH:
                text += platform::WideToAnsi(UserNames().LongMonths[month - 1].front());
                break;
            case dfMON:
                text += platform::WideToAnsi(UserNames().ShortMonths[month - 1].front());
                break;
            case dfMM:
                text += Digits(month, 2);
                break;
            case dfM:
                text += Digits(month, 1);
                break;
            case dfRM:
                text += kRomanMonths[static_cast<std::size_t>(month - 1)];
                break;
            case dfDDD:
                text += platform::WideToAnsi(UserNames().ShortDays[weekday].front());
                break;
            case dfDD:
                text += Digits(day, 2);
                break;
            case dfDAY:
                text += platform::WideToAnsi(UserNames().LongDays[weekday].front());
                break;
            case dfDY:
                // Counts from 1 January as day 1, so 1 February gives 32.
                text += Digits(value.Date - EncodeStoredDate(year, 1, 1) + 1, 1);
                break;
            case dfDW:
                text += Digits(static_cast<int>(weekday) + 1, 1);
                break;
            case dfD:
                text += Digits(day, 1);
                break;
            case dfHH24:
                text += Digits(hour, 2);
                break;
            case dfHH12:
            case dfHH:
                // Noon and midnight both come out as 00, and 13 as 01; ParseDateTime turns "00 PM"
                // back into 12.
                text += Digits(hour % 12, 2);
                break;
            case dfH24:
                text += Digits(hour, 1);
                break;
            // A bare H, like HH, writes the 12-hour clock, so only AMPM beside it tells morning
            // from afternoon.
            case dfH12:
            case dfH:
                text += Digits(hour % 12, 1);
                break;
            case dfNN:
                text += Digits(minute, 2);
                break;
            case dfN:
                text += Digits(minute, 1);
                break;
            case dfSS:
                text += Digits(second, 2);
                break;
            case dfS:
                text += Digits(second, 1);
                break;
            case dfAMPM:
                text += hour > 11 ? "PM" : "AM";
                break;
            default:
                text += token.Text;
                break;
        }
    }
    return text;
}

// Must keep step with FormatDateTime: each case is the widest text that element can give, such as
// 4 for RM ("VIII") and 3 for DY (366).
std::int32_t TDateFormater::GetResultLength() const {
    std::size_t length = 0;
    for (const TDateFormatToken& token : Tokens) {
        switch (token.Code) {
            case dfYYYY:
            case dfYEAR:
            case dfRM:
                length += 4;
                break;
            case dfQ:
                length += 1;
                break;
            case dfDY:
                length += 3;
                break;
            case dfMONTH:
                length += WidestName(UserNames().LongMonths);
                break;
            case dfMON:
                length += WidestName(UserNames().ShortMonths);
                break;
            case dfDDD:
                length += WidestName(UserNames().ShortDays);
                break;
            case dfDAY:
                length += WidestName(UserNames().LongDays);
                break;
            case dfLiteral:
                length += token.Text.size();
                break;
            default:
                // Covers the two-digit elements, AM or PM, and one-digit forms such as D and H24
                // that grow to two digits. A new element that writes more needs its own case.
                length += 2;
                break;
        }
    }
    return static_cast<std::int32_t>(length);
}

// Relies on the order of the enum: codes up to dfD are date elements, dfHH12 to dfAMPM time
// elements, and dfLiteral lies beyond both. "HH24:NN" gives aftTime; a format with both kinds, or
// with neither, gives aftDateTime.
std::uint8_t TDateFormater::GetResultDataType() const {
    bool date = false, time = false;
    for (const TDateFormatToken& token : Tokens) {
        if (token.Code <= dfD) date = true;
        if (token.Code >= dfHH12 && token.Code <= dfAMPM) time = true;
    }
    if (time && !date) return aftTime;
    if (date && !time) return aftDate;
    return aftDateTime;
}

}  // namespace orlo::engine
