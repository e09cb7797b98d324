// Hexadecimal text: two uppercase digits per byte, high nibble first. Readers
// of protocol text never fail (HexToText); readers of single values raise
// EConvertError on anything but hexadecimal digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orlo::common {

// Each byte of `text` as two uppercase digits.
std::string TextToHex(std::string_view text);

// The bytes of a hex text; an odd length gives the empty text and a character
// that is no hexadecimal digit counts as 0 (either case of A-F is read).
std::string HexToText(std::string_view hex);

// The low four bits as one uppercase digit.
char NibbleToHexChar(std::uint8_t value);
std::string ByteToHex(std::uint8_t value);
std::string WordToHex(std::uint16_t value);

// Eight digits; a negative value is written as its magnitude with the top bit
// set (sign and magnitude, not two's complement): -1 gives 80000001.
std::string IntToHexSigned(std::int32_t value);

// 0 to 15 for 0-9, A-F, a-f; raises EConvertError otherwise.
int HexDigitValue(char digit);

// The byte written as exactly two digits; raises EConvertError otherwise.
std::uint8_t HexToByte(std::string_view hex);

}  // namespace orlo::common
