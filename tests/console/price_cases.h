// Session prices worked by hand from the tariff rules, one case per row with its working
// in the comment: the session pricing's own test and the price test window check them.
#pragma once

#include <cstdint>
#include <vector>

#include "console/data/console_config.h"
#include "console/sessions/session_price.h"

namespace orlo::console::price_cases {

using common::Money;

inline Money Cents(std::int64_t cents) {
    return Money::FromTicks(cents * 100);
}

constexpr common::DateTime kDay = 46000;  // any day; bands read only the time of day

inline common::DateTime At(int hour, int minute) {
    return kDay + (hour * 60 + minute) / 1440.0;
}

// One session under one configuration; fields left out keep the defaults
// (mode 1 at 60.00, free 0, minimum 15, step 1, rounding 0.50).
struct PriceCase {
    const char* what;
    const char* price = "";  // the CONFIG "Price" text; empty keeps the default tariff
    int free = 0;
    int min = 15;
    int multiple = 1;
    int rounding = 3;
    int login_hour = 10, login_minute = 0;
    int seconds = 0;  // session length
    std::vector<std::int32_t> card_balances{};
    std::int64_t discount_percent = 0;
    std::int64_t expected_cents = 0;
    std::vector<std::int32_t> expected_used{};
};

inline ConsoleConfig ConfigOf(const PriceCase& c) {
    ConsoleConfig config;
    ParsePriceSetting(c.price, config.Price);
    config.FreeMinutes = c.free;
    config.MinMinutes = c.min;
    config.MultipleMinutes = c.multiple;
    config.Rounding = c.rounding;
    return config;
}

inline Money PriceOf(const PriceCase& c, std::vector<tcard>& cards) {
    for (const std::int32_t balance : c.card_balances) cards.push_back(tcard{.balance = balance});
    const common::DateTime login = At(c.login_hour, c.login_minute);
    return SessionPrice(login, login + c.seconds / common::kSecondsPerDay, cards,
                        common::tdiscount{"", Money::FromUnits(c.discount_percent)}, ConfigOf(c));
}

// Each row worked by hand from the tariff rules; the working is in the comment.
inline const PriceCase kCases[] = {
    // charged 1 < minimum 15 -> 15 min x 60/h = 15.00
    {.what = "one minute is charged the minimum", .seconds = 60, .expected_cents = 1500},
    // 16 > 15 -> 15 + 1 = 16 min = 16.00
    {.what = "16 minutes", .seconds = 16 * 60, .expected_cents = 1600},
    // 3601 s -> 61 billable minutes = 61.00
    {.what = "one second over the hour", .seconds = 3601, .expected_cents = 6100},
    // billable 10 <= free 10 -> 0
    {.what = "within the free minutes", .free = 10, .seconds = 600, .expected_cents = 0},
    // billable 11 - free 10 = 1 charged -> minimum 15 -> 15.00
    {.what = "one minute past the free ones", .free = 10, .seconds = 660, .expected_cents = 1500},
    // charged 16, minimum 15: 15 + (1 rounded up to 15) = 30 min = 30.00
    {.what = "step of 15 minutes", .multiple = 15, .seconds = 16 * 60, .expected_cents = 3000},
    // charged 31, min 0, step 15: 0 + 45 = 45.00
    {.what = "step without minimum",
     .min = 0,
     .multiple = 15,
     .seconds = 31 * 60,
     .expected_cents = 4500},
    // card 30 pays all 20 minutes, nothing left to charge
    {.what = "card covers the session",
     .seconds = 20 * 60,
     .card_balances = {30},
     .expected_cents = 0,
     .expected_used = {20}},
    // card pays 30 >= minimum 15 -> minimum waived; 20 left = 20.00
    {.what = "card above the minimum waives it",
     .seconds = 50 * 60,
     .card_balances = {30},
     .expected_cents = 2000,
     .expected_used = {30}},
    // card pays exactly the minimum 15 -> waived; 5 left = 5.00
    {.what = "card of exactly the minimum waives it",
     .seconds = 20 * 60,
     .card_balances = {15},
     .expected_cents = 500,
     .expected_used = {15}},
    // card pays 10 < minimum 15 -> minimum stays; 20 left > 15 -> 20.00
    {.what = "card below the minimum keeps it",
     .seconds = 30 * 60,
     .card_balances = {10},
     .expected_cents = 2000,
     .expected_used = {10}},
    // card pays 10 of 12; 2 left, minimum 15 stays -> 15.00
    {.what = "short rest after a small card",
     .seconds = 12 * 60,
     .card_balances = {10},
     .expected_cents = 1500,
     .expected_used = {10}},
    // 25 minutes spread 10 then 15 over the cards in order
    {.what = "two cards spread in order",
     .seconds = 25 * 60,
     .card_balances = {10, 20},
     .expected_cents = 0,
     .expected_used = {10, 15}},
    // 60 minutes: free 10, cards 20+20 = 40 (>= 15 waives), 10 left = 10.00
    {.what = "free minutes before cards",
     .free = 10,
     .seconds = 3600,
     .card_balances = {20, 20},
     .expected_cents = 1000,
     .expected_used = {20, 20}},
    // cards with no balance: card minutes 0 < 15 keep the minimum -> 15.00
    {.what = "empty cards",
     .seconds = 5 * 60,
     .card_balances = {0, 0},
     .expected_cents = 1500,
     .expected_used = {0, 0}},
    // 45 min = 45.00; 10 % off = 40.50; rounding 0.50 keeps 40.50
    {.what = "discount, half step kept",
     .seconds = 45 * 60,
     .discount_percent = 10,
     .expected_cents = 4050},
    // same 40.50 to whole units: half to even -> 40.00
    {.what = "discount, half to even",
     .rounding = 4,
     .seconds = 45 * 60,
     .discount_percent = 10,
     .expected_cents = 4000},
    // 7 min x 50/h = 5.8333; modes 0-6: 5.83 5.85 5.80 6.00 6.00 5.00 10.00
    {.what = "mode 0",
     .price = "1\r\n50\r\n",
     .min = 0,
     .rounding = 0,
     .seconds = 420,
     .expected_cents = 583},
    {.what = "mode 1",
     .price = "1\r\n50\r\n",
     .min = 0,
     .rounding = 1,
     .seconds = 420,
     .expected_cents = 585},
    {.what = "mode 2",
     .price = "1\r\n50\r\n",
     .min = 0,
     .rounding = 2,
     .seconds = 420,
     .expected_cents = 580},
    {.what = "mode 3",
     .price = "1\r\n50\r\n",
     .min = 0,
     .rounding = 3,
     .seconds = 420,
     .expected_cents = 600},
    {.what = "mode 4",
     .price = "1\r\n50\r\n",
     .min = 0,
     .rounding = 4,
     .seconds = 420,
     .expected_cents = 600},
    {.what = "mode 5",
     .price = "1\r\n50\r\n",
     .min = 0,
     .rounding = 5,
     .seconds = 420,
     .expected_cents = 500},
    {.what = "mode 6",
     .price = "1\r\n50\r\n",
     .min = 0,
     .rounding = 6,
     .seconds = 420,
     .expected_cents = 1000},
    // 1 min x 160.50/h = 2.675 exactly; to 0.01 half to even -> 2.68
    {.what = "exact half of a cent",
     .price = "1\r\n160,50\r\n",
     .min = 0,
     .rounding = 0,
     .seconds = 60,
     .expected_cents = 268},
    // tiers (0, 60) (60, 30): 60 x 60/h + 30 x 30/h = 60 + 15 = 75.00
    {.what = "tiers",
     .price = "2\r\n60\r\n0\\60\r\n60\\30\r\n",
     .seconds = 90 * 60,
     .expected_cents = 7500},
    // first tier's from value 10 still applies from minute 0: 20 x 60/h = 20.00
    {.what = "first tier from minute 0",
     .price = "2\r\n99\r\n10\\60\r\n60\\30\r\n",
     .seconds = 20 * 60,
     .expected_cents = 2000},
    // a third row not ascending is left out: still 75.00
    {.what = "a tier row out of order is left out",
     .price = "2\r\n60\r\n0\\60\r\n60\\30\r\n30\\1\r\n",
     .seconds = 90 * 60,
     .expected_cents = 7500},
    // mode 2 without rows: line 2's 30/h x 60 min = 30.00
    {.what = "tiers without rows", .price = "2\r\n30\r\n", .seconds = 3600, .expected_cents = 3000},
    // bands (8, 60) (18, 30) from 17:00: 60 min at 60/h + 30 min at 30/h = 75.00
    {.what = "bands across a boundary",
     .price = "3\r\n0\r\n8\\60\r\n18\\30\r\n",
     .login_hour = 17,
     .seconds = 90 * 60,
     .expected_cents = 7500},
    // from 02:00 in band 18 (over midnight), 360 min left to 08:00 at 30/h =
    // 180.00, then 40 min at 60/h = 40.00 -> 220.00
    {.what = "band over midnight",
     .price = "3\r\n0\r\n8\\60\r\n18\\30\r\n",
     .login_hour = 2,
     .seconds = 400 * 60,
     .expected_cents = 22000},
    // from 07:50 in band 18: 10 min at 30/h = 5.00, 10 min at 60/h = 10.00
    {.what = "band before the first hour",
     .price = "3\r\n0\r\n8\\60\r\n18\\30\r\n",
     .login_hour = 7,
     .login_minute = 50,
     .seconds = 20 * 60,
     .expected_cents = 1500},
    // one band: the whole day at 12/h; 25 hours = 300.00
    {.what = "single band",
     .price = "3\r\n0\r\n5\\12\r\n",
     .seconds = 25 * 3600,
     .expected_cents = 30000},
    // free 10 and a card of 20 move the start from 07:30 to 08:00: 60 min at 60/h
    {.what = "bands start after free and card minutes",
     .price = "3\r\n0\r\n8\\60\r\n18\\30\r\n",
     .free = 10,
     .login_hour = 7,
     .login_minute = 30,
     .seconds = 90 * 60,
     .card_balances = {20},
     .expected_cents = 6000,
     .expected_used = {20}},
    // mode 4 prices every session at 0
    {.what = "mode without price", .price = "4\r\n60\r\n", .seconds = 3600, .expected_cents = 0},
};

}  // namespace orlo::console::price_cases
