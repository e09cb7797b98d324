/*
 * Ties each CONFIG key name to a member of ConsoleConfig through one table, kKeys. The type of the
 * member pointer in an entry selects how its text is read or written. ApplyConfigText finds the
 * entry and visits it with Assign, and ConfigText visits it with Text for the way back. A text
 * that does not convert changes nothing, so the values from DefaultConsoleConfig remain until a
 * readable one is applied. A new setting needs both a member and a table entry.
 */
#include "console/data/console_config.h"

#include <algorithm>
#include <array>
#include <variant>

#include "common/display_texts.h"
#include "console/data/config_text.h"
#include "platform/os/log_file.h"

namespace orlo::console {
namespace {

using Field =
    std::variant<std::string ConsoleConfig::*, std::int32_t ConsoleConfig::*, bool ConsoleConfig::*,
                 common::Money ConsoleConfig::*, Tariff ConsoleConfig::*>;

// The name is matched exactly, case included. It views a literal, so it stays valid for the whole
// run.
struct Key {
    std::string_view name;
    Field field;
};

// Members of the base are named through the derived class.
template <typename T>
constexpr T ConsoleConfig::*Of(T common::ConsoleSettings::*member) {
    // The type of &ConsoleConfig::VAT1 names the class that declares the member, which is the
    // base. The cast yields the pointer type that Field lists; it is valid for every base member,
    // since each ConsoleConfig contains one.
    return static_cast<T ConsoleConfig::*>(member);
}

// The order here is the order ConsoleConfigKeys reports. Names must be unique, because FindKey
// stops at the first match and a second entry would never be reached.
const std::array kKeys{
    Key{"Company", &ConsoleConfig::Company},
    Key{"FreeMinutes", &ConsoleConfig::FreeMinutes},
    Key{"MinMinutes", &ConsoleConfig::MinMinutes},
    Key{"MultipleMinutes", &ConsoleConfig::MultipleMinutes},
    Key{"Rounding", &ConsoleConfig::Rounding},
    Key{"Price", &ConsoleConfig::Price},
    Key{"Undo", &ConsoleConfig::Undo},
    Key{"OCN", &ConsoleConfig::OCN},
    Key{"RPREVIEW", &ConsoleConfig::RPREVIEW},
    Key{"WWWPort", &ConsoleConfig::WWWPort},
    Key{"PrintedPages", &ConsoleConfig::PrintedPages},
    Key{"PricePerPageM", &ConsoleConfig::PricePerPageM},
    Key{"PricePerPageC", &ConsoleConfig::PricePerPageC},
    Key{"VAT", &ConsoleConfig::VAT},
    Key{"VAT1", Of(&common::ConsoleSettings::VAT1)},
    Key{"VAT2", Of(&common::ConsoleSettings::VAT2)},
    Key{"ReceiptHeader", Of(&common::ConsoleSettings::ReceiptHeader)},
    Key{"ReceiptVAT", Of(&common::ConsoleSettings::ReceiptVAT)},
    Key{"ReceiptQuantity", Of(&common::ConsoleSettings::ReceiptQuantity)},
    Key{"ReceiptPriceUnit", Of(&common::ConsoleSettings::ReceiptPriceUnit)},
    Key{"ReceiptPriceTotal", Of(&common::ConsoleSettings::ReceiptPriceTotal)},
    Key{"ReceiptAmountDue", Of(&common::ConsoleSettings::ReceiptAmountDue)},
    Key{"ReceiptVATBase", Of(&common::ConsoleSettings::ReceiptVATBase)},
    Key{"ReceiptVATRate", Of(&common::ConsoleSettings::ReceiptVATRate)},
    Key{"ReceiptPaid", Of(&common::ConsoleSettings::ReceiptPaid)},
    Key{"ReceiptCash", Of(&common::ConsoleSettings::ReceiptCash)},
    Key{"ReceiptFooter", Of(&common::ConsoleSettings::ReceiptFooter)},
    Key{"ReceiptFontName", &ConsoleConfig::ReceiptFontName},
    Key{"ReceiptFontSize", &ConsoleConfig::ReceiptFontSize},
    Key{"DualCurrency", &ConsoleConfig::DualCurrency},
    Key{"DCCurrency", &ConsoleConfig::DCCurrency},
    Key{"DCRate", &ConsoleConfig::DCRate},
    Key{"DCRounding", &ConsoleConfig::DCRounding},
    Key{"ComputerItem", Of(&common::ConsoleSettings::ComputerItem)},
    Key{"ComputerVAT", &ConsoleConfig::ComputerVAT},
    Key{"PrintItemMono", Of(&common::ConsoleSettings::PrintItemMono)},
    Key{"PrintItemColor", Of(&common::ConsoleSettings::PrintItemColor)},
    Key{"PrintVAT", &ConsoleConfig::PrintVAT},
    Key{"ExportCompDaily", &ConsoleConfig::ExportCompDaily},
    Key{"ExportCompDetailed", &ConsoleConfig::ExportCompDetailed},
    Key{"ExportCompChart", &ConsoleConfig::ExportCompChart},
    Key{"ExportSalesDaily", &ConsoleConfig::ExportSalesDaily},
    Key{"ExportSalesDetailed", &ConsoleConfig::ExportSalesDetailed},
    Key{"ExportSalesChart", &ConsoleConfig::ExportSalesChart},
    Key{"ExportOverview", &ConsoleConfig::ExportOverview},
    Key{"ExportRegCustomers", &ConsoleConfig::ExportRegCustomers},
    Key{"Message", &ConsoleConfig::Message},
    Key{"LimitMessage", Of(&common::ConsoleSettings::LimitMessage)},
    Key{"Password", &ConsoleConfig::Password},
    Key{"Printer1", &ConsoleConfig::Printer1},
    Key{"Printer2", &ConsoleConfig::Printer2},
    Key{"PrintBill", &ConsoleConfig::PrintBill},
    Key{"RegisteredCustomers", &ConsoleConfig::RegisteredCustomers},
    Key{"DefaultPage", &ConsoleConfig::DefaultPage},
    Key{"ReviewDefaultPage", &ConsoleConfig::ReviewDefaultPage},
    Key{"WindowState", &ConsoleConfig::WindowState},
    Key{"WindowTop", &ConsoleConfig::WindowTop},
    Key{"WindowLeft", &ConsoleConfig::WindowLeft},
    Key{"WindowHeight", &ConsoleConfig::WindowHeight},
    Key{"WindowWidth", &ConsoleConfig::WindowWidth},
};

// ConsoleConfigKeys returns a span, which needs the bare names in storage that lives on. This must
// stay below kKeys, as objects of one source file are initialized in the order they are defined.
const std::array<std::string_view, kKeys.size()> kKeyNames = [] {
    std::array<std::string_view, kKeys.size()> names;
    std::transform(kKeys.begin(), kKeys.end(), names.begin(),
                   [](const Key& key) { return key.name; });
    return names;
}();

// Visitor that reads text into the member an entry points to. The Boolean results of the parsers
// can be ignored: on false they have left the member as it was.
struct Assign {
    ConsoleConfig& config;
    std::string_view text;

    // Strings are taken as they are, surrounding blanks included, and an empty text is a value
    // like any other.
    void operator()(std::string ConsoleConfig::*member) const { config.*member = text; }
    void operator()(std::int32_t ConsoleConfig::*member) const {
        ParseConfigInt(text, config.*member);
    }
    void operator()(bool ConsoleConfig::*member) const { ParseConfigBool(text, config.*member); }
    void operator()(common::Money ConsoleConfig::*member) const {
        ParseConfigMoney(text, config.*member);
    }
    // A price table row that cannot be read is left out; the log says which.
    void operator()(Tariff ConsoleConfig::*member) const {
        for (const std::string& dropped : ParsePriceSetting(text, config.*member))
            platform::WriteLog(dropped, platform::kLogLimit);
    }
};

// The counterpart of Assign. Both need an overload for each alternative of Field, or std::visit
// does not compile.
struct Text {
    const ConsoleConfig& config;

    std::string operator()(std::string ConsoleConfig::*member) const { return config.*member; }
    std::string operator()(std::int32_t ConsoleConfig::*member) const {
        return std::to_string(config.*member);
    }
    std::string operator()(bool ConsoleConfig::*member) const {
        // ParseConfigBool reads these back as numbers: "-1" is not 0 and so true.
        return config.*member ? "-1" : "0";
    }
    std::string operator()(common::Money ConsoleConfig::*member) const {
        // May contain the locale's decimal separator; ParseConfigMoney takes "." and "," alike.
        return common::CurrencyValueText(config.*member);
    }
    std::string operator()(Tariff ConsoleConfig::*member) const {
        return PriceSettingText(config.*member);
    }
};

// Returns a pointer into kKeys, valid for the whole run, or null for an unknown name.
const Key* FindKey(std::string_view key) {
    const auto found = std::find_if(kKeys.begin(), kKeys.end(),
                                    [&](const Key& entry) { return entry.name == key; });
    return found == kKeys.end() ? nullptr : &*found;
}

}  // namespace

ConsoleConfig DefaultConsoleConfig() {
    ConsoleConfig config;
    // Assigns only the base part; the members ConsoleConfig adds keep the initializers from their
    // declarations.
    static_cast<common::ConsoleSettings&>(config) = common::DefaultConsoleSettings();
    return config;
}

std::span<const std::string_view> ConsoleConfigKeys() {
    return kKeyNames;
}

bool ApplyConfigText(ConsoleConfig& config, std::string_view key, std::string_view stored) {
    const Key* found = FindKey(key);
    if (found == nullptr) return false;
    std::visit(Assign{config, ConfigTextValue(stored)}, found->field);
    // Runs after every known key, not just this one, so the minimum holds whatever was applied: a
    // stored "0" or "-5" ends up as 1.
    config.MultipleMinutes = std::max(config.MultipleMinutes, 1);
    return true;
}

// An empty string is the value of a known key, such as an unset Company; only an unknown key gives
// nullopt.
std::optional<std::string> ConfigText(const ConsoleConfig& config, std::string_view key) {
    const Key* found = FindKey(key);
    if (found == nullptr) return std::nullopt;
    return std::visit(Text{config}, found->field);
}

}  // namespace orlo::console
