// The receipt of a paid bill as plain text of 40 columns for a fixed-pitch font: header,
// number, date and operator, the items with their VAT class, quantity, unit price and
// line total (and the second currency), the amount due, the VAT block, the payments and
// the footer. Lines end with CR LF; a text longer than its column pushes the rest of its
// line to the right and is never cut.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/console_settings.h"
#include "common/date_time.h"
#include "common/money.h"

namespace orlo::console {

struct ConsoleConfig;
class Tdata;

inline constexpr int kReceiptWidth = 40;

// Blanks after the text up to the width; empty for a width below 1; the text unchanged
// when it is already as long.
std::string PadRight(std::string_view text, int width);
// Blanks before the text, likewise.
std::string PadLeft(std::string_view text, int width);
// Each line, shorter ones centred in 40 columns, each ended by CR LF. CR LF separates
// the stored lines; a bare LF (or CR) of a text typed elsewhere separates them too.
std::string CenterLines(std::string_view text);

// The receipt's header and footer are stored with CR LF between their lines; the
// configuration's memos show and return them with LF.
std::string StoredReceiptLines(std::string_view typed);
std::string TypedReceiptLines(std::string_view stored);

struct ReceiptItem {
    std::string item;
    std::int32_t number = 0;
    common::Money price;
    std::int32_t vat = 0;  // VAT class
};

struct ReceiptPayment {
    std::string payment;
    common::Money amount;
};

// Everything a receipt shows besides its items and payments.
struct ReceiptValues {
    common::ConsoleSettings texts;  // the Receipt... texts
    std::string user;
    common::DateTime time = 0;
    bool vat = false;
    common::Money vat1, vat2;  // percent
    bool dual_currency = false;
    std::string dc_currency;
    common::Money dc_rate;
    std::int32_t dc_rounding = 0;
    std::string short_version;  // of "Computed by Orlo Server %s"
};

std::string ReceiptText(std::int32_t bill_number, const ReceiptValues& values,
                        const std::vector<ReceiptItem>& items,
                        const std::vector<ReceiptPayment>& payments);

// The receipt of a bill as stored: the BILL row's user, time and VAT, its items and
// payments, and the configuration's texts and second currency. Without a BILL row: no
// user, the time `now`, no VAT.
std::string ReceiptText(Tdata& data, const ConsoleConfig& config, std::int32_t bill_number,
                        const std::string& short_version, common::DateTime now);

// The configuration dialog's preview: its fields in `fields`, sample items, one payment
// of ReceiptCash with the total, the user and time given.
std::string PreviewReceiptText(const ConsoleConfig& fields, std::int32_t bill_number,
                               const std::string& user, common::DateTime now,
                               const std::string& short_version);

}  // namespace orlo::console
