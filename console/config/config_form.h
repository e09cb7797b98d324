// What the configuration dialog does, without the dialog: its controls' texts filled
// from the configuration, the "To" column of the two tariff grids, the ordered checks
// on OK (the failing controls, the first of which takes the focus on its page), the
// "Price" text, and the keys written in their order. Every key is written in one
// transaction: a failing write leaves CONFIG as it was.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/money.h"
#include "console/data/console_config.h"

namespace orlo::console {

class Tdata;

enum ConfigPage : std::int32_t {
    kConfigCommon = 0,
    kConfigPricePolicy = 1,
    kConfigDiscounts = 2,
    kConfigBilling = 3,
    kConfigPriceList = 4,
};

// A tariff grid's data row: "From", the computed "To", the price per hour.
struct TariffGridRow {
    std::string from;
    std::string to;
    std::string price;
};

enum class TariffGrid {
    kElapsedTime,  // sgprice2: minutes; the first "From" is always 0, the last "To" "-"
    kTimeOfDay,    // sgprice3: hours; the last "To" wraps round to the first "From"
};

// The control texts and choices of the dialog. Edits hold the texts as typed.
struct ConfigFormValues {
    // Common
    std::string company;
    std::string freeMinutes;
    std::string minMinutes;
    std::string multipleMinutes;
    std::int32_t rounding = 4;
    bool undo = false;
    bool ocn = false;
    bool rpreview = false;
    bool registeredCustomers = false;
    std::string wwwPort;
    // Price policy: mode 0 when no mode is checked
    std::int32_t priceMode = kPricePerHour;
    std::string pricePerHour;
    std::vector<TariffGridRow> tiers;
    std::vector<TariffGridRow> bands;
    bool printedPages = false;
    std::string pricePerPageM;
    std::string pricePerPageC;
    // Billing
    std::string receiptHeader;
    std::string receiptFooter;
    // "ReceiptVAT" to "ReceiptCash" in the order of the dialog's table.
    std::array<std::string, 9> receiptWords;
    std::optional<std::string> fontName;  // none when no font is selected
    std::string fontSize;
    bool vat = false;
    std::string vat1;
    std::string vat2;
    bool dualCurrency = false;
    std::string dcCurrency;
    std::string dcRate;
    std::int32_t dcRounding = 4;
    std::string computerItem;
    std::int32_t computerVat = 0;
    std::string printItemMono;
    std::string printItemColor;
    std::int32_t printVat = 0;
};

// A control that failed its check: its name, its page, and its grid row (from 0).
struct ConfigFault {
    std::string control;
    ConfigPage page = kConfigCommon;
    std::int32_t row = -1;
    friend bool operator==(const ConfigFault&, const ConfigFault&) = default;
};

// An amount as a price edit shows it: at least two decimals, more when it has them
// (a stored price of four decimals survives an OK unchanged).
std::string PriceEditText(common::Money value);

// The controls as the dialog opens over the configuration; fonts are the screen's.
ConfigFormValues ConfigFormFrom(const ConsoleConfig& config, const std::vector<std::string>& fonts);

// Fills "To" (and in the elapsed-time grid the first "From") from the "From" texts.
void FillToColumn(TariffGrid grid, std::vector<TariffGridRow>& rows);

// A cell of a tariff grid: data row (from 0) and column (0 "From", 1 "To", 2 price).
struct TariffCell {
    int row = 0;
    int column = 0;
    friend bool operator==(const TariffCell&, const TariffCell&) = default;
};

// "To" and the elapsed-time grid's first "From" are computed: never typed nor selected.
bool IsComputedTariffCell(TariffGrid grid, TariffCell cell);
// One cell sideways (step 1 right, -1 left) passing over computed cells within the row;
// the cell itself when there is none to move to.
TariffCell TariffCellBeside(TariffGrid grid, TariffCell at, int step);
// Where Enter goes: the next typed column, from the last column the next row's "From";
// none on the last row's last column, where Enter adds a row.
std::optional<TariffCell> TariffCellAfterEnter(TariffGrid grid, int rows, TariffCell at);

// The highest price per hour the dialog takes: a session of any 32-bit count of minutes
// at this price, doubled by a discount, stays within the Currency range.
inline constexpr common::Money kMostPricePerHour =
    common::Money::FromTicks(std::int64_t{1000000} * common::Money::kScale);

// Every failing control in the order of the checks; empty when OK may close.
std::vector<ConfigFault> CheckConfigForm(const ConfigFormValues& values);
// The error box's text for a fault; for a price table row, the row (from 1) and why.
std::string ConfigFaultMessage(const ConfigFormValues& values, const ConfigFault& fault);

// The "Price" text: mode, price per hour (the edit's in mode 1, the held one in modes
// 2 and 3), then each grid row "From\price"; every line ended by CR LF. Empty when no
// mode is checked.
std::string ConfigPriceText(const ConfigFormValues& values, common::Money heldPricePerHour);

// The keys OK writes with their texts, in the dialog's order.
std::vector<std::pair<std::string, std::string>> ConfigFormKeyTexts(const ConfigFormValues& values,
                                                                    const ConsoleConfig& current);

// The configuration as it would read after OK saved these values: what the receipt
// preview shows before anything is saved.
ConsoleConfig ConfigFormPreview(const ConfigFormValues& values, const ConsoleConfig& current);

// Writes the keys in one transaction; on a failure rolls back and rethrows.
void WriteConfigKeys(Tdata& data, const std::vector<std::pair<std::string, std::string>>& keys);

}  // namespace orlo::console
