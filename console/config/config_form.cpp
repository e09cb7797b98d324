/*
 * Carries the configuration dialog's values from ConsoleConfig to control texts and on to the
 * texts of the stored keys, holding no state between calls. ConfigFormFrom fills the texts,
 * CheckConfigForm judges them, and ConfigFaultMessage runs the row check again to word a fault.
 * ConfigFormKeyTexts then makes key and text pairs, which WriteConfigKeys saves or
 * ConfigFormPreview applies to a copy. Checking has to come before saving, because the key texts
 * replace unreadable numbers by fallbacks without reporting them.
 */
#include "console/config/config_form.h"

#include <algorithm>

#include "common/display_texts.h"
#include "console/data/config_text.h"
#include "console/data/data_change.h"
#include "console/data/data_module.h"
#include "engine/components/database.h"
#include "platform/qt/locale_format.h"

namespace orlo::console {
namespace {

constexpr std::int32_t kRoundingModes = 7;
constexpr std::int32_t kRoundingOne = 4;  // "1.00"
constexpr std::string_view kLineEnd = "\r\n";

// Turns the parser's success flag into an optional, so that an unreadable text stays distinct from
// a typed 0.
std::optional<std::int32_t> Int(std::string_view text) {
    std::int32_t value = 0;
    if (!ParseConfigInt(text, value)) return std::nullopt;
    return value;
}

std::optional<common::Money> Amount(std::string_view text) {
    common::Money value;
    if (!ParseConfigMoney(text, value)) return std::nullopt;
    return value;
}

// An unreadable text fails just like a number below the bound.
bool IntAtLeast(std::string_view text, std::int32_t least) {
    const auto value = Int(text);
    return value && *value >= least;
}

// Both bounds are inclusive, and without an upper one only the lower counts. Within 0 and 100, an
// amount of 100 passes and 100.01 fails.
bool AmountWithin(std::string_view text, common::Money least, std::optional<common::Money> most) {
    const auto value = Amount(text);
    return value && *value >= least && (!most || *value <= *most);
}

// Only spaces and tabs count as blank; an empty text is blank too.
bool Blank(std::string_view text) {
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

// For " EUR " the first kept character is at 1 and the last at 3, so 3 - 1 + 1 = 3 characters
// remain. The all-blank case has to leave early, as substr throws when it starts at npos.
std::string Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// Stored values 0 to 6 pass unchanged; 7 or -1 gives 4. ConfigFormKeyTexts writes the index back,
// so an OK replaces an out-of-range value by 4.
std::int32_t RoundingIndex(std::int32_t stored) {
    return stored >= 0 && stored < kRoundingModes ? stored : kRoundingOne;
}

// A stored true is -1, not 1.
std::string BoolText(bool value) {
    return value ? "-1" : "0";
}

// Only the grid of the tariff's own mode gets its rows; the other one, or an empty tariff, gets a
// single blank row to type in. FillToColumn then makes that row read 0 to "-" in the elapsed-time
// grid and leaves both ends empty in the time-of-day grid.
std::vector<TariffGridRow> GridRows(const Tariff& tariff, std::int32_t mode, TariffGrid grid) {
    std::vector<TariffGridRow> rows;
    if (tariff.mode() == mode) {
        for (const TariffRow& row : tariff.rows()) {
            rows.push_back({std::to_string(row.from), {}, PriceEditText(row.price_per_hour)});
        }
    }
    if (rows.empty()) rows.emplace_back();
    FillToColumn(grid, rows);
    return rows;
}

// Why a tariff grid's row fails its checks (ascending "From", "From" within 0..most, a
// price within 0..kMostPricePerHour), or none when it passes.
std::optional<std::string> TariffRowFault(const std::vector<TariffGridRow>& rows, std::size_t i,
                                          std::int32_t most) {
    const auto from = Int(rows[i].from);
    if (!from) return "\"From\" is no whole number";
    // With "From" values 0, 60, 60 the third row fails, since equal is not ascending. If the
    // previous row is unreadable the comparison is skipped: that row reports its own fault, and
    // this one is still checked for its range and price.
    if (i > 0) {
        const auto previous = Int(rows[i - 1].from);
        if (previous && *from <= *previous)
            return "\"From\" must be above the row before (" + std::to_string(*previous) + ")";
    }
    if (*from < 0 || *from > most) return "\"From\" must be within 0 and " + std::to_string(most);
    if (!AmountWithin(rows[i].price, {}, kMostPricePerHour))
        return "the price must be a number within 0 and " +
               common::CurrencyValueText(kMostPricePerHour);
    return std::nullopt;
}

// Hours of the day end at 23, while minutes are bounded only by the integer type. The string_view
// makes this compare characters; comparing the two pointers would not.
std::int32_t TariffGridMost(const char* control) {
    return std::string_view(control) == "sgprice3" ? 23 : INT32_MAX;
}

// Adds at most one fault per row, with the row's index from 0. The reason is dropped here and
// worked out again by ConfigFaultMessage. A grid without rows gives no fault.
void CheckGrid(const std::vector<TariffGridRow>& rows, const char* control,
               std::vector<ConfigFault>& faults) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (TariffRowFault(rows, i, TariffGridMost(control)))
            faults.push_back({control, kConfigPricePolicy, static_cast<std::int32_t>(i)});
    }
}

}  // namespace

// With a point as separator, 12 becomes 12.00, 12.5 becomes 12.50 and 12.3456 stays as it is. The
// search relies on CurrencyValueText using the same user separator; with another one, a second
// separator and "00" would be appended.
std::string PriceEditText(common::Money value) {
    std::string text = common::CurrencyValueText(value);
    const std::string separator = platform::UserNumberFormat().decimal_separator;
    const std::size_t at = text.find(separator);
    if (at == std::string::npos) return text + separator + "00";
    // The separator's own length is subtracted because it is a string and may take more than one
    // byte. For 12.5 this is 4 - 2 - 1 = 1 decimal, so one zero is added.
    const std::size_t decimals = text.size() - at - separator.size();
    if (decimals < 2) text.append(2 - decimals, '0');
    return text;
}

ConfigFormValues ConfigFormFrom(const ConsoleConfig& config,
                                const std::vector<std::string>& fonts) {
    ConfigFormValues v;
    v.company = config.Company;
    v.freeMinutes = std::to_string(config.FreeMinutes);
    v.minMinutes = std::to_string(config.MinMinutes);
    v.multipleMinutes = std::to_string(config.MultipleMinutes);
    v.rounding = RoundingIndex(config.Rounding);
    v.undo = config.Undo;
    v.ocn = config.OCN;
    v.rpreview = config.RPREVIEW;
    v.registeredCustomers = config.RegisteredCustomers;
    // A port below 1 shows as an empty edit. CheckConfigForm accepts a blank port and
    // ConfigFormKeyTexts falls back to 0 for it, so "no port" survives an OK.
    v.wwwPort = config.WWWPort >= 1 ? std::to_string(config.WWWPort) : std::string();
    const std::int32_t mode = config.Price.mode();
    // A stored mode other than tiers or day bands, such as 4, opens as a price per hour, and an OK
    // then writes mode 1.
    v.priceMode = mode == kPriceTiers || mode == kPriceDayBands ? mode : kPricePerHour;
    v.pricePerHour = PriceEditText(config.Price.price_per_hour());
    v.tiers = GridRows(config.Price, kPriceTiers, TariffGrid::kElapsedTime);
    v.bands = GridRows(config.Price, kPriceDayBands, TariffGrid::kTimeOfDay);
    v.printedPages = config.PrintedPages;
    v.pricePerPageM = common::CurrencyValueText(config.PricePerPageM);
    v.pricePerPageC = common::CurrencyValueText(config.PricePerPageC);
    v.receiptHeader = config.ReceiptHeader;
    v.receiptFooter = config.ReceiptFooter;
    // The order has to match kWords in ConfigFormKeyTexts, which pairs these texts with their keys
    // by index alone.
    v.receiptWords = {config.ReceiptVAT,        config.ReceiptQuantity,  config.ReceiptPriceUnit,
                      config.ReceiptPriceTotal, config.ReceiptAmountDue, config.ReceiptVATBase,
                      config.ReceiptVATRate,    config.ReceiptPaid,      config.ReceiptCash};
    // A font the screen lacks leaves fontName unset. ConfigFormKeyTexts then omits the key, so an
    // OK keeps the stored name.
    if (std::find(fonts.begin(), fonts.end(), config.ReceiptFontName) != fonts.end()) {
        v.fontName = config.ReceiptFontName;
    }
    v.fontSize = std::to_string(config.ReceiptFontSize);
    v.vat = config.VAT;
    v.vat1 = common::CurrencyValueText(config.VAT1);
    v.vat2 = common::CurrencyValueText(config.VAT2);
    v.dualCurrency = config.DualCurrency;
    v.dcCurrency = config.DCCurrency;
    v.dcRate = common::CurrencyValueText(config.DCRate);
    v.dcRounding = RoundingIndex(config.DCRounding);
    v.computerItem = config.ComputerItem;
    v.computerVat = config.ComputerVAT;
    v.printItemMono = config.PrintItemMono;
    v.printItemColor = config.PrintItemColor;
    v.printVat = config.PrintVAT;
    return v;
}

// The texts are copied as typed, without parsing. Elapsed-time rows from 0, 30 and 60 get "To" 30,
// 60 and "-"; time-of-day rows from 8 and 18 get 18 and 8.
void FillToColumn(TariffGrid grid, std::vector<TariffGridRow>& rows) {
    if (rows.empty()) return;
    // Set before the copying and whatever the row held, so the first tier covers a session from
    // its start.
    if (grid == TariffGrid::kElapsedTime) rows.front().from = "0";
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) rows[i].to = rows[i + 1].from;
    rows.back().to = grid == TariffGrid::kElapsedTime ? "-" : rows.front().from;
}

bool IsComputedTariffCell(TariffGrid grid, TariffCell cell) {
    return cell.column == 1 ||
           (grid == TariffGrid::kElapsedTime && cell.row == 0 && cell.column == 0);
}

// From "From" a step of 1 passes over "To" and lands on the price. From the price in the first
// elapsed-time row a step of -1 finds two computed cells, runs off the row and returns the
// starting cell. The step must not be 0: on a computed cell the loop would not end.
TariffCell TariffCellBeside(TariffGrid grid, TariffCell at, int step) {
    for (TariffCell next{at.row, at.column + step}; next.column >= 0 && next.column <= 2;
         next.column += step) {
        if (!IsComputedTariffCell(grid, next)) return next;
    }
    return at;
}

std::optional<TariffCell> TariffCellAfterEnter(TariffGrid grid, int rows, TariffCell at) {
    const TariffCell beside = TariffCellBeside(grid, at, 1);
    // An unchanged cell means that nothing typed lies to the right. Column 0 of the next row can
    // then be taken without a test, as only row 0 has a computed "From".
    if (beside != at) return beside;
    if (at.row + 1 >= rows) return std::nullopt;
    return TariffCell{at.row + 1, 0};
}

// Checks only what is in use: the price fields of an unselected mode, page prices without printed
// pages, and VAT or second-currency fields that are switched off cannot block OK. Their texts
// still reach ConfigFormKeyTexts, where unreadable numbers get a fallback.
std::vector<ConfigFault> CheckConfigForm(const ConfigFormValues& v) {
    std::vector<ConfigFault> faults;
    const auto check = [&faults](bool good, const char* control, ConfigPage page) {
        if (!good) faults.push_back({control, page});
    };
    check(IntAtLeast(v.freeMinutes, 0), "efree", kConfigCommon);
    check(IntAtLeast(v.minMinutes, 0), "emin", kConfigCommon);
    // Zero is refused here, though it is accepted for the free and minimum minutes.
    check(IntAtLeast(v.multipleMinutes, 1), "emultiple", kConfigCommon);
    if (!Blank(v.wwwPort)) {
        const auto port = Int(v.wwwPort);
        check(port && *port >= 1 && *port <= 65535, "lewwwport", kConfigCommon);
    }
    if (v.priceMode == kPricePerHour) {
        check(AmountWithin(v.pricePerHour, {}, kMostPricePerHour), "epriceperhour",
              kConfigPricePolicy);
    }
    if (v.priceMode == kPriceTiers) CheckGrid(v.tiers, "sgprice2", faults);
    if (v.priceMode == kPriceDayBands) CheckGrid(v.bands, "sgprice3", faults);
    if (v.printedPages) {
        check(AmountWithin(v.pricePerPageM, {}, std::nullopt), "epriceperpagem",
              kConfigPricePolicy);
        check(AmountWithin(v.pricePerPageC, {}, std::nullopt), "epriceperpagec",
              kConfigPricePolicy);
    }
    if (v.vat) {
        const common::Money hundred = common::Money::FromUnits(100);
        check(AmountWithin(v.vat1, {}, hundred), "evat1", kConfigBilling);
        check(AmountWithin(v.vat2, {}, hundred), "evat2", kConfigBilling);
    }
    if (v.dualCurrency) {
        check(!Blank(v.dcCurrency), "edccurrency", kConfigBilling);
        const auto rate = Amount(v.dcRate);
        // The rate must be above zero; zero itself fails, unlike for prices and VAT rates.
        check(rate && *rate > common::Money(), "edcrate", kConfigBilling);
    }
    check(IntAtLeast(v.fontSize, 0), "esize", kConfigBilling);
    return faults;
}

// A fault without a row, marked by -1, gets the general text alone. Index 1 in a grid is reported
// as row 2, followed by the reason worked out from the present values.
std::string ConfigFaultMessage(const ConfigFormValues& v, const ConfigFault& fault) {
    std::string text = "Error in configuration";
    if (fault.row < 0) return text;
    const std::vector<TariffGridRow>& rows = fault.control == "sgprice3" ? v.bands : v.tiers;
    const auto row = static_cast<std::size_t>(fault.row);
    // Guards against a fault whose row is no longer in these values, for example after rows were
    // deleted.
    if (row >= rows.size()) return text;
    text += ": price table row " + std::to_string(row + 1);
    if (auto reason = TariffRowFault(rows, row, TariffGridMost(fault.control.c_str())))
        text += ": " + *reason;
    return text;
}

// Tiers from 0 at 3.00 and from 60 at 2.00 give four lines: 2, the held price, 0\3.00 and 60\2.00.
// The "To" column is left out, since FillToColumn can rebuild it.
std::string ConfigPriceText(const ConfigFormValues& v, common::Money heldPricePerHour) {
    std::string text;
    const auto line = [&text](std::string_view part) {
        text += part;
        text += kLineEnd;
    };
    switch (v.priceMode) {
        case kPricePerHour:
            line("1");
            line(v.pricePerHour);
            break;
        case kPriceTiers:
        case kPriceDayBands:
            line(std::to_string(v.priceMode));
            // The grid modes do not charge by this price, but storing it lets ConfigFormFrom fill
            // the price edit the next time. A text typed in that edit is ignored in these modes.
            line(common::CurrencyValueText(heldPricePerHour));
            for (const TariffGridRow& row : v.priceMode == kPriceTiers ? v.tiers : v.bands) {
                line(row.from + "\\" + row.price);
            }
            break;
        default:
            break;
    }
    return text;
}

std::vector<std::pair<std::string, std::string>> ConfigFormKeyTexts(const ConfigFormValues& v,
                                                                    const ConsoleConfig& current) {
    // The preview may run on unchecked texts, so "abc" as free minutes gives the current setting.
    const auto integer = [](std::string_view text, std::int32_t fallback) {
        return std::to_string(Int(text).value_or(fallback));
    };
    // An unreadable amount becomes zero, not the current value.
    const auto money = [](std::string_view text) {
        return common::CurrencyValueText(Amount(text).value_or(common::Money()));
    };
    std::vector<std::pair<std::string, std::string>> keys = {
        {"Company", v.company},
        {"FreeMinutes", integer(v.freeMinutes, current.FreeMinutes)},
        {"MinMinutes", integer(v.minMinutes, current.MinMinutes)},
        {"MultipleMinutes", integer(v.multipleMinutes, current.MultipleMinutes)},
        {"Rounding", std::to_string(v.rounding)},
        {"WWWPort", integer(v.wwwPort, 0)},
        {"Undo", BoolText(v.undo)},
        {"OCN", BoolText(v.ocn)},
        {"RPREVIEW", BoolText(v.rpreview)},
        {"Price", ConfigPriceText(v, current.Price.price_per_hour())},
        {"PrintedPages", BoolText(v.printedPages)},
        {"PricePerPageM", money(v.pricePerPageM)},
        {"PricePerPageC", money(v.pricePerPageC)},
        {"VAT", BoolText(v.vat)},
        {"VAT1", money(v.vat1)},
        {"VAT2", money(v.vat2)},
        {"ReceiptHeader", v.receiptHeader},
    };
    static constexpr std::array<std::string_view, 9> kWords = {
        "ReceiptVAT",        "ReceiptQuantity",  "ReceiptPriceUnit",
        "ReceiptPriceTotal", "ReceiptAmountDue", "ReceiptVATBase",
        "ReceiptVATRate",    "ReceiptPaid",      "ReceiptCash"};
    // Pairs by position: receiptWords[0] goes to "ReceiptVAT" and receiptWords[8] to
    // "ReceiptCash".
    for (std::size_t i = 0; i < kWords.size(); ++i) keys.emplace_back(kWords[i], v.receiptWords[i]);
    keys.emplace_back("ReceiptFooter", v.receiptFooter);
    if (v.fontName) keys.emplace_back("ReceiptFontName", *v.fontName);
    keys.emplace_back("ReceiptFontSize", integer(v.fontSize, 10));
    keys.emplace_back("DualCurrency", BoolText(v.dualCurrency));
    // The check only asks for one non-blank character, so the blanks around a currency are removed
    // here.
    keys.emplace_back("DCCurrency", Trimmed(v.dcCurrency));
    keys.emplace_back("DCRate", money(v.dcRate));
    keys.emplace_back("DCRounding", std::to_string(v.dcRounding));
    keys.emplace_back("ComputerItem", v.computerItem);
    keys.emplace_back("ComputerVAT", std::to_string(v.computerVat));
    keys.emplace_back("PrintItemMono", v.printItemMono);
    keys.emplace_back("PrintItemColor", v.printItemColor);
    keys.emplace_back("PrintVAT", std::to_string(v.printVat));
    keys.emplace_back("RegisteredCustomers", BoolText(v.registeredCustomers));
    return keys;
}

// Applies the very texts that saving would write, so the preview shows fallbacks and rounding of
// amounts as they would be stored. The work is done on a copy; current also supplies the fallbacks
// and the held price.
ConsoleConfig ConfigFormPreview(const ConfigFormValues& values, const ConsoleConfig& current) {
    ConsoleConfig preview = current;
    for (const auto& [key, text] : ConfigFormKeyTexts(values, current))
        ApplyConfigText(preview, key, text);
    return preview;
}

void WriteConfigKeys(Tdata& data, const std::vector<std::pair<std::string, std::string>>& keys) {
    // Has to exist before the first write, with Commit last: an exception from WriteConfig leaves
    // the function before Commit is reached.
    DataChange change(data.database());
    for (const auto& [key, text] : keys) data.WriteConfig(key, text);
    change.Commit();
}

}  // namespace orlo::console
