// The saved state of a computer (COMPUTER.CSTATE): 16 lines "Key=value" ended
// by CR LF in a fixed order. Times are written as general floating-point text
// (15 significant digits), amounts as Currency text (CurrencyValueText, up to
// 4 decimals), both with the user's decimal separator. Reading takes "." and
// "," alike, so a state saved under one locale restores under another; an
// unreadable or missing value reads as 0 or empty, never as an error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_time.h"
#include "common/money.h"
#include "console/sessions/computer.h"

namespace orlo::console {

// What a restore takes from CSTATE: the session fields and the card numbers.
struct SavedComputerState {
    common::DateTime login = 0;
    common::DateTime logout = 0;
    std::uint8_t limit_kind = kNoLimit;
    common::Money limit_value;
    common::DateTime LastT = 0;
    common::Money LastP;
    common::tdiscount discount;
    std::string mac_address;
    std::int32_t pages_mono = 0;
    std::int32_t pages_color = 0;
    std::int32_t correction_mono = 0;
    std::int32_t correction_color = 0;
    std::string customer_name;
    std::int32_t bill_number = 0;
    std::vector<std::int32_t> card_ids;  // only numbers above 0
};

std::string ComputerStateText(const tcomputer& computer);
SavedComputerState ParseComputerState(std::string_view text);

// 15 significant digits, no trailing zeros, an exponent only for very large
// or small values ("1.5E-5"); the separator is given.
std::string GeneralFloatText(double value, std::string_view decimal_separator);

}  // namespace orlo::console
