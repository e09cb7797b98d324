// The price of a customer session under the configured tariff, and of its
// printed pages. Pure arithmetic on exact Currency amounts and whole
// milliseconds of the session's times; nothing is allocated. The only effect
// is that the session's cards learn how many of their minutes the price used.
#pragma once

#include <cstdint>
#include <span>

#include "common/console_settings.h"
#include "common/date_time.h"
#include "common/money.h"
#include "console/data/card.h"
#include "console/data/console_config.h"

namespace orlo::console {

// The price of the session from `login` to `evaluation`: free minutes first,
// then the cards' minutes (in card order, each card's `used` rewritten), then
// the charged minutes raised to the minimum (which the cards waive when they
// pay at least the minimum) and to a multiple of MultipleMinutes, priced by
// the tariff's mode, discounted, and rounded by the Rounding mode. A mode 2
// or 3 tariff without rows prices as mode 1 at its price per hour.
common::Money SessionPrice(common::DateTime login, common::DateTime evaluation,
                           std::span<tcard> cards, const common::tdiscount& discount,
                           const ConsoleConfig& config);

// Printed pages as a session counts them: the reported pages and the
// operator's correction to them.
struct PageCount {
    std::int32_t pages = 0;
    std::int32_t correction = 0;
};

// Pages are charged when PrintedPages is on, the page price is above 0 and
// pages plus correction are above 0.
bool PagesCharged(PageCount count, common::Money price_per_page, const ConsoleConfig& config);
bool PagesMonoCharged(PageCount mono, const ConsoleConfig& config);
bool PagesColorCharged(PageCount color, const ConsoleConfig& config);

// (pages + correction) x the page price when charged, else 0.
common::Money PagesMonoPrice(PageCount mono, const ConsoleConfig& config);
common::Money PagesColorPrice(PageCount color, const ConsoleConfig& config);

}  // namespace orlo::console
