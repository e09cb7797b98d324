/*
 * Builds the settings a console has before its stored values are applied. Each text is looked up
 * once and copied into the struct, so a language loaded later does not change a struct already
 * built.
 */
#include "common/console_settings.h"

#include "platform/qt/resource_module.h"

namespace orlo::common {
namespace {

std::string Text(const char* source) {
    return platform::ResourceText(platform::kCommonTextContext, source);
}

}  // namespace

// LimitMessage is deliberately absent here: it stays empty, which LimitMessageText takes as the
// sign to look up its text at the time of use.
ConsoleSettings DefaultConsoleSettings() {
    ConsoleSettings settings;
    settings.VAT1 = Money::FromUnits(5);
    settings.VAT2 = Money::FromUnits(19);
    settings.ReceiptHeader =
        Text("Company name\r\nAddress\r\nWeb / Phone\r\nIN: xxxxxxxx   TIN: xxxxxxxxxx");
    settings.ReceiptVAT = Text("VAT");
    settings.ReceiptQuantity = Text("Qty");
    settings.ReceiptPriceUnit = Text("Price/unit");
    settings.ReceiptPriceTotal = Text("Total");
    settings.ReceiptAmountDue = Text("Amount due");
    settings.ReceiptVATBase = Text("Base");
    settings.ReceiptVATRate = Text("VAT rate");
    settings.ReceiptPaid = Text("Paid");
    settings.ReceiptCash = Text("Cash");
    settings.ReceiptFooter = Text("Thank you for your visit");
    settings.ComputerItem = Text("Internet");
    settings.PrintItemMono = Text("Tisk (ČB)");
    settings.PrintItemColor = Text("Tisk (Barevně)");
    return settings;
}

}  // namespace orlo::common
