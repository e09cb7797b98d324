/*
 * Checks price rounding, the step texts and the conversion to a second currency with tables of
 * whole tick counts, so no floating-point value blurs an exact half. The conversion cases build on
 * the rounding ones: a quotient is rounded by the same modes and then raised to at least one step.
 */
#include "console/sessions/price_rounding.h"

#include <gtest/gtest.h>

namespace orlo::console {
namespace {

using common::Money;

// Ten thousand ticks make one unit, so 26750 is 2.675 and a step of 0.05 is 500 ticks.
Money Ticks(std::int64_t ticks) {
    return Money::FromTicks(ticks);
}

// A half goes to the even number of steps, not to the even digit: in mode 3 a step is 5000 ticks,
// so 17500 is 3.5 steps, becomes 4 and gives 20000.
TEST(RoundPrice, EveryModeHalvesToEven) {
    struct Case {
        std::int32_t mode;
        std::int64_t amount, expected;  // ticks
    } cases[] = {
        {0, 26750, 26800},    // 2.675 -> 2.68 (268 even)
        {0, 26650, 26600},    // 2.665 -> 2.66
        {0, -26750, -26800},  // sign kept
        {1, 10200, 10000},    // 1.02 -> 1.00
        {1, 10300, 10500},    // 1.03 -> 1.05
        {1, 10250, 10000},    // 1.025: 20.5 steps -> 20
        {2, 12500, 12000},    // 1.25 -> 1.20 (12 even)
        {3, 12500, 10000},    // 1.25: 2.5 half-steps -> 2 -> 1.00
        {3, 17500, 20000},    // 1.75: 3.5 -> 4 -> 2.00
        {4, 405000, 400000},  // 40.5 -> 40
        {4, 415000, 420000},  // 41.5 -> 42
        {5, 75000, 100000},   // 7.50 -> 10.00 (1.5 steps -> 2)
        {5, 125000, 100000},  // 12.50 -> 10.00 (2.5 -> 2)
        {6, 150000, 200000},  // 15 -> 20
        {6, 250000, 200000},  // 25 -> 20
        {7, 25000, 20000},    // any other mode: whole units, 2.5 -> 2
        {-1, 35000, 40000},   // 3.5 -> 4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " amount " << c.amount);
        EXPECT_EQ(RoundPrice(c.mode, Ticks(c.amount)), Ticks(c.expected));
    }
}

// The table begins at mode -1, hence the index mode + 1: mode 1 reads "0.05" at index 2. Both ends
// lie outside the known modes and expect an empty text.
TEST(RoundingStepText, KnownModesOnly) {
    const char* expected[] = {"", "0.01", "0.05", "0.10", "0.50", "1.00", "5.00", "10.00", ""};
    for (int mode = -1; mode <= 7; ++mode) EXPECT_EQ(RoundingStepText(mode), expected[mode + 1]);
}

// The minimum of one step holds even for a zero amount, but not for a zero rate, which gives 0,
// nor for a mode without a step.
TEST(ConvertToSecondCurrency, AtLeastOneStep) {
    struct Case {
        const char* what;
        std::int32_t mode;
        std::int64_t rate, amount, expected;  // ticks
    } cases[] = {
        {"plain division", 2, 250000, 1000000, 40000},    // 100 / 25 = 4.00
        {"raised to the step", 2, 250000, 10000, 1000},   // 0.04 -> 0.00 -> 0.10
        {"zero amount is one step", 2, 250000, 0, 1000},  // 0 -> 0.10
        {"rate zero", 2, 0, 1000000, 0},
        {"exact half to even", 0, 20000, 53500, 26800},   // 5.35 / 2 = 2.675 -> 2.68
        {"other mode has no step", 9, 250000, 10000, 0},  // 0.04 -> whole 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ConvertToSecondCurrency(c.mode, Ticks(c.rate), Ticks(c.amount)),
                  Ticks(c.expected));
    }
}

}  // namespace
}  // namespace orlo::console
