/*
 * Turns a computer's session into lines of key=value text and reads such text back into a
 * SavedComputerState. The writer and the parser share nothing but the key names, so a key changed
 * in one must change in the other. Cards are saved as their CIDs alone, and the computer's name,
 * connection, current price and warned flag are not part of the text. Values that cannot be read
 * become 0, so one damaged line does not stop the rest.
 */
#include "console/sessions/computer_state.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "common/display_texts.h"
#include "common/text_helpers.h"
#include "console/data/config_text.h"
#include "platform/qt/locale_format.h"

namespace orlo::console {
namespace {

void AddLine(std::string& text, std::string_view key, std::string_view value) {
    text.append(key).append("=").append(value).append("\r\n");
}

// Takes a comma or a point as the decimal separator, so text written under one locale reads back
// under another: "1,5" and "1.5" both give 1.5.
double ParseFloat(std::string_view value) {
    std::string text = common::TrimBlanks(value);
    for (char& c : text)
        if (c == ',') c = '.';
    double parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // The whole text must be a finite number; "1.5x", an empty value and "inf" give 0.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(parsed))
        return 0;
    return parsed;
}

std::int32_t ParseInt(std::string_view value) {
    std::int32_t parsed = 0;
    return ParseConfigInt(value, parsed) ? parsed : 0;
}

common::Money ParseMoney(std::string_view value) {
    common::Money parsed;
    return ParseConfigMoney(value, parsed) ? parsed : common::Money();
}

// "12\34\" gives 12 and 34: after the last backslash nothing is left and the loop ends. Parts that
// are not positive integers are skipped.
std::vector<std::int32_t> ParseCardIds(std::string_view value) {
    std::vector<std::int32_t> ids;
    while (!value.empty()) {
        const std::size_t end = value.find('\\');
        std::int32_t id = 0;
        if (ParseConfigInt(value.substr(0, end), id) && id > 0) ids.push_back(id);
        // Without a further backslash the part just read was the last one.
        if (end == std::string_view::npos) break;
        value.remove_prefix(end + 1);
    }
    return ids;
}

}  // namespace

// Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 is written as 0.3. Very large
// or small values switch to an exponent.
std::string GeneralFloatText(double value, std::string_view decimal_separator) {
    char digits[64];
    const auto result =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 15);
    std::string text(digits, result.ptr);
    const std::size_t point = text.find('.');
    if (point != std::string::npos) text.replace(point, 1, decimal_separator);
    const std::size_t exponent = text.find('e');
    if (exponent != std::string::npos) {
        // "1.5e-05" is written "1.5E-5".
        const int power = std::atoi(text.c_str() + exponent + 1);
        // Reading the power as an integer drops the plus sign and leading zeros, so "1e+20"
        // becomes "1E20". It has to be read before this cut removes it.
        text.resize(exponent);
        text += "E" + std::to_string(power);
    }
    return text;
}

// The float values use the user's decimal separator, which ParseFloat accepts back if it is a
// comma or a point.
std::string ComputerStateText(const tcomputer& computer) {
    const std::string separator = platform::UserNumberFormat().decimal_separator;
    std::string cards;
    // Each CID is followed by a backslash, the last one too, as ParseCardIds expects.
    for (const tcard& card : computer.cards) cards += std::to_string(card.CID) + "\\";
    std::string text;
    AddLine(text, "Login", GeneralFloatText(computer.login, separator));
    AddLine(text, "Logout", GeneralFloatText(computer.logout, separator));
    AddLine(text, "LimitT", std::to_string(computer.limit_kind));
    AddLine(text, "LimitV", common::CurrencyValueText(computer.limit_value));
    AddLine(text, "LastT", GeneralFloatText(computer.LastT, separator));
    AddLine(text, "LastP", common::CurrencyValueText(computer.LastP));
    AddLine(text, "DiscountD", computer.discount.description);
    AddLine(text, "DiscountR", common::CurrencyValueText(computer.discount.rate));
    AddLine(text, "MACAddress", computer.mac_address);
    AddLine(text, "PrnPagesMono", std::to_string(computer.pages_mono));
    AddLine(text, "PrnPagesColor", std::to_string(computer.pages_color));
    AddLine(text, "CorrectionMono", std::to_string(computer.correction_mono));
    AddLine(text, "CorrectionColor", std::to_string(computer.correction_color));
    AddLine(text, "CustomerName", computer.customer_name);
    AddLine(text, "BillNo", std::to_string(computer.bill_number));
    AddLine(text, "Cards", cards);
    return text;
}

// Lines may come in any order. Unknown keys are ignored, a repeated key overwrites the earlier
// value, and a missing one leaves the field as SavedComputerState initialises it.
SavedComputerState ParseComputerState(std::string_view text) {
    SavedComputerState state;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The case without a line feed is kept apart because npos + 1 wraps to 0, which would
        // remove nothing and repeat the last line forever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Lines ending in a bare line feed are read as well.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Only the first equals sign separates, so a customer name such as "a=b" stays whole.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        // Blanks around the key are dropped, while text values keep theirs.
        const std::string key = common::TrimBlanks(line.substr(0, equals));
        const std::string_view value = line.substr(equals + 1);
        if (key == "Login") {
            state.login = ParseFloat(value);
        } else if (key == "Logout") {
            state.logout = ParseFloat(value);
        } else if (key == "LimitT") {
            const std::int32_t kind = ParseInt(value);
            // Checked before the narrowing cast: 257 would otherwise wrap to 1 and turn into a
            // time limit. Values from 4 to 255 pass through although LimitKind does not name them.
            state.limit_kind = kind >= 0 && kind <= 255 ? static_cast<std::uint8_t>(kind) : 0;
        } else if (key == "LimitV") {
            state.limit_value = ParseMoney(value);
        } else if (key == "LastT") {
            state.LastT = ParseFloat(value);
        } else if (key == "LastP") {
            state.LastP = ParseMoney(value);
        } else if (key == "DiscountD") {
            state.discount.description = value;
        } else if (key == "DiscountR") {
            state.discount.rate = ParseMoney(value);
        } else if (key == "MACAddress") {
            state.mac_address = value;
        } else if (key == "PrnPagesMono") {
            state.pages_mono = ParseInt(value);
        } else if (key == "PrnPagesColor") {
            state.pages_color = ParseInt(value);
        } else if (key == "CorrectionMono") {
            state.correction_mono = ParseInt(value);
        } else if (key == "CorrectionColor") {
            state.correction_color = ParseInt(value);
        } else if (key == "CustomerName") {
            state.customer_name = value;
        } else if (key == "BillNo") {
            state.bill_number = ParseInt(value);
        } else if (key == "Cards") {
            state.card_ids = ParseCardIds(value);
        }
    }
    return state;
}

}  // namespace orlo::console
