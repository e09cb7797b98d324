/*
 * Converts between a CID and the card number that carries its check digit. Both directions rest on
 * CardCheckSum: CardNumberText chooses the last digit that brings the sum to 0, and
 * ParseCardNumber accepts only a sum of 0.
 */
#include "console/data/card_number.h"

#include <charconv>

#include "common/text_helpers.h"

namespace orlo::console {

int CardCheckSum(std::string_view digits) {
    int sum = 0;
    bool doubled = false;  // the last character adds its own value
    for (auto at = digits.rbegin(); at != digits.rend(); ++at, doubled = !doubled) {
        const int value = (*at >= '0' && *at <= '9') ? *at - '0' : 0;
        // A doubled value adds its two digits: 7 gives 14, which adds 5.
        sum += doubled ? (2 * value) / 10 + (2 * value) % 10 : value;
    }
    return sum % 10;
}

std::string CardNumberText(std::int32_t cid) {
    std::string text = std::to_string(cid) + "0";
    // For CID 1 the text "10" sums to 2, so the digit is 8; the outer % 10 turns 10 into 0.
    text.back() = static_cast<char>('0' + (10 - CardCheckSum(text)) % 10);
    if (text.size() < 8) text.insert(0, 8 - text.size(), '0');
    return text;
}

std::int32_t ParseCardNumber(std::string_view text) {
    const std::string number = common::TrimBlanks(text);
    if (number.empty() || CardCheckSum(number) != 0) return 0;
    const std::string_view body(number.data(), number.size() - 1);
    std::int32_t cid = 0;
    const char* first = body.data();
    // from_chars takes no "+".
    if (!body.empty() && body.front() == '+') ++first;
    const auto [end, error] = std::from_chars(first, body.data() + body.size(), cid);
    if (error != std::errc() || end != body.data() + body.size() || first == end) return 0;
    return cid;
}

}  // namespace orlo::console
