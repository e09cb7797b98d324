// Exact arithmetic on Currency tick counts (ten-thousandths) for the pricing:
// products are formed in 128 bits, so nothing is lost before the one rounding
// (halves to even) that each price step makes.
#pragma once

#include <cstdint>

namespace orlo::console {

// a * b / c rounded to the nearest integer, halves to even; c > 0. Throws
// std::overflow_error when the result leaves the 64-bit range.
std::int64_t MulDivHalfEven(__int128 a, std::int64_t b, std::int64_t c);

}  // namespace orlo::console
