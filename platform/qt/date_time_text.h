// The texts of the programs' date-time (a double: days since 1899-12-30, the fraction the clock
// time) in the user's locale (platform/os/user_locale.h) as receipts and windows show them.
#pragma once

#include <QDate>
#include <QTime>
#include <string>

namespace orlo::platform {

struct WallClock {
    QDate date;
    QTime time;
};

// The calendar day and clock time the moment holds, as written: no time zone takes part, so
// on a day the clocks change every time shows as stored.
WallClock WallClockOf(double moment);

// The locale's short date ("12/13/26") and long time ("5:09:16 AM UTC") of the moment.
std::string ShortDateText(double moment);
std::string LongTimeText(double moment);

}  // namespace orlo::platform
