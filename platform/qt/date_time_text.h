// The programs' date-time (a double: days since 1899-12-30) as Qt's, and its texts in the user's
// locale (platform/os/user_locale.h) as receipts and windows show them.
#pragma once

#include <QDateTime>
#include <string>

namespace orlo::platform {

QDateTime ToQDateTime(double moment);
// The locale's short date ("12/13/26") and long time ("5:09:16 AM UTC") of the moment.
std::string ShortDateText(double moment);
std::string LongTimeText(double moment);

}  // namespace orlo::platform
