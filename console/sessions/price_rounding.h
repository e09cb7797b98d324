// Rounding of prices to the configured step and conversion into the second
// currency of receipts. Modes 0 to 6 round to 0.01, 0.05, 0.10, 0.50, 1.00,
// 5.00 and 10.00; any other mode to a whole unit. Rounding works on the exact
// Currency amount, halves to the even multiple of the step (2.675 to 0.01
// gives 2.68, 40.50 to 1.00 gives 40.00).
#pragma once

#include <cstdint>
#include <string_view>

#include "common/money.h"

namespace orlo::console {

common::Money RoundPrice(std::int32_t mode, common::Money amount);

// "0.01" to "10.00" for modes 0 to 6; empty for any other mode.
std::string_view RoundingStepText(std::int32_t mode);

// amount / rate rounded by the mode, at least one rounding step (a zero amount
// too); 0 when the rate is 0.
common::Money ConvertToSecondCurrency(std::int32_t mode, common::Money rate, common::Money amount);

}  // namespace orlo::console
