/*
 * Turns the configuration into a list of short strings, one per panel, and changes nothing in it.
 * The number of strings depends on the tariff, so a caller has to take the panel count from the
 * result.
 */
#include "console/commands/status_bar.h"

#include "common/display_texts.h"
#include "console/data/console_config.h"

namespace orlo::console {

std::vector<std::string> StatusBarTexts(const ConsoleConfig& config) {
    std::vector<std::string> texts{"Free: " + std::to_string(config.FreeMinutes) + " min",
                                   "Min.: " + std::to_string(config.MinMinutes) + " min"};
    const Tariff& tariff = config.Price;
    switch (tariff.mode()) {
        case kPricePerHour:
            texts.push_back("Price per hour: " + common::MoneyText(tariff.price_per_hour()));
            break;
        case kPriceTiers:
            // A tier's from is its lower bound in minutes: one from 30 reads ">30 min: " and then
            // its price.
            for (const TariffRow& row : tariff.rows()) {
                texts.push_back(">" + std::to_string(row.from) +
                                " min: " + common::MoneyText(row.price_per_hour));
            }
            break;
        case kPriceDayBands:
            for (const TariffRow& row : tariff.rows()) {
                texts.push_back(">" + std::to_string(row.from) +
                                "h: " + common::MoneyText(row.price_per_hour));
            }
            break;
        case 4:
            texts.push_back("Custom price calculation");
            break;
        // An unknown mode still yields a panel, so the list has at least three entries unless a
        // row-based tariff is empty.
        default:
            texts.push_back("?");
    }
    return texts;
}

}  // namespace orlo::console
