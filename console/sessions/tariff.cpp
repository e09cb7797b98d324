/*
 * Converts a tariff to and from its setting text: a line with the mode, a line with the price per
 * hour, then one line per row with its start and price parted by a backslash. Parsing stops
 * without an error at the first line it can't use and keeps what it has read up to there.
 */
#include "console/sessions/tariff.h"

#include "common/display_texts.h"
#include "console/config/config_text.h"

namespace orlo::console {
namespace {

// The next line of `text` without its line end (CR LF, or a lone LF); `text`
// keeps what follows.
std::string_view TakeLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a line end the whole rest is the line and text becomes empty, which ends the
    // caller's loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Keeps the rows strictly ascending, so comparing with the last one is enough: after a row from 8,
// another from 8 or 6 is refused and 18 fits.
bool RowFits(std::int32_t mode, const std::vector<TariffRow>& rows, std::int32_t from) {
    if (from < 0 || (mode == kPriceDayBands && from > 23)) return false;
    return rows.empty() || from > rows.back().from;
}

}  // namespace

void ParsePriceSetting(std::string_view text, Tariff& tariff) {
    if (text.empty()) return;
    std::int32_t mode = 0;
    if (!ParseConfigInt(TakeLine(text), mode)) return;
    tariff.mode_ = mode;
    // From here the old rows are gone even if the price line fails; the old price stays in that
    // case. An unreadable mode line has changed nothing.
    tariff.rows_.clear();
    common::Money price;
    if (!ParseConfigMoney(TakeLine(text), price)) return;
    tariff.price_per_hour_ = price;
    // Other modes have no rows, so further lines are ignored.
    if (mode != kPriceTiers && mode != kPriceDayBands) return;
    while (!text.empty()) {
        const std::string_view line = TakeLine(text);
        const std::size_t slash = line.find('\\');
        if (slash == std::string_view::npos) return;
        TariffRow row;
        if (!ParseConfigInt(line.substr(0, slash), row.from) ||
            !ParseConfigMoney(line.substr(slash + 1), row.price_per_hour) ||
            !RowFits(mode, tariff.rows_, row.from)) {
            return;
        }
        tariff.rows_.push_back(row);
    }
}

std::string PriceSettingText(const Tariff& tariff) {
    std::string text = std::to_string(tariff.mode()) + "\r\n" +
                       common::CurrencyValueText(tariff.price_per_hour()) + "\r\n";
    for (const TariffRow& row : tariff.rows()) {
        text += std::to_string(row.from) + "\\" + common::CurrencyValueText(row.price_per_hour) +
                "\r\n";
    }
    return text;
}

}  // namespace orlo::console
