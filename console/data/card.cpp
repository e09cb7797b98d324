/*
 * Adds up card balances in 64 bits, so that large 32-bit balances cannot overflow.
 */
#include "console/data/card.h"

#include <algorithm>

namespace orlo::console {

std::int64_t CardMinutes(std::span<const tcard> cards) {
    std::int64_t minutes = 0;
    for (const tcard& card : cards) minutes += std::max(card.balance, 0);
    return minutes;
}

}  // namespace orlo::console
