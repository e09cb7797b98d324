// The review's charts and its choice of operator: a bar per day of the span with zero
// bars for days without data and fuchsia weekends, the flat average line; the password
// asked once per showing when "OCN" is on.
#include "console/reports/review_chart.h"

#include <gtest/gtest.h>

#include "console/reports/review_user_choice.h"
#include "platform/os/user_locale.h"

namespace orlo::console {
namespace {

using common::Money;

TEST(ReviewChart, OneBarPerDayWeekendsFuchsia) {
    platform::SetUserLocale("en_US");
    // Day numbers count from 1899-12-30. The assertions below check that this one really is a
    // Friday, as the expected colours depend on it.
    constexpr std::int32_t kFriday = 46003;  // 2025-12-12
    ASSERT_FALSE(IsWeekend(kFriday));
    ASSERT_TRUE(IsWeekend(kFriday + 1));
    ASSERT_TRUE(IsWeekend(kFriday + 2));
    ASSERT_FALSE(IsWeekend(kFriday + 3));
    // Only days with data have a row. Sunday, kFriday + 2, is left out on purpose, and the 99
    // dated before the span must not reach a bar.
    const DailyAmount rows[] = {{kFriday - 5, Money::FromUnits(99)},  // before the span
                                {kFriday, Money::FromUnits(10)},
                                {kFriday + 1, Money::FromDouble(20.5)},
                                {kFriday + 3, Money::FromUnits(30)}};
    // Both ends are included, so Friday to Tuesday gives five bars; the average of 15 is passed
    // in, not worked out from the rows.
    const ReviewChart chart = DailyChart(kFriday, kFriday + 4, rows, Money::FromUnits(15));
    ASSERT_EQ(chart.bars.size(), 5u);
    const double values[] = {10, 20.5, 0, 30, 0};
    // Only Saturday is both a weekend day and a day with data.
    const ChartColour colours[] = {ChartColour::kRed, ChartColour::kFuchsia, ChartColour::kRed,
                                   ChartColour::kRed, ChartColour::kRed};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chart.bars[i].value, values[i]);
        EXPECT_EQ(chart.bars[i].colour, colours[i]) << "a Sunday without data stays red";
        EXPECT_EQ(chart.line[i], 15);
    }
    EXPECT_EQ(chart.bars[0].label, "12/12/25");
    EXPECT_EQ(chart.lineColour, ChartColour::kBlue);
    // A last day before the first gives an empty chart.
    EXPECT_TRUE(DailyChart(kFriday, kFriday - 1, rows, {}).bars.empty());
    platform::SetUserLocale(platform::UserLocaleFromEnvironment());
}

TEST(ReviewUserChoice, PasswordOncePerShowingWithOcn) {
    int asked = 0;
    bool typed = false;
    // The comma operator counts the call and then returns `typed`, which is captured by reference,
    // so changing it later changes the next answer.
    ReviewUserChoice choice(true, "anna", [&] { return ++asked, typed; });
    choice.Show({"anna", "bob"});
    EXPECT_EQ(choice.Entries(), (std::vector<std::string>{"*All*", "anna", "bob"}));
    EXPECT_EQ(choice.Chosen(), "anna");
    EXPECT_EQ(choice.Select("bob"), "anna") << "a wrong password returns to the current operator";
    EXPECT_EQ(asked, 1);
    typed = true;
    // The right password is asked for here, the second time in all, and unlocks the two choices
    // that follow as well.
    EXPECT_EQ(choice.Select("*All*"), "*All*");
    EXPECT_EQ(choice.Select("bob"), "bob");
    EXPECT_EQ(choice.Select("anna"), "anna");
    EXPECT_EQ(asked, 2) << "unlocked until the window is hidden";
    choice.Show({"anna", "bob"});
    EXPECT_EQ(choice.Select("bob"), "bob");
    EXPECT_EQ(asked, 3) << "a new showing asks again";

    // carl is not in the list handed to Show, so his own name cannot be preselected, and he does
    // not fall back to "*All*" either.
    ReviewUserChoice newcomer(true, "carl", [&] { return ++asked, false; });
    newcomer.Show({"anna"});
    EXPECT_EQ(newcomer.Chosen(), std::nullopt) << "no bills yet: nothing chosen";

    ReviewUserChoice open(false, "anna", [&] { return ++asked, false; });
    open.Show({"anna", "bob"});
    EXPECT_EQ(open.Chosen(), "*All*");
    EXPECT_EQ(open.Select("bob"), "bob");
    // The count still stands at 3, so neither newcomer nor open has asked.
    EXPECT_EQ(asked, 3) << "without OCN nothing is asked";
}

}  // namespace
}  // namespace orlo::console
