/*
 * Converts a tariff to and from its stored text: a mode line, an hourly price line, then one
 * "from\price" line per table row. Parsing fills the tariff step by step and returns a message for
 * each table row it had to drop.
 */
#include "console/data/tariff.h"

#include "common/display_texts.h"
#include "console/data/config_text.h"

namespace orlo::console {
namespace {

// The next line of `text` without its line end (CR LF, or a lone LF); `text`
// keeps what follows.
std::string_view TakeLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a line end the rest of the text is the last line and nothing remains, which ends the
    // caller's loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Why a row read from the text cannot join the table; empty when it can.
std::string RowFault(std::int32_t mode, const std::vector<TariffRow>& rows, std::int32_t from) {
    if (from < 0) return "below 0";
    if (mode == kPriceDayBands && from > 23) return "an hour above 23";
    // Keeps the starts strictly ascending. The comparison is with the last accepted row, so after
    // 0 and 8 another 8 is refused.
    if (!rows.empty() && from <= rows.back().from)
        return "not above the row before (" + std::to_string(rows.back().from) + ")";
    return {};
}

}  // namespace

std::vector<std::string> ParsePriceSetting(std::string_view text, Tariff& tariff) {
    std::vector<std::string> dropped;
    if (text.empty()) return dropped;
    std::int32_t mode = 0;
    // Up to here the tariff is untouched. Once the mode converts, the old rows are cleared, and an
    // unreadable price then keeps the earlier price with an empty table.
    if (!ParseConfigInt(TakeLine(text), mode)) return dropped;
    tariff.mode_ = mode;
    tariff.rows_.clear();
    common::Money price;
    if (!ParseConfigMoney(TakeLine(text), price)) return dropped;
    tariff.price_per_hour_ = price;
    if (mode != kPriceTiers && mode != kPriceDayBands) return dropped;
    // Numbers count non-empty lines, dropped ones included, so a message points at the row's place
    // in the text.
    for (int number = 1; !text.empty();) {
        const std::string_view line = TakeLine(text);
        if (line.empty()) continue;
        const std::size_t slash = line.find('\\');
        TariffRow row;
        std::string fault;
        if (slash == std::string_view::npos) {
            fault = "no \"from\\price\" pair";
        } else if (!ParseConfigInt(line.substr(0, slash), row.from) ||
                   !ParseConfigMoney(line.substr(slash + 1), row.price_per_hour)) {
            fault = "no number";
        } else {
            fault = RowFault(mode, tariff.rows_, row.from);
        }
        if (fault.empty()) {
            tariff.rows_.push_back(row);
        } else {
            dropped.push_back("Price table row " + std::to_string(number) + " \"" +
                              std::string(line) + "\" was dropped: " + fault);
        }
        ++number;
    }
    return dropped;
}

std::string PriceSettingText(const Tariff& tariff) {
    std::string text = std::to_string(tariff.mode()) + "\r\n" +
                       common::CurrencyValueText(tariff.price_per_hour()) + "\r\n";
    // Rows are written for every mode, though ParsePriceSetting reads them back only for
    // kPriceTiers and kPriceDayBands.
    for (const TariffRow& row : tariff.rows()) {
        text += std::to_string(row.from) + "\\" + common::CurrencyValueText(row.price_per_hour) +
                "\r\n";
    }
    return text;
}

}  // namespace orlo::console
