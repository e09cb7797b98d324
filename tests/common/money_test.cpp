#include "common/money.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

namespace orlo::common {
namespace {

Money M(std::int64_t ticks) {
    return Money::FromTicks(ticks);
}

TEST(Money, ProductsAndQuotientsRoundHalvesToEven) {
    const struct {
        const char* what;
        Money result;
        std::int64_t ticks;
    } cases[] = {
        {"1.2345 x 2", M(12345) * 2, 24690},
        {"1.2345 x 2.0000", M(12345) * Money::FromUnits(2), 24690},
        {"0.0001 x 0.5 is a half, to even 0", M(1) * M(5000), 0},
        {"0.0003 x 0.5 is a half, to even 0.0002", M(3) * M(5000), 2},
        {"-0.0003 x 0.5 to even -0.0002", M(-3) * M(5000), -2},
        {"0.0003 x 0.6 above the half", M(3) * M(6000), 2},
        {"10 / 3", Money::FromUnits(10) / 3, 33333},
        {"20 / 3", Money::FromUnits(20) / 3, 66667},
        {"-20 / 3", Money::FromUnits(-20) / 3, -66667},
        {"0.0001 / 2 to even 0", M(1) / 2, 0},
        {"0.0003 / 2 to even 0.0002", M(3) / 2, 2},
        {"0.0005 / -2 to even -0.0002", M(5) / -2, -2},
        {"100 / 8", Money::FromUnits(100) / Money::FromUnits(8), 125000},
        {"1 / 3.0000", Money::FromUnits(1) / Money::FromUnits(3), 3333},
        {"sum", M(15000) + M(-20001), -5001},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result.ticks(), c.ticks) << c.what;
}

TEST(Money, RoundsToFewerDecimalsEitherWay) {
    const struct {
        std::int64_t ticks;
        int decimals;
        std::int64_t even, away;
    } cases[] = {
        {50, 2, 0, 100},
        {150, 2, 200, 200},
        {-50, 2, 0, -100},
        {12345, 2, 12300, 12300},
        {12350, 2, 12400, 12400},
        {12250, 2, 12200, 12300},
        {49, 2, 0, 0},
        {5000, 0, 0, 10000},
        {-15000, 0, -20000, -20000},
        {12345, 4, 12345, 12345},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(M(c.ticks).Rounded(c.decimals, RoundingMode::kHalfEven).ticks(), c.even)
            << c.ticks;
        EXPECT_EQ(M(c.ticks).Rounded(c.decimals, RoundingMode::kHalfAwayFromZero).ticks(), c.away)
            << c.ticks;
    }
}

TEST(Money, ConvertsFromFloatingPointToTheNearestTenThousandth) {
    EXPECT_EQ(Money::FromDouble(1.23456789).ticks(), 12346);
    EXPECT_EQ(Money::FromDouble(-2.5).ticks(), -25000);
    EXPECT_EQ(Money::FromDouble(0.1 + 0.2).ticks(), 3000);
    EXPECT_EQ(Money::FromDouble(19.99).ticks(), 199900);
    EXPECT_DOUBLE_EQ(M(199900).ToDouble(), 19.99);
    EXPECT_THROW(Money::FromDouble(1e15), std::overflow_error);
    EXPECT_THROW(Money::FromDouble(std::nan("")), std::overflow_error);
    EXPECT_THROW(Money::FromDouble(-INFINITY), std::overflow_error);
}

TEST(Money, OutOfRangeAndDivisionByZeroThrow) {
    const Money most = M(std::numeric_limits<std::int64_t>::max());
    EXPECT_THROW(most + M(1), std::overflow_error);
    EXPECT_THROW(-M(std::numeric_limits<std::int64_t>::min()), std::overflow_error);
    EXPECT_THROW(most * 2, std::overflow_error);
    EXPECT_THROW(most * Money::FromUnits(2), std::overflow_error);
    EXPECT_THROW(Money::FromUnits(std::numeric_limits<std::int64_t>::max() / 1000),
                 std::overflow_error);
    EXPECT_THROW(M(1) / 0, std::domain_error);
    EXPECT_THROW(M(1) / Money(), std::domain_error);
    EXPECT_EQ((most * Money::FromUnits(1)).ticks(), most.ticks());
}

// Against extended-precision arithmetic, which is exact for these sizes: the
// products stay below 2^62 and the quotients below 2^48.
TEST(Money, ProductsAndQuotientsAgreeWithExtendedPrecision) {
    const unsigned seed = 777;
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<std::int64_t> ticks(-(1ll << 30), 1ll << 30);
    for (int round = 0; round < 20000; ++round) {
        const Money a = M(ticks(random)), b = M(ticks(random));
        const long double product = static_cast<long double>(a.ticks()) * b.ticks() / 10000;
        ASSERT_EQ((a * b).ticks(), std::llrintl(product)) << "seed " << seed << " round " << round;
        if (b.ticks() == 0) continue;
        const long double quotient = static_cast<long double>(a.ticks()) * 10000 / b.ticks();
        ASSERT_EQ((a / b).ticks(), std::llrintl(quotient)) << "seed " << seed << " round " << round;
    }
}

}  // namespace
}  // namespace orlo::common
