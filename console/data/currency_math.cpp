/*
 * Scales a tick count by a fraction with a single rounding; the product a * b must itself fit in
 * 128 bits.
 */
#include "console/data/currency_math.h"

#include <limits>
#include <stdexcept>

namespace orlo::console {

std::int64_t MulDivHalfEven(__int128 a, std::int64_t b, std::int64_t c) {
    const __int128 numerator = a * b;
    __int128 quotient = numerator / c;
    const __int128 remainder = numerator % c;
    const __int128 twice = 2 * (remainder < 0 ? -remainder : remainder);
    // Division truncates toward zero, so rounding steps away from it: 5/2 stays 2, 7/2 becomes 4
    // and -7/2 becomes -4.
    if (twice > c || (twice == c && quotient % 2 != 0)) quotient += numerator < 0 ? -1 : 1;
    if (quotient > std::numeric_limits<std::int64_t>::max() ||
        quotient < std::numeric_limits<std::int64_t>::min()) {
        throw std::overflow_error("price out of range");
    }
    return static_cast<std::int64_t>(quotient);
}

}  // namespace orlo::console
