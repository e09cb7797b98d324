// A prepaid card as a session holds it: the minutes it had when attached
// (balance) and the minutes of it that the latest price evaluation used.
// The same record describes a card type (amount and price) in the card lists.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/money.h"

namespace orlo::console {

struct tcard {
    std::int32_t CID = 0;  // card number without its check digit
    std::string description{};
    std::int32_t amount = 0;   // minutes the card was sold with
    std::int32_t balance = 0;  // minutes left when attached to the session
    std::int32_t used = 0;     // minutes of the balance the session price used
    common::Money price{};
};

using tcards = std::vector<tcard>;

// The sum of the cards' balances; a negative balance counts as 0.
std::int64_t CardMinutes(std::span<const tcard> cards);

}  // namespace orlo::console
