/*
 * Counts started minutes between two moments, working in whole milliseconds to absorb the error of
 * fractional days.
 */
#include "common/billable_minutes.h"

#include <cmath>
#include <limits>

namespace orlo::common {

std::int32_t BillableMinutes(DateTime from, DateTime to) {
    constexpr std::int32_t kMost = std::numeric_limits<std::int32_t>::max();
    const long double milliseconds =
        std::fabs(static_cast<long double>(to) - from) * (kSecondsPerDay * 1000.0L);
    // Also catches NaN; kMost minutes are far fewer milliseconds than 2^63.
    if (!(milliseconds < 60000.0L * kMost)) return kMost;
    const std::int64_t seconds = std::llroundl(milliseconds) / 1000;
    // Adding 59 rounds up in integer division: 60 seconds give 119 / 60 = 1, 61 give 120 / 60 = 2.
    const std::int64_t minutes = (seconds + 59) / 60;
    return minutes < 1 ? 1 : static_cast<std::int32_t>(std::min<std::int64_t>(minutes, kMost));
}

}  // namespace orlo::common
