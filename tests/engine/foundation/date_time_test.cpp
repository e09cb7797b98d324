/*
 * Checks the conversions between calendar dates, floating-point TDateTime values, stored day
 * numbers, stored milliseconds and SQL text. Day numbers are compared with C++20 chrono as an
 * independent reference, and later tests then build their expected values with EncodeStoredDate.
 * Bad input has three outcomes here: impossible calendar or clock fields raise invalid_argument,
 * NaN and values too large for the stored form raise overflow_error, and text of the wrong shape
 * makes a parser return false.
 */
#include "engine/foundation/values/date_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace orlo::engine {
namespace {

using namespace std::chrono;

// Stored day number of a date by C++20 chrono: days since 0001-01-01, plus one.
std::int64_t ChronoDay(int y, unsigned m, unsigned d) {
    return (sys_days{year{y} / month{m} / day{d}} - sys_days{year{1} / January / 1}).count() + 1;
}

TEST(DateTime, DayNumbersAgreeWithChronoOverTheWholeCalendar) {
    // This is the day TDateTime counts as 0.0, so 693594 is also the distance between the two day
    // scales.
    EXPECT_EQ(EncodeStoredDate(1899, 12, 30), 693594);
    EXPECT_EQ(EncodeStoredDate(1, 1, 1), 1);
    EXPECT_EQ(EncodeStoredDate(9999, 12, 31), ChronoDay(9999, 12, 31));
    // Every day from 0001-01-01 to 9999-12-31, through both directions.
    sys_days first = sys_days{year{1} / January / 1};
    sys_days last = sys_days{year{9999} / December / 31};
    std::int32_t expected = 1;
    // The date and its expected number advance together from 0001-01-01 and 1, so one skipped or
    // doubled day would shift every later comparison.
    for (sys_days d = first; d <= last; d += days{1}, ++expected) {
        year_month_day ymd{d};
        int y = int(ymd.year());
        auto m = unsigned(ymd.month()), dd = unsigned(ymd.day());
        // Encoding is compared only where month lengths and leap years show; decoding below is
        // compared on each day.
        if (dd == 1 || (m == 2 && dd >= 28)) {  // month starts and leap-day edges
            ASSERT_EQ(EncodeStoredDate(y, int(m), int(dd)), expected) << y << "-" << m << "-" << dd;
        }
        int gy, gm, gd;
        DecodeStoredDate(expected, gy, gm, gd);
        // A fatal assertion stops at the first wrong day, where a plain expectation could report
        // millions of them.
        ASSERT_TRUE(gy == y && gm == int(m) && gd == int(dd)) << expected;
    }
    // Decoding works at the far ends of int32 too (beyond chrono's years): each day
    // there is the calendar day after the one before.
    for (std::int32_t start : {EmptyDateValue, std::int32_t{INT32_MAX - 800}}) {
        int py, pm, pd;
        DecodeStoredDate(start, py, pm, pd);
        // From the upper start the last day checked is INT32_MAX - 1 and the final increment lands
        // on INT32_MAX, so the counter does not overflow. The 799 steps cover more than two years,
        // so month and year changes are both met.
        for (std::int32_t n = start + 1; n - start < 800; ++n) {
            int y, m, d;
            DecodeStoredDate(n, y, m, d);
            // Only the succession of days is tested here; month lengths are compared with chrono
            // in the loop above.
            bool nextDay = (y == py && m == pm && d == pd + 1) ||
                           (y == py && m == pm + 1 && d == 1) || (y == py + 1 && m == 1 && d == 1);
            ASSERT_TRUE(nextDay) << n << ": " << y << "-" << m << "-" << d;
            py = y, pm = m, pd = d;
        }
    }
}

TEST(DateTime, CalendarRefusesImpossibleDatesAndTimes) {
    // 1900 is divisible by 100 but not by 400, so it has no February 29, while 2000 below has one.
    // Encoding takes years 1 to 9999 only, although decoding goes beyond them.
    struct Case {
        int y, m, d;
    } bad[] = {{0, 1, 1},     {10000, 1, 1}, {2004, 2, 30}, {1900, 2, 29},
               {2001, 13, 1}, {2001, 4, 31}, {2001, 1, 0}};
    for (const Case& c : bad) EXPECT_THROW(EncodeStoredDate(c.y, c.m, c.d), std::invalid_argument);
    EXPECT_NO_THROW(EncodeStoredDate(2000, 2, 29));
    EXPECT_THROW(EncodeStoredTime(24, 0, 0, 0), std::invalid_argument);
    EXPECT_THROW(EncodeStoredTime(0, 60, 0, 0), std::invalid_argument);
    // The last millisecond of the day is 86399999, so a valid time stays below MSecsPerDay.
    EXPECT_EQ(EncodeStoredTime(23, 59, 59, 999), MSecsPerDay - 1);
}

TEST(DateTime, DateTimeToStoredForms) {
    EXPECT_EQ(DateTimeToStoredDate(0.0), 693594);
    // 693594 - 693593 = 1, which is 0001-01-01.
    EXPECT_EQ(DateTimeToStoredDate(-693593.0), 1);
    // Before the origin the fraction is a negative time of the day before.
    TZEMStoredDateTime v = DateTimeToStoredDateTime(-1.25);
    // -1.25 splits toward zero into -1 day and -0.25 day: 693594 - 1 = 693593, and -0.25 *
    // 86400000 = -21600000. Rounding the day down to -2 would give a positive time instead.
    EXPECT_EQ(v.Date, 693593);
    EXPECT_EQ(v.Time, -21600000);
    EXPECT_DOUBLE_EQ(StoredDateTimeToDateTime(v), -1.25);
    // A stored time past one day wraps: 25 hours become 1 hour, which is 1/24 of a day.
    EXPECT_NEAR(StoredTimeToDateTime(25 * 3600000), 1.0 / 24, 1e-12);
    EXPECT_EQ(DateTimeToStoredTime(0.5), 43200000);
    // Halves of a millisecond round to even.
    EXPECT_EQ(DateTimeToStoredTime(2.5 / MSecsPerDay), 2);
    // Together the two halves single out the rule: rounding half up would turn 2.5 into 3, and
    // truncation would turn 3.5 into 3.
    EXPECT_EQ(DateTimeToStoredTime(3.5 / MSecsPerDay), 4);
}

TEST(DateTime, TimeRoundedToAWholeDayCarriesIntoTheDate) {
    // The time part is 86399999.8 ms and rounds to 86400000, a full day that no stored time may
    // hold. It becomes time 0, and the day goes from 10 to 11.
    double justBeforeMidnight = 10.0 + (MSecsPerDay - 0.2) / MSecsPerDay;
    TZEMStoredDateTime v = DateTimeToStoredDateTime(justBeforeMidnight);
    EXPECT_EQ(v.Date, DateDelta + 11);
    EXPECT_EQ(v.Time, 0);
    // A time alone has no date to carry into, so the full day simply becomes 0.
    EXPECT_EQ(DateTimeToStoredTime(justBeforeMidnight), 0);
    // Before the origin the carry goes the other way, from day -10 to day -11.
    v = DateTimeToStoredDateTime(-(10.0 + (MSecsPerDay - 0.2) / MSecsPerDay));
    EXPECT_EQ(v.Date, DateDelta - 11);
    EXPECT_EQ(v.Time, 0);
}

TEST(DateTime, NonFiniteAndOutOfRangeValuesRaise) {
    const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             1e300,
                             -1e300,
                             double(INT32_MAX)};
    // INT32_MAX itself fits an int32, but adding DateDelta to reach the stored number does not.
    // NaN needs its own care because every ordered comparison with it is false.
    for (double value : values) {
        EXPECT_THROW(DateTimeToStoredDate(value), std::overflow_error) << value;
        EXPECT_THROW(DateTimeToStoredDateTime(value), std::overflow_error) << value;
    }
    EXPECT_THROW(DateTimeToStoredTime(std::nan("")), std::overflow_error);
    // The largest day that still fits: adding DateDelta gives exactly INT32_MAX.
    EXPECT_EQ(DateTimeToStoredDate(double(INT32_MAX - DateDelta)), INT32_MAX);
}

TEST(DateTime, ReadDigitGroupSkipsOneSeparator) {
    std::uint16_t value = 0;
    // Positions count from 1. Four digits from 1 end before the hyphen at 5, and skipping it
    // leaves 6.
    std::int32_t pos = 1;
    EXPECT_TRUE(ReadDigitGroup("2004-01", 4, value, pos));
    EXPECT_EQ(value, 2004);
    EXPECT_EQ(pos, 6);
    EXPECT_TRUE(ReadDigitGroup("2004-01", 2, value, pos));
    EXPECT_EQ(value, 1);
    // The position moves one past the group even at the end of the text: digits at 6 and 7, then 8
    // for the absent separator, leave 9. Code that goes on reading must allow for a position
    // beyond the length.
    EXPECT_EQ(pos, 9);
    pos = 1;
    // The whole run of six digits is consumed although two were asked for, and the wrong count
    // gives false. The position still moves: 1 + 6 digits + 1 separator = 8.
    EXPECT_FALSE(ReadDigitGroup("123456", 2, value, pos));
    EXPECT_EQ(pos, 8);
}

TEST(DateTime, SqlTexts) {
    enum Kind { Date, Time, Both };
    // The date and time fields count only for accepted texts of a kind that has that part;
    // elsewhere they are fillers. As an example of a time, 10:20:30 is 36000 + 1200 + 30 = 37230
    // seconds, or 37230000 ms.
    struct Case {
        Kind kind;
        const char* text;
        bool accepted;
        std::int32_t date, time;
    } cases[] = {
        {Date, "2004-01-05", true, EncodeStoredDate(2004, 1, 5), 0},
        {Date, "2004/01/05", true, EncodeStoredDate(2004, 1, 5), 0},
        {Date, "2004-01-05 ", true, EncodeStoredDate(2004, 1, 5), 0},
        {Date, "0001-01-01", true, 1, 0},
        {Date, "2004-1-5", false, 0, 0},
        {Date, "04-01-05", false, 0, 0},
        {Date, "2004-01-05xy", false, 0, 0},
        {Date, "2004-01-05 10:20:30", false, 0, 0},
        {Date, "", false, 0, 0},
        {Time, "10:20:30", true, 0, 37230000},
        {Time, "10:20", false, 0, 0},
        {Time, "23:59:59.", true, 0, MSecsPerDay - 1000},
        {Both, "2004-01-05 10:20:30", true, EncodeStoredDate(2004, 1, 5), 37230000},
        {Both, "2004-01-05T10:20:30", true, EncodeStoredDate(2004, 1, 5), 37230000},
        {Both, "1800-03-01 12:00:00", true, EncodeStoredDate(1800, 3, 1), 43200000},
        {Both, "2004-01-05", false, 0, 0},
    };
    // Each text goes through the parser for stored values and the one for TDateTime, which must
    // agree on acceptance. For dates and times alone, the TDateTime is converted back and must
    // give the same stored number.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::int32_t date = 0, time = 0;
        TZEMStoredDateTime both{};
        TDateTime value = 0;
        switch (c.kind) {
            case Date:
                ASSERT_EQ(ParseSqlDateStored(c.text, date), c.accepted);
                ASSERT_EQ(ParseSqlDate(c.text, value), c.accepted);
                if (c.accepted) {
                    EXPECT_EQ(date, c.date);
                }
                if (c.accepted) {
                    EXPECT_EQ(DateTimeToStoredDate(value), c.date);
                }
                break;
            case Time:
                ASSERT_EQ(ParseSqlTimeStored(c.text, time), c.accepted);
                ASSERT_EQ(ParseSqlTime(c.text, value), c.accepted);
                if (c.accepted) {
                    EXPECT_EQ(time, c.time);
                }
                if (c.accepted) {
                    EXPECT_EQ(DateTimeToStoredTime(value), c.time);
                }
                break;
            case Both:
                ASSERT_EQ(ParseSqlDateTimeStored(c.text, both), c.accepted);
                ASSERT_EQ(ParseSqlDateTime(c.text, value), c.accepted);
                if (c.accepted) {
                    EXPECT_EQ(both.Date, c.date);
                }
                if (c.accepted) {
                    EXPECT_EQ(both.Time, c.time);
                }
                break;
        }
    }
    TDateTime value;
    // These texts have the right shape but name no real date or time, so the parsers raise instead
    // of returning false. Callers have to handle both outcomes.
    EXPECT_THROW(ParseSqlDate("2004-02-30", value), std::invalid_argument);
    EXPECT_THROW(ParseSqlTime("24:00:00", value), std::invalid_argument);
    EXPECT_THROW(ParseSqlDateTime("2004-13-01 00:00:00", value), std::invalid_argument);
}

}  // namespace
}  // namespace orlo::engine
