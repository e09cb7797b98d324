/*
 * Rounds Currency amounts, held as ticks of 1/10000, to the step a mode selects, and builds the
 * second-currency conversion on that rounding. One table gives a mode both its step and its text,
 * so the two agree.
 */
#include "console/sessions/price_rounding.h"

#include <array>

#include "console/data/currency_math.h"

namespace orlo::console {
namespace {

struct RoundingStep {
    std::int64_t ticks;
    std::string_view text;
};

constexpr std::array<RoundingStep, 7> kSteps{{
    {100, "0.01"},
    {500, "0.05"},
    {1000, "0.10"},
    {5000, "0.50"},
    {10000, "1.00"},
    {50000, "5.00"},
    {100000, "10.00"},
}};

bool KnownMode(std::int32_t mode) {
    return mode >= 0 && mode < static_cast<std::int32_t>(kSteps.size());
}

}  // namespace

common::Money RoundPrice(std::int32_t mode, common::Money amount) {
    const std::int64_t step = KnownMode(mode) ? kSteps[mode].ticks : common::Money::kScale;
    // Counts whole steps, halves to even, and multiplies back: 2.675 in mode 0 is 26750 / 100 =
    // 267.5, so 268 steps or 2.68.
    return common::Money::FromTicks(MulDivHalfEven(amount.ticks(), 1, step)) * step;
}

std::string_view RoundingStepText(std::int32_t mode) {
    return KnownMode(mode) ? kSteps[mode].text : std::string_view();
}

common::Money ConvertToSecondCurrency(std::int32_t mode, common::Money rate, common::Money amount) {
    if (rate == common::Money()) return common::Money();
    const common::Money converted = RoundPrice(mode, amount / rate);
    if (KnownMode(mode)) {
        const common::Money step = common::Money::FromTicks(kSteps[mode].ticks);
        // In mode 0 a converted 0.004 rounds to 0 and comes back as 0.01.
        if (step > converted) return step;
    }
    return converted;
}

}  // namespace orlo::console
