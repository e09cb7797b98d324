// The number a prepaid card is known by: its CID in decimal followed by one Luhn check
// digit, the whole padded on the left with "0" to at least 8 characters (CID 1 is
// 00000018). What the operator types is read back through the same check.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orlo::console {

// The Luhn sum of the digits modulo 10; a character that is no digit counts 0.
int CardCheckSum(std::string_view digits);

std::string CardNumberText(std::int32_t cid);

// The CID of a typed card number (blanks around it allowed), or 0 when the check digit
// is wrong or the rest is no decimal number within 32 bits.
std::int32_t ParseCardNumber(std::string_view text);

}  // namespace orlo::console
