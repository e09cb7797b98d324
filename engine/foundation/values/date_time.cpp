/*
 * Converts between three forms of a date or time: SQL text, TDateTime and the stored integers.
 * Texts are split into digit groups by ReadGroups, checked and turned into stored integers by the
 * Encode functions, and the TDateTime parsers convert that result in a last step. The calendar
 * arithmetic runs on days from 1970-01-01 and is shifted by kUnixEpochDay at the edges. A text of
 * the wrong shape gives false, while a right shape with impossible numbers raises.
 */
#include "engine/foundation/values/date_time.h"

#include <cmath>
#include <stdexcept>

namespace orlo::engine {

namespace {

// Day number of 1970-01-01 in the stored form.
constexpr std::int64_t kUnixEpochDay = 719163;

// Days from 1970-01-01 of a proleptic Gregorian date (eras of 400 years).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the end.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted first to round down: year -1
    // lands in era -1, not 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from 1 March: April gives (153 + 2) / 5 = 31 days before it, May
    // (306 + 2) / 5 = 61.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the era is 4 and doe 135080: 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365: doe 135080 gives (135080 - 92 + 3 - 0) / 365
    // = 369.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // Undoes the March-based year: January and February go back to the following calendar year.
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

std::int32_t CheckedDay(double day) {
    // NaN fails both comparisons.
    if (!(day >= INT32_MIN && day <= INT32_MAX)) throw std::overflow_error("Integer overflow");
    return static_cast<std::int32_t>(day);
}

// Milliseconds of the fraction of a finite value, in [-MSecsPerDay, MSecsPerDay].
std::int32_t FractionMilliseconds(TDateTime value) {
    if (!std::isfinite(value)) throw std::overflow_error("Invalid floating point operation");
    // The fraction keeps the sign of the value: -1.25 gives -0.25, which is -21600000
    // milliseconds.
    double fraction = value - std::trunc(value);
    // nearbyint rounds halves to even under the default rounding mode.
    return static_cast<std::int32_t>(std::nearbyint(fraction * MSecsPerDay));
}

}  // namespace

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

std::int32_t EncodeStoredDate(int year, int month, int day) {
    // The month is tested before DaysInMonth runs, because that function indexes its table with
    // month - 1.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month)) {
        throw std::invalid_argument("Invalid argument to date encode");
    }
    return static_cast<std::int32_t>(
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
        kUnixEpochDay);
}

void DecodeStoredDate(std::int32_t date, int& year, int& month, int& day) {
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    // Widened to 64 bits first, since subtracting from EmptyDateValue would overflow an int32.
    CivilFromDays(std::int64_t{date} - kUnixEpochDay, y, m, d);
    year = static_cast<int>(y);
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

std::int32_t EncodeStoredTime(int hour, int minute, int second, int msec) {
    if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 ||
        msec < 0 || msec >= 1000) {
        throw std::invalid_argument("Invalid argument to time encode");
    }
    // 12:30:15.250 gives 45015250; the largest result is 86399999.
    return ((hour * 60 + minute) * 60 + second) * 1000 + msec;
}

std::int32_t DateTimeToStoredDate(TDateTime value) {
    // The time of day is dropped without rounding, so unlike DateTimeToStoredDateTime this does
    // not carry into the next day.
    return CheckedDay(std::trunc(value) + DateDelta);
}

TDateTime StoredDateToDateTime(std::int32_t date) {
    return static_cast<double>(std::int64_t{date} - DateDelta);
}

std::int32_t DateTimeToStoredTime(TDateTime value) {
    std::int32_t ms = FractionMilliseconds(value);
    return ms == MSecsPerDay || ms == -MSecsPerDay ? 0 : ms;
}

TDateTime StoredTimeToDateTime(std::int32_t time) {
    double days = static_cast<double>(time) / MSecsPerDay;
    return days - std::trunc(days);
}

TZEMStoredDateTime DateTimeToStoredDateTime(TDateTime value) {
    std::int32_t ms = FractionMilliseconds(value);
    double day = std::trunc(value) + DateDelta;
    if (ms == MSecsPerDay || ms == -MSecsPerDay) {
        // A value just below 2 rounds to 86400000 ms, so day 693595 becomes 693596 at midnight. A
        // negative fraction carries one day back.
        day += ms > 0 ? 1 : -1;
        ms = 0;
    }
    // The range is checked after the carry, so the day that is returned is the one tested.
    return {CheckedDay(day), ms};
}

TDateTime StoredDateTimeToDateTime(TZEMStoredDateTime value) {
    return StoredDateToDateTime(value.Date) + StoredTimeToDateTime(value.Time);
}

bool ReadDigitGroup(std::string_view text, int count, std::uint16_t& value, std::int32_t& pos) {
    auto at = static_cast<std::size_t>(pos > 0 ? pos - 1 : 0);
    int digits = 0;
    unsigned number = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        // Digits beyond count are still consumed and counted but not added, so a long run fails
        // below without overflowing number.
        if (digits < count) number = number * 10 + static_cast<unsigned>(text[at] - '0');
        ++digits;
        ++at;
    }
    // Set on failure as well. For "2024-01-15" the first group stops at offset 4 and pos becomes
    // 6, the first digit of the month.
    pos = static_cast<std::int32_t>(at) + 2;  // one past the separator, 1-based
    if (digits != count) return false;
    value = static_cast<std::uint16_t>(number);
    return true;
}

namespace {

// Reads the groups of `counts` from the start; true when all are there and the
// text ends at most one character after the last.
template <std::size_t N>
bool ReadGroups(std::string_view text, const int (&counts)[N], std::uint16_t (&values)[N]) {
    std::int32_t pos = 1;
    for (std::size_t i = 0; i < N; ++i) {
        if (!ReadDigitGroup(text, counts[i], values[i], pos)) return false;
    }
    // After "2024-01-15" pos is 12, so lengths 10 and 11 pass and 12 does not.
    return static_cast<std::int64_t>(text.size()) < pos;
}

}  // namespace

bool ParseSqlDateStored(std::string_view text, std::int32_t& date) {
    std::uint16_t v[3];
    if (!ReadGroups(text, {4, 2, 2}, v)) return false;
    // "2024-2-3" has already returned false above; "2024-02-30" has the right shape and raises
    // here.
    date = EncodeStoredDate(v[0], v[1], v[2]);
    return true;
}

bool ParseSqlTimeStored(std::string_view text, std::int32_t& time) {
    std::uint16_t v[3];
    if (!ReadGroups(text, {2, 2, 2}, v)) return false;
    time = EncodeStoredTime(v[0], v[1], v[2], 0);
    return true;
}

bool ParseSqlDateTimeStored(std::string_view text, TZEMStoredDateTime& value) {
    std::uint16_t v[6];
    if (!ReadGroups(text, {4, 2, 2, 2, 2, 2}, v)) return false;
    value.Date = EncodeStoredDate(v[0], v[1], v[2]);
    value.Time = EncodeStoredTime(v[3], v[4], v[5], 0);
    return true;
}

bool ParseSqlDate(std::string_view text, TDateTime& value) {
    std::int32_t date = 0;
    if (!ParseSqlDateStored(text, date)) return false;
    value = StoredDateToDateTime(date);
    return true;
}

bool ParseSqlTime(std::string_view text, TDateTime& value) {
    std::int32_t time = 0;
    if (!ParseSqlTimeStored(text, time)) return false;
    value = StoredTimeToDateTime(time);
    return true;
}

bool ParseSqlDateTime(std::string_view text, TDateTime& value) {
    TZEMStoredDateTime stored{};
    if (!ParseSqlDateTimeStored(text, stored)) return false;
    value = StoredDateTimeToDateTime(stored);
    return true;
}

}  // namespace orlo::engine
