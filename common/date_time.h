// The programs' date-time: days since 1899-12-30 as a double, the time of day
// being the fraction (0.5 is noon). Stored dates and the console's session
// times use this form.
#pragma once

namespace orlo::common {

using DateTime = double;

inline constexpr double kSecondsPerDay = 86400.0;

}  // namespace orlo::common
