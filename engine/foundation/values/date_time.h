// Stored dates and times and the fixed SQL texts of them. A stored DATE is a
// day number with 0001-01-01 as day 1 in the proleptic Gregorian calendar
// (1899-12-30, the origin of TDateTime, is day 693594); a stored TIME counts
// milliseconds since midnight; a DATETIME is the two, date first.
// EmptyDateValue (the lowest int32) is "no date". Calendar errors raise
// std::invalid_argument, out-of-range numbers std::overflow_error.
#pragma once

#include <climits>
#include <cstdint>
#include <string_view>

namespace orlo::engine {

// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;

constexpr std::int32_t EmptyDateValue = INT32_MIN;
constexpr std::int32_t DateDelta = 693594;
constexpr std::int32_t MSecsPerDay = 86400000;

struct TZEMStoredDateTime {
    std::int32_t Date;
    std::int32_t Time;
};

// Calendar arithmetic on stored day numbers, valid for years 1 to 9999 (the
// range EncodeStoredDate accepts); DecodeStoredDate works for any day number.
std::int32_t EncodeStoredDate(int year, int month, int day);
void DecodeStoredDate(std::int32_t date, int& year, int& month, int& day);
bool IsLeapYear(int year);
// Milliseconds of a time of day; hour below 24, minute and second below 60,
// milliseconds below 1000.
std::int32_t EncodeStoredTime(int hour, int minute, int second, int msec);

std::int32_t DateTimeToStoredDate(TDateTime value);
TDateTime StoredDateToDateTime(std::int32_t date);
// Milliseconds of the fraction, halves rounded to even; a fraction that rounds
// to a whole day gives 0 (the next day's midnight).
std::int32_t DateTimeToStoredTime(TDateTime value);
TDateTime StoredTimeToDateTime(std::int32_t time);
// A time of day that rounds to a whole day carries into the date.
TZEMStoredDateTime DateTimeToStoredDateTime(TDateTime value);
TDateTime StoredDateTimeToDateTime(TZEMStoredDateTime value);

// Reads `count` decimal digits at the 1-based `pos` and skips one separator after
// them; true when exactly `count` digits stood there.
bool ReadDigitGroup(std::string_view text, int count, std::uint16_t& value, std::int32_t& pos);

// "YYYY-MM-DD", "HH:MM:SS" and the two joined, any single non-digit separating the
// groups and at most one character after the last. False for a text of another
// shape; an impossible date or time in the right shape raises std::invalid_argument.
bool ParseSqlDate(std::string_view text, TDateTime& value);
bool ParseSqlTime(std::string_view text, TDateTime& value);
bool ParseSqlDateTime(std::string_view text, TDateTime& value);

// The same readers giving the stored form directly (exact also before 1899-12-30).
bool ParseSqlDateStored(std::string_view text, std::int32_t& date);
bool ParseSqlTimeStored(std::string_view text, std::int32_t& time);
bool ParseSqlDateTimeStored(std::string_view text, TZEMStoredDateTime& value);

}  // namespace orlo::engine
