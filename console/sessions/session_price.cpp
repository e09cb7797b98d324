#include "console/sessions/session_price.h"

#include <algorithm>
#include <cmath>

#include "common/billable_minutes.h"
#include "console/data/currency_math.h"
#include "console/sessions/price_rounding.h"

namespace orlo::console {
namespace {

constexpr std::int64_t kMillisecondsPerMinute = 60000;
constexpr std::int64_t kMinutesPerDay = 1440;

// charged x price per hour / 60, in ticks.
std::int64_t HourlyTicks(std::int64_t minutes, common::Money per_hour) {
    return MulDivHalfEven(per_hour.ticks(), minutes, 60);
}

// Mode 2: the first row applies from minute 0, each row up to the next row's
// from minute, the last one to all further minutes. The running sum is
// rounded after each row.
std::int64_t TierTicks(std::span<const TariffRow> rows, std::int64_t charged) {
    __int128 amount = 0;
    std::int64_t position = 0;
    for (std::size_t row = 0; position < charged; ++row) {
        std::int64_t end = charged;
        if (row + 1 < rows.size()) end = std::min<std::int64_t>(rows[row + 1].from, charged);
        amount = MulDivHalfEven(
            amount * 60 + __int128(rows[row].price_per_hour.ticks()) * (end - position), 1, 60);
        position = end;
    }
    return static_cast<std::int64_t>(amount);
}

// Mode 3: bands by time of day from the start's minute of the day; the last
// band runs over midnight to the first. The running sum is rounded per band.
std::int64_t DayBandTicks(std::span<const TariffRow> rows, std::int64_t start_minute_of_day,
                          std::int64_t charged) {
    const std::int64_t hour = start_minute_of_day / 60;
    const std::int64_t minute = start_minute_of_day % 60;
    std::size_t band = rows.size() - 1;
    for (std::size_t i = 0; i < rows.size() && rows[i].from <= hour; ++i) band = i;
    std::int64_t offset = (hour - rows[band].from) * 60 + minute;
    if (offset < 0) offset += kMinutesPerDay;
    __int128 amount = 0;
    for (std::int64_t remaining = charged; remaining > 0;) {
        const bool last = band + 1 == rows.size();
        const std::int64_t next_hour = last ? rows[0].from + 24 : rows[band + 1].from;
        const std::int64_t length = (next_hour - rows[band].from) * 60;
        const std::int64_t minutes = std::min(length - offset, remaining);
        amount = MulDivHalfEven(amount * 60 + __int128(rows[band].price_per_hour.ticks()) * minutes,
                                1, 60);
        remaining -= minutes;
        offset = 0;
        band = last ? 0 : band + 1;
    }
    return static_cast<std::int64_t>(amount);
}

// The minute of the day at `minutes` after `login`, from whole milliseconds
// so that 17:00 never reads as 16:59.
std::int64_t MinuteOfDay(common::DateTime login, std::int64_t minutes) {
    const std::int64_t login_ms =
        std::llround(static_cast<long double>(login) * (common::kSecondsPerDay * 1000.0L));
    const std::int64_t start_ms = login_ms + minutes * kMillisecondsPerMinute;
    const std::int64_t day_ms = kMinutesPerDay * kMillisecondsPerMinute;
    return ((start_ms % day_ms + day_ms) % day_ms) / kMillisecondsPerMinute;
}

common::Money PagesPrice(PageCount count, common::Money price_per_page,
                         const ConsoleConfig& config) {
    if (!PagesCharged(count, price_per_page, config)) return common::Money();
    return price_per_page * (std::int64_t(count.pages) + count.correction);
}

}  // namespace

common::Money SessionPrice(common::DateTime login, common::DateTime evaluation,
                           std::span<tcard> cards, const common::tdiscount& discount,
                           const ConsoleConfig& config) {
    std::int64_t minimum = std::max(config.MinMinutes, 0);
    const std::int64_t billable = common::BillableMinutes(evaluation, login);
    const std::int64_t free = std::max(config.FreeMinutes, 0);
    if (free >= billable) return common::Money();
    std::int64_t start = free;  // minutes after login where charging starts
    std::int64_t charged = billable - free;
    if (!cards.empty()) {
        const std::int64_t card_minutes = std::min(CardMinutes(cards), charged);
        std::int64_t left = card_minutes;
        for (tcard& card : cards) {
            card.used =
                static_cast<std::int32_t>(std::min<std::int64_t>(std::max(card.balance, 0), left));
            left -= card.used;
        }
        start += card_minutes;
        charged -= card_minutes;
        if (card_minutes >= minimum) minimum = 0;
    }
    if (charged <= 0) return common::Money();
    if (minimum < charged) {
        const std::int64_t multiple = std::max(config.MultipleMinutes, 1);
        charged = minimum + (charged - minimum + multiple - 1) / multiple * multiple;
    } else {
        charged = minimum;
    }

    const Tariff& tariff = config.Price;
    const std::span<const TariffRow> rows = tariff.rows();
    std::int64_t amount = 0;
    if (tariff.mode() == kPricePerHour ||
        ((tariff.mode() == kPriceTiers || tariff.mode() == kPriceDayBands) && rows.empty())) {
        amount = HourlyTicks(charged, tariff.price_per_hour());
    } else if (tariff.mode() == kPriceTiers) {
        amount = TierTicks(rows, charged);
    } else if (tariff.mode() == kPriceDayBands) {
        amount = DayBandTicks(rows, MinuteOfDay(login, start), charged);
    }
    // amount x (100 - rate) / 100, the rate in percent ticks; 100 - rate in 128 bits, as
    // a stored rate may lie anywhere in the Currency range.
    constexpr std::int64_t kHundredPercent = 100 * common::Money::kScale;
    amount = MulDivHalfEven(__int128(amount) * (kHundredPercent - __int128(discount.rate.ticks())),
                            1, kHundredPercent);
    return RoundPrice(config.Rounding, common::Money::FromTicks(amount));
}

bool PagesCharged(PageCount count, common::Money price_per_page, const ConsoleConfig& config) {
    return config.PrintedPages && price_per_page > common::Money() &&
           std::int64_t(count.pages) + count.correction > 0;
}

bool PagesMonoCharged(PageCount mono, const ConsoleConfig& config) {
    return PagesCharged(mono, config.PricePerPageM, config);
}

bool PagesColorCharged(PageCount color, const ConsoleConfig& config) {
    return PagesCharged(color, config.PricePerPageC, config);
}

common::Money PagesMonoPrice(PageCount mono, const ConsoleConfig& config) {
    return PagesPrice(mono, config.PricePerPageM, config);
}

common::Money PagesColorPrice(PageCount color, const ConsoleConfig& config) {
    return PagesPrice(color, config.PricePerPageC, config);
}

}  // namespace orlo::console
