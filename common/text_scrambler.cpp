#include "common/text_scrambler.h"

#include <limits>
#include <stdexcept>

#include "common/hex_text.h"

namespace orlo::common {
namespace {

constexpr char kEmptyKeyStandIn[1] = {'\0'};

// Scrambles a whole string, whose length must fit the 32-bit length of the rule.
void ScrambleText(std::string& text, std::string_view key) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("text too long to scramble");
    }
    ScrambleBuffer(reinterpret_cast<std::uint8_t*>(text.data()),
                   static_cast<std::int32_t>(text.size()), key);
}

}  // namespace

void ScrambleBuffer(std::uint8_t* buffer, std::int32_t length, std::string_view key) {
    if (length <= 0) return;
    if (key.empty()) key = std::string_view(kEmptyKeyStandIn, 1);
    // Only the low eight bits of the sum matter, so unsigned wrap-around is exact.
    const std::uint32_t n = static_cast<std::uint32_t>(length);
    const std::uint32_t m = static_cast<std::uint32_t>(key.size());
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t k = static_cast<std::uint8_t>(key[i % m]);
        buffer[i] ^= static_cast<std::uint8_t>(n + k + m + i + 1);
    }
}

std::string ScrambleToHex(std::string_view text, std::string_view key) {
    std::string copy(text);
    ScrambleText(copy, key);
    return TextToHex(copy);
}

std::string UnscrambleFromHex(std::string_view hex, std::string_view key) {
    std::string text = HexToText(hex);
    ScrambleText(text, key);
    return text;
}

}  // namespace orlo::common
