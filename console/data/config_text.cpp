/*
 * Converts stored or typed texts to integers, money and Booleans without consulting the locale.
 * The parsers work on a trimmed view and assign their result only after the whole text has been
 * accepted. ParseConfigBool tries the two words first and then hands the text to ParseConfigMoney.
 */
#include "console/data/config_text.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace orlo::console {
namespace {

// Control characters count as blanks too. Without the cast, bytes above 127 would be negative
// where char is signed, and accented letters would be trimmed away.
bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Only text is folded to capitals, so word must be given in capitals.
bool EqualsNoCase(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != word[i]) return false;
    }
    return true;
}

}  // namespace

std::string_view ConfigTextValue(std::string_view stored) {
    if (!stored.empty() && stored.back() == '\0') stored.remove_suffix(1);
    return stored;
}

bool ParseConfigInt(std::string_view text, std::int32_t& value) {
    text = Trimmed(text);
    // One sign at most: from_chars takes a '-' but no '+', so "+-2" must not get past it.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    std::int32_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // The end must be reached as well, otherwise "12x" would read as 12.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return false;
    value = parsed;
    return true;
}

bool ParseConfigMoney(std::string_view text, common::Money& value) {
    text = Trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Digits as one integer of ten-thousandths; of the decimals beyond the fourth only the
    // fifth and whether any later one is not 0 matter, for rounding halves to even.
    __int128 digits = 0;
    int decimals = -1;  // -1 until the separator
    int fifth = 0;
    bool beyond_fifth = false;
    bool any_digit = false;
    for (const char c : text) {
        if (c == '.' || c == ',') {
            if (decimals >= 0) return false;
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9') return false;
        any_digit = true;
        if (decimals >= 0 && ++decimals > 4) {
            if (decimals == 5) fifth = c - '0';
            beyond_fifth = beyond_fifth || (decimals > 5 && c != '0');
            continue;
        }
        // Checked before the multiplication: from at most 2^100, one more digit and the four
        // scaling steps below still fit in 128 bits.
        if (digits > (__int128(1) << 100)) return false;
        digits = digits * 10 + (c - '0');
    }
    if (!any_digit) return false;
    // Scales to ten-thousandths: "2,5" has collected 25 with one decimal, and three more steps
    // make it 25000.
    for (int i = std::max(decimals, 0); i < 4; ++i) digits *= 10;
    // Rounds before the sign is applied, so both signs round alike: 0.00015 goes from 1 to 2
    // ticks, 0.00005 stays at 0, and 0.000051 becomes 1.
    if (fifth > 5 || (fifth == 5 && (beyond_fifth || digits % 2 != 0))) ++digits;
    if (negative) digits = -digits;
    // Tested after the negation, because the negative range reaches one tick further.
    if (digits > std::numeric_limits<std::int64_t>::max() ||
        digits < std::numeric_limits<std::int64_t>::min())
        return false;
    value = common::Money::FromTicks(static_cast<std::int64_t>(digits));
    return true;
}

bool ParseConfigBool(std::string_view text, bool& value) {
    const std::string_view word = Trimmed(text);
    if (EqualsNoCase(word, "TRUE") || EqualsNoCase(word, "FALSE")) {
        value = EqualsNoCase(word, "TRUE");
        return true;
    }
    common::Money number;
    if (!ParseConfigMoney(word, number)) return false;
    // The "-1" that ConfigText writes for true arrives here; a number that rounds to 0 ticks is
    // false.
    value = number != common::Money();
    return true;
}

}  // namespace orlo::console
