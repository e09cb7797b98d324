/*
 * Converts bytes and integers to uppercase hexadecimal text and back. The writers build on one
 * another from nibble to byte to word, so digit case and order are settled in one place. The
 * readers share one digit lookup and differ in how they treat a bad character: HexToText takes it
 * as zero, the single-value readers throw.
 */
#include "common/hex_text.h"

#include "common/convert_error.h"
#include "platform/qt/resource_module.h"

namespace orlo::common {
namespace {

// Digit value, or -1 for a character that is no hexadecimal digit.
int DigitOrMinusOne(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    return -1;
}

[[noreturn]] void RaiseConversionError() {
    throw EConvertError(
        platform::ResourceText(platform::kCommonTextContext, "Hexadecimal conversion error"));
}

}  // namespace

std::string TextToHex(std::string_view text) {
    std::string hex;
    hex.reserve(text.size() * 2);
    for (char c : text) hex += ByteToHex(static_cast<std::uint8_t>(c));
    return hex;
}

std::string HexToText(std::string_view hex) {
    if (hex.size() % 2 != 0) return {};
    std::string text(hex.size() / 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        int high = DigitOrMinusOne(hex[2 * i]);
        int low = DigitOrMinusOne(hex[2 * i + 1]);
        // A bad digit affects only its own nibble: "4G" gives the byte 0x40, and later pairs keep
        // their places.
        text[i] = static_cast<char>((high < 0 ? 0 : high) * 16 + (low < 0 ? 0 : low));
    }
    return text;
}

char NibbleToHexChar(std::uint8_t value) {
    // The mask lets ByteToHex pass a whole byte: 0xA7 unshifted gives 7.
    return "0123456789ABCDEF"[value & 0x0F];
}

std::string ByteToHex(std::uint8_t value) {
    return {NibbleToHexChar(value >> 4), NibbleToHexChar(value)};
}

std::string WordToHex(std::uint16_t value) {
    return ByteToHex(static_cast<std::uint8_t>(value >> 8)) +
           ByteToHex(static_cast<std::uint8_t>(value));
}

std::string IntToHexSigned(std::int32_t value) {
    std::uint32_t bits = static_cast<std::uint32_t>(value);
    std::uint16_t sign = 0;
    if (value < 0) {
        bits = 0u - bits;  // the magnitude; -2147483648 stays 0x80000000
        sign = 0x8000;
    }
    // The sign bit joins the high word only: -1 has magnitude 1, so the words are 8000 and 0001.
    return WordToHex(static_cast<std::uint16_t>((bits >> 16) | sign)) +
           WordToHex(static_cast<std::uint16_t>(bits));
}

int HexDigitValue(char digit) {
    int value = DigitOrMinusOne(digit);
    if (value < 0) RaiseConversionError();
    return value;
}

std::uint8_t HexToByte(std::string_view hex) {
    // Tested first because both characters are indexed below.
    if (hex.size() != 2) RaiseConversionError();
    return static_cast<std::uint8_t>(HexDigitValue(hex[0]) * 16 + HexDigitValue(hex[1]));
}

}  // namespace orlo::common
