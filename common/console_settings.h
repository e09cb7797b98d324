// The console's settings that the display texts read: VAT rates, the texts of
// receipts and bill items and the limit warning, and the discount record. The
// console fills them from its CONFIG table at start (a key that is missing
// keeps the default) and writes LimitMessage back when the operator changes it.
#pragma once

#include <string>

#include "common/money.h"

namespace orlo::common {

// A discount: its description and its rate in percent.
struct tdiscount {
    std::string description;
    Money rate;
};

struct ConsoleSettings {
    Money VAT1;  // percent
    Money VAT2;
    std::string ReceiptHeader;
    std::string ReceiptVAT;
    std::string ReceiptQuantity;
    std::string ReceiptPriceUnit;
    std::string ReceiptPriceTotal;
    std::string ReceiptAmountDue;
    std::string ReceiptVATBase;
    std::string ReceiptVATRate;
    std::string ReceiptPaid;
    std::string ReceiptCash;
    std::string ReceiptFooter;
    std::string ComputerItem;    // bill item of computer time
    std::string PrintItemMono;   // bill item of black-and-white pages
    std::string PrintItemColor;  // bill item of colour pages
    std::string LimitMessage;    // empty: the resource text of LimitMessageText
};

// VAT 5 % and 19 %; every text its resource default, read from the language
// module loaded now (so call it after the language has been chosen).
ConsoleSettings DefaultConsoleSettings();

}  // namespace orlo::common
