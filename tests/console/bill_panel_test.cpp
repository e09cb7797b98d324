// The arithmetic and choices behind the bill, quantity and payment windows: items chosen
// by abbreviation, the Add check, the quantity dialog's total and OK, the payment
// dialog's tip and change.
#include "console/bills/bill_panel.h"

#include <gtest/gtest.h>

#include "console/bills/pay_figures.h"
#include "platform/os/user_locale.h"

namespace orlo::console {
namespace {

using common::Money;

// Checks the bill windows' pure functions by passing item lists and typed text straight in and
// comparing the results, so no window or database is involved. The number and payment tests walk
// tables of cases, each traced by its input so a failure names the row. Amounts are formatted by
// the user locale, so the tests fix it to en_US before comparing text.
TEST(BillPanel, AbbreviationSelectsTheLastItemHavingIt) {
    const std::vector<tbillitem> items = {{"Beer", "B", Money::FromUnits(3), 2},
                                          {"Brandy", "B", Money::FromUnits(4), 2},
                                          {"Cola", "C", Money::FromUnits(2), 2},
                                          {"Soup", "", Money::FromUnits(5), 1}};
    EXPECT_EQ(FindItemByAbbreviation(items, "B"), 1u) << "the one that sorts last";
    EXPECT_EQ(FindItemByAbbreviation(items, "C"), 2u);
    EXPECT_EQ(FindItemByAbbreviation(items, "c"), std::nullopt) << "exact match only";
    EXPECT_EQ(FindItemByAbbreviation(items, ""), std::nullopt);
    platform::SetUserLocale("en_US");
    EXPECT_EQ(ItemListText(items[0]), "Beer  ($3.00)");
}

TEST(BillPanel, NumberChecks) {
    // Add and OK part ways at zero: "0" cannot be added as a new item, yet the quantity dialog
    // accepts it. "-1" still gets a total, 2.50 times -1 shown as ($2.50), while OK stays off;
    // text that isn't a usable whole number totals $0.00.
    const struct {
        const char* text;
        bool add;           // with an item chosen
        bool ok;            // quantity dialog
        const char* total;  // of 2.50 each
    } cases[] = {
        {"1", true, true, "$2.50"},     {" 3 ", true, true, "$7.50"},
        {"0", false, true, "$0.00"},    {"-1", false, false, "($2.50)"},
        {"abc", false, false, "$0.00"}, {"", false, false, "$0.00"},
        {"2x", false, false, "$0.00"},  {"99999999999", false, false, "$0.00"},
    };
    platform::SetUserLocale("en_US");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AddEnabled(true, c.text), c.add);
        EXPECT_FALSE(AddEnabled(false, c.text));
        const EditItemFigures figures = ComputeEditItemFigures(Money::FromDouble(2.5), c.text);
        EXPECT_EQ(figures.ok_enabled, c.ok);
        EXPECT_EQ(figures.total, c.total);
    }
}

TEST(PayFigures, TipAndChange) {
    platform::SetUserLocale("en_US");
    const Money due = Money::FromUnits(100);
    // Tip is total minus due, change is cash minus total: 120.00 and 150.00 against 100 due give
    // 20 and 30. A total below the due amount, such as 99.99, leaves both unknown; too little cash
    // leaves only the change unknown. Either one disables paying.
    const struct {
        const char* total;
        const char* cash;
        PayFigures expected;
    } cases[] = {
        {"100", "100", {"0", "0", true}},        {"120.00", "150.00", {"20", "30", true}},
        {"120,5", "120,5", {"20.5", "0", true}}, {"99.99", "200", {"???", "???", false}},
        {"abc", "200", {"???", "???", false}},   {"120", "110", {"20", "???", false}},
        {"120", "", {"20", "???", false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.total) + " / " + c.cash);
        const PayFigures got = ComputePayFigures(due, c.total, c.cash);
        EXPECT_EQ(got.tip, c.expected.tip);
        EXPECT_EQ(got.change, c.expected.change);
        EXPECT_EQ(got.pay_enabled, c.expected.pay_enabled);
    }
    EXPECT_EQ(PlainAmountText(Money::FromDouble(12.5)), "12.5");
}

}  // namespace
}  // namespace orlo::console
