// The texts of the programs' date-time (a double: days since 1899-12-30, the fraction the clock
// time) in the user's locale (platform/os/user_locale.h) as receipts and windows show them.
#pragma once

#include <string>

namespace orlo::platform {

// The locale's short date ("12/13/26") and long time ("5:09:16 AM UTC") of the moment.
std::string ShortDateText(double moment);
std::string LongTimeText(double moment);

}  // namespace orlo::platform
