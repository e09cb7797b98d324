// The console's rule for the minutes a session is billed for.
#pragma once

#include <cstdint>

#include "common/date_time.h"

namespace orlo::common {

// The whole seconds between the two moments (either order), divided by 60 and
// rounded up; at least 1. The difference is first rounded to whole
// milliseconds, so that 61 seconds never count as 60.999 and truncate to 60.
// Never fails: huge or undefined spans give the largest 32-bit count.
std::int32_t BillableMinutes(DateTime from, DateTime to);

}  // namespace orlo::common
