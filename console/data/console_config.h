// Every CONFIG key of the console as one typed object, with its built-in
// default. The keys the display texts read come from common::ConsoleSettings;
// the rest are added here. Member names are the CONFIG key names. A key that is
// missing or whose text does not convert keeps its default.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/console_settings.h"
#include "common/money.h"
#include "console/data/tariff.h"

namespace orlo::console {

struct ConsoleConfig : common::ConsoleSettings {
    std::string Company;
    std::int32_t FreeMinutes = 0;
    std::int32_t MinMinutes = 15;
    std::int32_t MultipleMinutes = 1;  // at least 1 once read
    std::int32_t Rounding = 3;         // rounding mode 0 to 6
    Tariff Price;
    bool Undo = true;
    bool OCN = false;
    bool RPREVIEW = false;
    std::int32_t WWWPort = 0;
    bool PrintedPages = false;
    common::Money PricePerPageM;
    common::Money PricePerPageC;
    bool VAT = false;
    std::string ReceiptFontName = "Courier New";
    std::int32_t ReceiptFontSize = 10;
    bool DualCurrency = false;
    std::string DCCurrency = "EUR";
    common::Money DCRate = common::Money::FromUnits(1);
    std::int32_t DCRounding = 2;
    std::int32_t ComputerVAT = 2;
    std::int32_t PrintVAT = 2;
    std::string ExportCompDaily;
    std::string ExportCompDetailed;
    std::string ExportCompChart;
    std::string ExportSalesDaily;
    std::string ExportSalesDetailed;
    std::string ExportSalesChart;
    std::string ExportOverview;
    std::string ExportRegCustomers;
    std::string Message;
    std::string Password;
    std::string Printer1;
    std::string Printer2;
    bool PrintBill = true;
    bool RegisteredCustomers = false;
    std::int32_t DefaultPage = 0;
    std::int32_t ReviewDefaultPage = 0;
    std::int32_t WindowState = 0;  // normal
    std::int32_t WindowTop = 177;
    std::int32_t WindowLeft = 185;
    std::int32_t WindowHeight = 571;
    std::int32_t WindowWidth = 800;
};

// The defaults; the resource texts of the base are read from the language
// module loaded now.
ConsoleConfig DefaultConsoleConfig();

// The names of every key, in the order of the table above.
std::span<const std::string_view> ConsoleConfigKeys();

// Sets the key's value from its stored text (a trailing NUL dropped). Returns
// false for a key the console does not know; a text that does not convert
// leaves the value as it was.
bool ApplyConfigText(ConsoleConfig& config, std::string_view key, std::string_view stored);

// The text CONFIG stores for the key's value (integers in decimal, money in the user's
// decimal format, Booleans "-1" and "0"); nothing for a key the console does not know.
std::optional<std::string> ConfigText(const ConsoleConfig& config, std::string_view key);

}  // namespace orlo::console
