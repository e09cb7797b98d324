/*
 * Checks the two amounts typed for a payment in turn, the total against the amount due and the
 * cash against the total, and works out tip and change.
 */
#include "console/bills/pay_figures.h"

#include "common/display_texts.h"
#include "common/text_helpers.h"
#include "console/data/config_text.h"

namespace orlo::console {
namespace {

constexpr char kUnknown[] = "???";

// The text as an amount, or `otherwise` when it is none.
common::Money AmountOr(std::string_view text, common::Money otherwise) {
    common::Money amount;
    return ParseConfigMoney(common::TrimBlanks(text), amount) ? amount : otherwise;
}

}  // namespace

std::string PlainAmountText(common::Money amount) {
    return common::CurrencyValueText(amount);
}

PayFigures ComputePayFigures(common::Money due, std::string_view total_text,
                             std::string_view cash_text) {
    // Unreadable text becomes an amount too small to pass: -1 lies below a due of zero or more,
    // and -2 below such a total. With 12 due, 15 typed and 20 in cash, the tip is 3 and the change
    // 5.
    const common::Money total = AmountOr(total_text, common::Money::FromUnits(-1));
    if (due > total) return {kUnknown, kUnknown, false};
    PayFigures figures{PlainAmountText(total - due), kUnknown, false};
    const common::Money cash = AmountOr(cash_text, common::Money::FromUnits(-2));
    if (total > cash) return figures;
    figures.change = PlainAmountText(cash - total);
    figures.pay_enabled = true;
    return figures;
}

}  // namespace orlo::console
