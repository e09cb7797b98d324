// The tariff of customer sessions, read once from the CONFIG text "Price":
// line 1 the price mode, line 2 the price per hour, then for modes 2 and 3 one
// row per line, "from\price per hour", lines ended by CR LF.
// Invariants kept by ParsePriceSetting (the only writer of rows): mode 2 rows
// have from minutes >= 0 in strictly ascending order; mode 3 rows have hours
// 0 to 23 in strictly ascending order. So every tier and band has a positive
// length and pricing always ends.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/money.h"

namespace orlo::console {

enum PriceMode : std::int32_t {
    kPricePerHour = 1,   // one price per hour
    kPriceTiers = 2,     // tiers by elapsed minutes
    kPriceDayBands = 3,  // bands by time of day
};

struct TariffRow {
    std::int32_t from = 0;  // minute of the session (mode 2) or hour of the day (mode 3)
    common::Money price_per_hour;
};

class Tariff {
  public:
    // Any mode but 1 to 3 prices every session at 0.
    std::int32_t mode() const { return mode_; }
    common::Money price_per_hour() const { return price_per_hour_; }
    std::span<const TariffRow> rows() const { return rows_; }

  private:
    friend std::vector<std::string> ParsePriceSetting(std::string_view text, Tariff& tariff);

    std::int32_t mode_ = kPricePerHour;
    common::Money price_per_hour_ = common::Money::FromUnits(60);
    std::vector<TariffRow> rows_;
};

// Fills the tariff from the "Price" text. An empty text changes nothing; a
// mode read starts a new row table; a mode or price per hour that is no number
// ends the reading. A row that is no "from\price" pair of numbers, or that would
// break the invariants above, is left out and the rows after it are still read
// (empty lines are passed over). Returns one line for each row left out, naming
// it and why, for the log: a table is never cut short unsaid.
std::vector<std::string> ParsePriceSetting(std::string_view text, Tariff& tariff);

// The "Price" text of the tariff, which ParsePriceSetting reads back to the same
// tariff: mode, price per hour, then the rows of modes 2 and 3, each line ended
// by CR LF; amounts in the user's decimal format.
std::string PriceSettingText(const Tariff& tariff);

}  // namespace orlo::console
