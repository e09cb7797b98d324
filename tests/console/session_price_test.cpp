#include "console/sessions/session_price.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/data/console_config.h"
#include "price_cases.h"

namespace orlo::console {
namespace {

using common::Money;
using namespace price_cases;

TEST(SessionPrice, WorkedCases) {
    for (const PriceCase& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<tcard> cards;
        EXPECT_EQ(PriceOf(c, cards), Cents(c.expected_cents));
        std::vector<std::int32_t> used;
        for (const tcard& card : cards) used.push_back(card.used);
        EXPECT_EQ(used, c.expected_used);
    }
}

TEST(SessionPrice, FreeMinutesLeaveCardsUntouched) {
    std::vector<tcard> cards{{.balance = 30, .used = 7}};
    ConsoleConfig config;
    config.FreeMinutes = 30;
    EXPECT_EQ(SessionPrice(At(9, 0), At(9, 20), cards, {}, config), Money());
    EXPECT_EQ(cards[0].used, 7);
}

TEST(SessionPrice, ZeroMultipleCountsAsOne) {
    ConsoleConfig config;
    config.MultipleMinutes = 0;
    EXPECT_EQ(SessionPrice(At(9, 0), At(9, 16), {}, {}, config), Cents(1600));
}

// Amounts at the edges of what can be stored: a discount anywhere in the Currency range
// prices or raises std::overflow_error, never overflows silently (UBSan watches); the
// highest price per hour the dialog takes, doubled by a -100 % discount, prices the
// longest session there is.
TEST(SessionPrice, EdgesOfTheRangePriceOrRaise) {
    ConsoleConfig config;
    config.MinMinutes = 0;
    const auto rate = [](std::int64_t ticks) {
        return common::tdiscount{.description = "d", .rate = Money::FromTicks(ticks)};
    };
    EXPECT_LT(SessionPrice(At(9, 0), At(10, 0), {}, rate(INT64_MAX), config), Money());
    EXPECT_THROW(SessionPrice(At(9, 0), At(19, 0), {}, rate(INT64_MIN), config),
                 std::overflow_error);
    EXPECT_THROW(SessionPrice(At(9, 0), At(19, 0), {}, rate(INT64_MIN + 999'999), config),
                 std::overflow_error);
    ParsePriceSetting("1\r\n1000000\r\n", config.Price);
    const common::DateTime longest = At(9, 0) + double(INT32_MAX - 1) / 1440;
    EXPECT_NO_THROW(SessionPrice(At(9, 0), longest, {}, rate(-100 * Money::kScale), config));
}

// Start times are whole milliseconds: login + free minutes landing on 17:00
// must price in the 17:00 band on every day and from every login minute
// (day fractions would often read such a start as 16:59:59.999).
TEST(SessionPrice, BandBoundaryIsExact) {
    ConsoleConfig config;
    ParsePriceSetting("3\r\n0\r\n8\\60\r\n17\\30\r\n", config.Price);
    config.MinMinutes = 0;
    for (int day = 0; day < 20; ++day) {
        for (int minute = 1; minute < 60; ++minute) {
            config.FreeMinutes = 60 - minute;
            const common::DateTime login = 40000 + day + (16 * 60 + minute) / 1440.0;
            const common::DateTime evaluation = login + (config.FreeMinutes + 50) / 1440.0;
            // 50 charged minutes at 30/h = 25.00; starting in the 8 band it would be 25.50
            ASSERT_EQ(SessionPrice(login, evaluation, {}, {}, config), Cents(2500))
                << "day " << day << " login 16:" << minute;
        }
    }
}

// The price of a running session never falls as its minutes grow, under
// random tariffs, free minutes, minimums, steps, cards and rounding.
TEST(SessionPrice, NeverFallsAsTimePasses) {
    const unsigned seed = 20261213;
    std::mt19937 random(seed);
    const char* tariffs[] = {"1\r\n45,5\r\n", "2\r\n60\r\n0\\90\r\n30\\40\r\n120\\75\r\n",
                             "3\r\n0\r\n6\\20\r\n12\\95\r\n22\\10\r\n", "3\r\n0\r\n23\\33\r\n"};
    for (int round = 0; round < 40; ++round) {
        ConsoleConfig config;
        ParsePriceSetting(tariffs[random() % 4], config.Price);
        config.FreeMinutes = random() % 20;
        config.MinMinutes = random() % 40;
        config.MultipleMinutes = 1 + random() % 15;
        config.Rounding = random() % 8;
        std::vector<tcard> cards(random() % 3, tcard{.balance = static_cast<int>(random() % 50)});
        const common::DateTime login = kDay + (random() % 1440) / 1440.0;
        Money previous;
        for (int minute = 0; minute <= 1500; minute += 1 + random() % 7) {
            const Money price = SessionPrice(login, login + minute / 1440.0, cards, {}, config);
            ASSERT_GE(price, previous)
                << "seed " << seed << " round " << round << " minute " << minute;
            previous = price;
        }
    }
}

TEST(PagesPrice, ChargedOnlyWhenOnPricedAndPositive) {
    ConsoleConfig config;
    config.PrintedPages = true;
    config.PricePerPageM = Cents(150);
    config.PricePerPageC = Cents(1000);
    struct Case {
        const char* what;
        bool printed_pages;
        PageCount mono, color;
        std::int64_t mono_cents, color_cents;
    } cases[] = {
        {"pages times price", true, {4, 0}, {2, 0}, 600, 2000},
        {"correction added", true, {4, -1}, {2, 3}, 450, 5000},
        {"correction to zero", true, {4, -4}, {0, 0}, 0, 0},
        {"printed pages off", false, {4, 0}, {2, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        config.PrintedPages = c.printed_pages;
        EXPECT_EQ(PagesMonoPrice(c.mono, config), Cents(c.mono_cents));
        EXPECT_EQ(PagesColorPrice(c.color, config), Cents(c.color_cents));
        EXPECT_EQ(PagesMonoCharged(c.mono, config), c.mono_cents > 0);
    }
    config.PrintedPages = true;
    config.PricePerPageC = Money();
    EXPECT_FALSE(PagesColorCharged({5, 0}, config)) << "a free colour page is not charged";
}

}  // namespace
}  // namespace orlo::console
