// DecimalRound against vectors made offline with Python's decimal module: each value's
// shortest decimal text (repr) quantized to the decimals in the mode's rounding (HALFPOS and
// HALFNEG composed by sign from ROUND_HALF_UP and ROUND_HALF_DOWN), printed as the nearest
// double. The tolerance makes the binary value round as its decimal text does.
#include "engine/sql/functions/decimal_rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orlo::engine {
namespace {

// The cases come in pairs of opposite sign because that is where the modes part. For -2.5 to 0
// decimals, HALFPOS goes up to -2 and HALFNEG down to -3, while HALFDOWN goes toward zero to -2
// and HALFUP away from it to -3. The RND modes ignore the half: 2.3 becomes 3 under RNDPOS and
// RNDUP.
TEST(DecimalRoundingTest, AgreesWithDecimalArithmeticInEveryMode) {
    const struct {
        double value;
        // Negative counts round to the left of the point: with -2, 1234.5 becomes 1200 or 1300.
        std::int32_t decimals;
        // HALFEVEN, HALFPOS, HALFNEG, HALFDOWN, HALFUP, RNDNEG, RNDPOS, RNDDOWN, RNDUP
        double expected[9];
    } cases[] = {
        {2.675, 2, {2.68, 2.68, 2.67, 2.67, 2.68, 2.67, 2.68, 2.67, 2.68}},
        {-2.675, 2, {-2.68, -2.67, -2.68, -2.67, -2.68, -2.68, -2.67, -2.67, -2.68}},
        {1.005, 2, {1.0, 1.01, 1.0, 1.0, 1.01, 1.0, 1.01, 1.0, 1.01}},
        {-1.005, 2, {-1.0, -1.0, -1.01, -1.0, -1.01, -1.01, -1.0, -1.0, -1.01}},
        {0.125, 2, {0.12, 0.13, 0.12, 0.12, 0.13, 0.12, 0.13, 0.12, 0.13}},
        {-0.125, 2, {-0.12, -0.12, -0.13, -0.12, -0.13, -0.13, -0.12, -0.12, -0.13}},
        {2.5, 0, {2.0, 3.0, 2.0, 2.0, 3.0, 2.0, 3.0, 2.0, 3.0}},
        {-2.5, 0, {-2.0, -2.0, -3.0, -2.0, -3.0, -3.0, -2.0, -2.0, -3.0}},
        {3.5, 0, {4.0, 4.0, 3.0, 3.0, 4.0, 3.0, 4.0, 3.0, 4.0}},
        {2.3, 0, {2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 3.0, 2.0, 3.0}},
        {-2.7, 0, {-3.0, -3.0, -3.0, -3.0, -3.0, -3.0, -2.0, -2.0, -3.0}},
        {2.0, 0, {2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0}},
        {1234.5, -2, {1200.0, 1200.0, 1200.0, 1200.0, 1200.0, 1200.0, 1300.0, 1200.0, 1300.0}},
        {-1250.0,
         -2,
         {-1200.0, -1200.0, -1300.0, -1200.0, -1300.0, -1300.0, -1200.0, -1200.0, -1300.0}},
        {1350.0, -2, {1400.0, 1400.0, 1300.0, 1300.0, 1400.0, 1300.0, 1400.0, 1300.0, 1400.0}},
        {15.0, -1, {20.0, 20.0, 10.0, 10.0, 20.0, 10.0, 20.0, 10.0, 20.0}},
        {-25.0, -1, {-20.0, -20.0, -30.0, -20.0, -30.0, -30.0, -20.0, -20.0, -30.0}},
        {1e+20, 2, {1e+20, 1e+20, 1e+20, 1e+20, 1e+20, 1e+20, 1e+20, 1e+20, 1e+20}},
        {-1e+20, 0, {-1e+20, -1e+20, -1e+20, -1e+20, -1e+20, -1e+20, -1e+20, -1e+20, -1e+20}},
        {1e+17, 0, {1e+17, 1e+17, 1e+17, 1e+17, 1e+17, 1e+17, 1e+17, 1e+17, 1e+17}},
        {123456.785,
         2,
         {123456.78, 123456.79, 123456.78, 123456.78, 123456.79, 123456.78, 123456.79, 123456.78,
          123456.79}},
        {0.1, 1, {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}},
        {8.345, 2, {8.34, 8.35, 8.34, 8.34, 8.35, 8.34, 8.35, 8.34, 8.35}},
        {1.45, 1, {1.4, 1.5, 1.4, 1.4, 1.5, 1.4, 1.5, 1.4, 1.5}},
        {-0.285, 2, {-0.28, -0.28, -0.29, -0.28, -0.29, -0.29, -0.28, -0.28, -0.29}},
        {999.9995, 3, {1000.0, 1000.0, 999.999, 999.999, 1000.0, 999.999, 1000.0, 999.999, 1000.0}},
    };
    for (const auto& c : cases) {
        // The modes are consecutive from rmHalfEven, so mode - 1 is the index into expected.
        // Reordering either the enumeration or the columns of the table breaks the match.
        for (std::uint8_t mode = rmHalfEven; mode <= rmRndUp; ++mode) {
            // The braces turn the mode into an int, since a uint8_t would be streamed as a
            // character.
            SCOPED_TRACE(testing::Message()
                         << c.value << " to " << c.decimals << " decimals, mode " << int{mode});
            // The cast matters because the comparison is exact: a 2.68 held in a wider type would
            // not equal the double nearest to 2.68.
            EXPECT_EQ(static_cast<double>(RoundTo(c.value, c.decimals, mode)),
                      c.expected[mode - 1]);
        }
    }
}

// Inputs that scaling by a power of ten cannot handle in the usual way. A scale of 10 to the 5000
// overflows even the extended format, so 5.5 must come back as it is, and 0 must not turn into the
// NaN that zero times infinity gives. Two rows do change their value: 5.0 rounded at -5000
// decimals becomes 0, and 2.675 under mode 10 becomes 2.67.
TEST(DecimalRoundingTest, ValuesWithoutAFractionToRoundComeBackUnchanged) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* shows;
        double value;
        std::int32_t decimals;
        std::uint8_t mode;
        double expected;
    } cases[] = {
        {"no mode", 2.675, 2, rmNone, 2.675},
        {"infinity", inf, 2, rmHalfUp, inf},
        {"minus infinity", -inf, 0, rmRndUp, -inf},
        {"a scaled value of 2^63 or more", 9.3e18, 0, rmRndUp, 9.3e18},
        {"an integral scaled value beyond the tolerance's reach", 123456789012345678.0, 0,
         rmHalfEven, 123456789012345678.0},
        {"decimals past the extended range", 5.5, 5000, rmHalfEven, 5.5},
        {"zero with an infinite scale", 0.0, 5000, rmRndUp, 0.0},
        {"rounding to tens past the extended range gives zero", 5.0, -5000, rmHalfEven, 0.0},
        {"a mode above 9: nearest without tolerance", 2.675, 2, 10, 2.67},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        EXPECT_EQ(static_cast<double>(RoundTo(c.value, c.decimals, c.mode)), c.expected);
    }
    // NaN is unequal to itself, so it cannot stand in the table above and needs a check of its
    // own.
    EXPECT_TRUE(std::isnan(RoundTo(std::nan(""), 2, rmHalfEven)));
}

TEST(DecimalRoundingTest, ToleranceIsAGivenParameter) {
    // Without tolerance the stored 2.67499999... rounds down.
    EXPECT_EQ(static_cast<double>(DecimalRound(2.675, 2, rmHalfUp, 0)), 2.67);
    // The stored double falls short of 2.675 by about 1.8e-16, so a tolerance of 1e-15 is enough
    // to treat it as the half, which HALFUP takes to 2.68.
    EXPECT_EQ(static_cast<double>(DecimalRound(2.675, 2, rmHalfUp, 1e-15)), 2.68);
}

}  // namespace
}  // namespace orlo::engine
