// The payment dialog's arithmetic: what the operator typed as the total (the amount due
// plus a tip) and the cash handed over, read in the locale's format, give the tip and the
// change, or "???" and no payment while either does not add up.
#pragma once

#include <string>
#include <string_view>

#include "common/money.h"

namespace orlo::console {

struct PayFigures {
    std::string tip;
    std::string change;  // "Return:"
    bool pay_enabled = false;
};

// The amount due as the dialog's fields start with it: plain decimal text.
std::string PlainAmountText(common::Money amount);
PayFigures ComputePayFigures(common::Money due, std::string_view total_text,
                             std::string_view cash_text);

}  // namespace orlo::console
