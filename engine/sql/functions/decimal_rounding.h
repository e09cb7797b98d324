// Rounding of a floating-point value to a number of decimals by one of nine modes. The
// value is scaled in 80-bit precision and a tolerance proportional to the value absorbs the
// error of its binary representation, so that 2.675 (stored as 2.67499999...) rounds to
// 2.68 as written. An exactly integral scaled value is never moved, and one of 2^63 or more
// is already integral: both give the value back. Stateless.
#pragma once

#include <cstdint>
#include <limits>

namespace orlo::engine {

static_assert(std::numeric_limits<long double>::digits == 64,
              "rounding needs the 80-bit extended format of x86-64");

enum TZEMRoundingMode : std::uint8_t {
    rmNone = 0,      // the value unchanged
    rmHalfEven = 1,  // nearest; a tie to the even neighbour
    rmHalfPos = 2,   // nearest; a tie towards plus infinity
    rmHalfNeg = 3,   // nearest; a tie towards minus infinity
    rmHalfDown = 4,  // nearest; a tie towards zero
    rmHalfUp = 5,    // nearest; a tie away from zero
    rmRndNeg = 6,    // towards minus infinity
    rmRndPos = 7,    // towards plus infinity
    rmRndDown = 8,   // towards zero
    rmRndUp = 9,     // away from zero
};

// Decimals below 0 round to tens, hundreds, ...; a mode above 9 rounds to nearest, ties to
// even, without tolerance. epsilon is the relative tolerance.
long double DecimalRound(long double value, std::int32_t decimals, std::uint8_t mode,
                         double epsilon);
// DecimalRound with the tolerance of a double (5.481726184209375E-16).
long double RoundTo(double value, std::int32_t decimals, std::uint8_t mode);

}  // namespace orlo::engine
