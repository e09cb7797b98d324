// Reading the texts of the CONFIG table as typed values. Every reader returns
// false and leaves its target alone when the text does not convert, so a bad
// stored value keeps the built-in default. Numbers may be surrounded by blanks;
// money reads "." and "," alike as the decimal separator, so an amount written
// under one locale reads back the same under another.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/money.h"

namespace orlo::console {

// The stored text less one trailing NUL (older programs stored one).
std::string_view ConfigTextValue(std::string_view stored);

// A decimal 32-bit integer with an optional sign.
bool ParseConfigInt(std::string_view text, std::int32_t& value);

// An optional sign, digits, and at most one decimal separator ("." or ",")
// followed by digits; digits beyond the fourth decimal round halves to even.
bool ParseConfigMoney(std::string_view text, common::Money& value);

// "True" or "False" in any case, or a number: 0 is false, any other true.
bool ParseConfigBool(std::string_view text, bool& value);

}  // namespace orlo::console
