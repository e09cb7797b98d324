// Date format strings: every element against vectors made with Python's datetime and
// calendar (English names), names of other locales in their code page, reading back what
// is written, and the errors of malformed texts.
#include "engine/sql/functions/date_formater.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/values/data_types.h"
#include "tests/support/locale_scope.h"

namespace orlo::engine {
namespace {

using test::LocaleScope;

// Builds the stored date and time pair the tests compare with. Left-out time parts mean midnight,
// and milliseconds are always 0, so an expectation is exact to the second.
TZEMStoredDateTime Stamp(int year, int month, int day, int hour = 0, int minute = 0,
                         int second = 0) {
    return {EncodeStoredDate(year, month, day), EncodeStoredTime(hour, minute, second, 0)};
}

// Compares the two halves separately, so a failure shows whether the date or the time went wrong.
// The checks do not stop the test, so a loop goes on to its other cases, and what names the
// failing one.
void ExpectStamp(const TZEMStoredDateTime& value, const TZEMStoredDateTime& expected,
                 const std::string& what) {
    EXPECT_EQ(value.Date, expected.Date) << what;
    EXPECT_EQ(value.Time, expected.Time) << what;
}

// Code 26 is literal text, the other codes are elements. Elements match in any letter case, and
// the token keeps the spelling of the format. The longest element wins: "hh12ampm" starts with
// 15:hh12, not with HH (17). A doubled quote inside quotes ends one literal and starts another, so
// 'it''s' gives the two tokens it and s, and an empty pair of quotes still gives a token with
// empty text.
TEST(DateFormaterTest, CompilesElementsLiteralsAndQuotes) {
    struct Case {
        const char* format;
        const char* tokens;  // code:text, blank separated
    } cases[] = {
        {"YYYY-MM-DD", "0:YYYY 26:- 6:MM 26:- 10:DD"},
        {"DD.MM.YYYY HH24:NN", "10:DD 26:. 6:MM 26:. 0:YYYY 26:_ 16:HH24 26:: 21:NN"},
        {"\"Day\" DD", "26:Day 26:_ 10:DD"},
        {"'it''s' d", "26:it 26:s 26:_ 14:d"},
        {"''HH", "26: 17:HH"},
        {"x'He said \"hi\"", "26:x 26:He_said_\"hi\""},
        {"monthMonDy", "4:month 5:Mon 12:Dy"},
        {"hh12ampm", "15:hh12 25:ampm"},
    };
    for (const Case& c : cases) {
        TDateFormater formater(c.format);
        std::string tokens;
        for (const TDateFormatToken& token : formater.Tokens) {
            std::string text = token.Text;
            // Blanks separate the tokens in the expected string, so a blank inside a token's text
            // is shown as an underscore.
            for (char& ch : text)
                if (ch == ' ') ch = '_';
            tokens += (tokens.empty() ? "" : " ") + std::to_string(token.Code) + ":" + text;
        }
        EXPECT_EQ(tokens, c.tokens) << c.format;
    }
}

// Vectors from Python: datetime fields, calendar.month_name / day_name, isoweekday, tm_yday.
TEST(DateFormaterTest, EveryElementMatchesPythonVectors) {
    LocaleScope scope("en_US", "windows-1252");
    // Some elements are easily mistaken: DDD is the short day name, DY the day of the year, DW the
    // weekday counted from Monday as 1, and D the day of the month without a leading zero. HH12
    // and H run from 0 to 11: 13:45 gives 01 and 1, while 12:30 gives 00 and 0, so that just AMPM
    // tells noon from midnight.
    const char* format =
        "YYYY|YY|Q|MONTH|MON|MM|M|RM|DDD|DD|DAY|DY|DW|D|HH12|HH24|H24|H|NN|N|SS|S|AMPM";
    struct Case {
        int year, month, day, hour, minute, second;
        const char* text;
    } cases[] = {
        {2009, 2, 1, 0, 0, 0,
         "2009|09|1|February|Feb|02|2|II|Sun|01|Sunday|32|7|1|00|00|0|0|00|0|00|0|AM"},
        {2009, 7, 15, 13, 45, 7,
         "2009|09|3|July|Jul|07|7|VII|Wed|15|Wednesday|196|3|15|01|13|13|1|45|45|07|7|PM"},
        {2000, 12, 31, 12, 30, 59,
         "2000|00|4|December|Dec|12|12|XII|Sun|31|Sunday|366|7|31|00|12|12|0|30|30|59|59|PM"},
        {1, 1, 1, 23, 5, 9,
         "0001|01|1|January|Jan|01|1|I|Mon|01|Monday|1|1|1|11|23|23|11|05|5|09|9|PM"},
        {9999, 12, 31, 11, 59, 0,
         "9999|99|4|December|Dec|12|12|XII|Fri|31|Friday|365|5|31|11|11|11|11|59|59|00|0|AM"},
        {2024, 2, 29, 1, 2, 3,
         "2024|24|1|February|Feb|02|2|II|Thu|29|Thursday|60|4|29|01|01|1|1|02|2|03|3|AM"},
        {1899, 12, 30, 0, 0, 0,
         "1899|99|4|December|Dec|12|12|XII|Sat|30|Saturday|364|6|30|00|00|0|0|00|0|00|0|AM"},
    };
    // One formatter serves all the cases, so nothing of one value may remain in the next text.
    TDateFormater formater(format);
    for (const Case& c : cases) {
        const TZEMStoredDateTime stamp = Stamp(c.year, c.month, c.day, c.hour, c.minute, c.second);
        const std::string text = formater.FormatDateTime(stamp);
        EXPECT_EQ(text, c.text);
        // The result length depends on the format, not on the value, so it is an upper bound:
        // February is shorter than the room kept for a month name.
        EXPECT_LE(static_cast<std::int32_t>(text.size()), formater.GetResultLength()) << text;
    }
}

// A part the text does not give keeps its base value: 1899-12-30 for the date, midnight for the
// time. A quarter without a month stands for its first month, so "2 2009 05" is 5 April, but
// without a day element the whole date stays at the base, as in "2 2009". Where a text holds a
// weekday or day of the year beside a full date, the two agree. In "PM 11:30" the marker comes
// before the hour, so it has to be kept until the hour is known: 11 + 12 = 23.
TEST(DateFormaterTest, ReadsTexts) {
    LocaleScope scope("en_US", "windows-1252");
    struct Case {
        const char* text;
        const char* format;
        TZEMStoredDateTime expected;
    } cases[] = {
        {"2009-07-15", "YYYY-MM-DD", Stamp(2009, 7, 15)},
        {"13:45", "HH24:NN", Stamp(1899, 12, 30, 13, 45)},
        {"3/7/2009", "D/M/YYYY", Stamp(2009, 7, 3)},
        {"2 2009 05", "Q YYYY DD", Stamp(2009, 4, 5)},
        {"2 2009", "Q YYYY", Stamp(1899, 12, 30)},
        // Month names of the locale in any letter case, long or short; the rest follows.
        {"15 Jan 2009", "DD MON YYYY", Stamp(2009, 1, 15)},
        {"15 january 2009 10", "DD MONTH YYYY HH24", Stamp(2009, 1, 15, 10)},
        {"15 SEPTEMBER 2009", "DD MON YYYY", Stamp(2009, 9, 15)},
        {"Wednesday 15.07.2009", "DAY DD.MM.YYYY", Stamp(2009, 7, 15)},
        {"Wed 15.07.2009", "DDD DD.MM.YYYY", Stamp(2009, 7, 15)},
        {"196/15.07.2009", "DY/DD.MM.YYYY", Stamp(2009, 7, 15)},
        {"32 01.02.2009", "DY DD.MM.YYYY", Stamp(2009, 2, 1)},
        {"7 01.02.2009", "DW DD.MM.YYYY", Stamp(2009, 2, 1)},
        // Roman numerals, the longest that matches.
        {"1 viii 2009", "D RM YYYY", Stamp(2009, 8, 1)},
        {"1 XII 2009", "D RM YYYY", Stamp(2009, 12, 1)},
        {"1 IX 2009", "D RM YYYY", Stamp(2009, 9, 1)},
        {"1 IV 2009", "D RM YYYY", Stamp(2009, 4, 1)},
        // AM and PM: 12 AM is midnight, 12 PM and 00 PM noon.
        {"05 PM", "HH AMPM", Stamp(1899, 12, 30, 17)},
        {"05 am", "HH AMPM", Stamp(1899, 12, 30, 5)},
        {"12 AM", "HH AMPM", Stamp(1899, 12, 30, 0)},
        {"12 PM", "HH AMPM", Stamp(1899, 12, 30, 12)},
        {"00 PM", "HH AMPM", Stamp(1899, 12, 30, 12)},
        {"PM 11:30", "AMPM HH:NN", Stamp(1899, 12, 30, 23, 30)},
        // The two-digit year pivot.
        {"01.01.29", "DD.MM.YY", Stamp(2029, 1, 1)},
        {"01.01.30", "DD.MM.YY", Stamp(1930, 1, 1)},
        {"01.01.00", "DD.MM.YY", Stamp(2000, 1, 1)},
        {"01.01.99", "DD.MM.YY", Stamp(1999, 1, 1)},
    };
    for (const Case& c : cases)
        ExpectStamp(TDateFormater(c.format).ParseDateTime(c.text), c.expected,
                    std::string(c.text) + " / " + c.format);
}

// Ranges are checked even for elements that would not decide the result: "5 2009" raises under "Q
// YYYY", although "2 2009" gives the base date under the same format.
TEST(DateFormaterTest, MalformedTextsRaise) {
    LocaleScope scope("en_US", "windows-1252");
    struct Case {
        const char* text;
        const char* format;
    } cases[] = {
        {"15 Jxn 2009", "DD MON YYYY"},  // no month name
        {"15 Q 2009", "DD RM YYYY"},     // no Roman numeral
        {"Wxd 15", "DDD DD"},            // no day name
        {"2009-13-01", "YYYY-MM-DD"},    // month 13
        {"2009-02-30", "YYYY-MM-DD"},    // no such day
        {"2009-0a-01", "YYYY-MM-DD"},    // no digits
        {"2009-07", "YYYY-MM-DD"},       // text too short
        {"13 PM", "HH AMPM"},            // no such hour on a 12-hour clock
        {"13 AM", "HH AMPM"},           {"24:00", "HH24:NN"},  {"5 2009", "Q YYYY"},
        {"400 2009", "DY YYYY"},        {"8 2009", "DW YYYY"},
    };
    for (const Case& c : cases)
        EXPECT_THROW(TDateFormater(c.format).ParseDateTime(c.text), std::invalid_argument)
            << c.text << " / " << c.format;
    // A wrong AM/PM marker is reported as an engine error with its own number, and the message
    // quotes the text found, so this case is checked apart from the table.
    try {
        TDateFormater("HH AMPM").ParseDateTime("05 XM");
        FAIL() << "no error";
    } catch (const EZEMException& e) {
        EXPECT_EQ(e.NativeError(), 30129);
        EXPECT_NE(std::string(e.what()).find("'XM'"), std::string::npos) << e.what();
    }
}

// Date elements alone give a date, time elements alone a time, and both together, or literals
// alone, a date-time. The length adds up the widest output of each token, not the letters of the
// format: "RM Q" is 4 for VIII, 1 for the blank and 1 for the quarter, and HH24 counts 2.
TEST(DateFormaterTest, ResultTypeAndLength) {
    LocaleScope scope("en_US", "windows-1252");
    struct Case {
        const char* format;
        std::uint8_t type;
        std::int32_t length;
    } cases[] = {
        {"YYYY-MM-DD", aftDate, 10},
        {"HH24:NN", aftTime, 5},
        {"DD.MM.YYYY HH24:NN", aftDateTime, 16},
        {"'text only'", aftDateTime, 9},
        {"DY", aftDate, 3},
        {"RM Q", aftDate, 6},
        {"MONTH", aftDate, 9},  // September
        {"DAY", aftDate, 9},    // Wednesday
        {"MON DDD", aftDate, 7},
        {"AMPM", aftTime, 2},
    };
    for (const Case& c : cases) {
        TDateFormater formater(c.format);
        EXPECT_EQ(formater.GetResultDataType(), c.type) << c.format;
        EXPECT_EQ(formater.GetResultLength(), c.length) << c.format;
    }
}

// Czech names in windows-1250: written in their stand-alone form, read in either form and
// in any case; the reserved length fits the longest name.
TEST(DateFormaterTest, CzechNamesInTheirCodePage) {
    LocaleScope scope("cs_CZ", "windows-1250");
    // The formatter works on bytes of the code page, so the expected names are converted from
    // UTF-16 before they are compared or parsed.
    const auto ansi = [](std::u16string_view text) { return platform::WideToAnsi(text); };
    TDateFormater longNames("DAY DD MONTH YYYY");
    const std::string written = longNames.FormatDateTime(Stamp(2009, 7, 15));
    EXPECT_EQ(written, ansi(u"středa 15 červenec 2009"));
    ExpectStamp(longNames.ParseDateTime(written), Stamp(2009, 7, 15), written);
    // Ř lies outside ASCII, so matching in any case has to follow the code page.
    ExpectStamp(longNames.ParseDateTime(ansi(u"STŘEDA 15 července 2009")), Stamp(2009, 7, 15),
                "genitive, upper case");
    // červen is a prefix of červenec: the longest name wins.
    ExpectStamp(TDateFormater("MONTH YYYY").ParseDateTime(ansi(u"červen 2009")),
                Stamp(1899, 12, 30), "no day element");
    ExpectStamp(TDateFormater("D MONTH YYYY").ParseDateTime(ansi(u"1 červen 2009")),
                Stamp(2009, 6, 1), "June");
    // Stopping at červen would yield June and leave "ec" where the format expects a blank.
    ExpectStamp(TDateFormater("D MONTH YYYY").ParseDateTime(ansi(u"1 červenec 2009")),
                Stamp(2009, 7, 1), "July");
    // The first seven days of a month hold each weekday once, so the 84 texts pair every month
    // name with every day name.
    TDateFormater names("DAY MONTH");
    for (int month = 1; month <= 12; ++month)
        for (int day = 1; day <= 7; ++day) {
            const std::string text = names.FormatDateTime(Stamp(2009, month, day));
            EXPECT_LE(static_cast<std::int32_t>(text.size()), names.GetResultLength()) << text;
        }
}

TEST(DateFormaterTest, RoundTrips) {
    LocaleScope scope("en_US", "windows-1252");
    // Each format carries the full date and the time to the second, since a part left out could
    // not come back. The 12-hour formats need AMPM, or 13:45:07 would return as 01:45:07. HH24NNSS
    // has no separators, so 134507 must be split by the fixed width of its elements.
    const char* formats[] = {
        "YYYY-MM-DD HH24:NN:SS",
        "DD MON YYYY H:N:S AMPM",
        "DAY, D MONTH YEAR HH12.NN.SS AMPM",
        "DDD DD/RM/YYYY HH24NNSS",
        "\"Day\" DD.M.YYYY H24:NN:S",
    };
    // Noon and midnight are both written with hour 0 on the 12-hour clock and differ in the marker
    // alone. The years 1 and 9999 test the four-digit year at its ends.
    const TZEMStoredDateTime stamps[] = {
        Stamp(2009, 7, 15, 13, 45, 7),   Stamp(2000, 12, 31, 12, 0, 0), Stamp(1, 1, 1, 0, 0, 0),
        Stamp(9999, 12, 31, 23, 59, 59), Stamp(2024, 2, 29, 0, 30, 1),  Stamp(1970, 5, 9, 11, 5, 0),
    };
    for (const char* format : formats) {
        // The same formatter writes and reads all the stamps in turn, so a PM read for one must
        // not shift the hour of the next.
        TDateFormater formater(format);
        for (const TZEMStoredDateTime& stamp : stamps) {
            const std::string text = formater.FormatDateTime(stamp);
            ExpectStamp(formater.ParseDateTime(text), stamp, std::string(format) + ": " + text);
        }
    }
}

}  // namespace
}  // namespace orlo::engine
