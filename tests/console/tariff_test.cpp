/*
 * Feeds price-setting texts to ParsePriceSetting and checks what ends up in the Tariff and which
 * notes come back. A text holds the mode on its first line, the hourly price on the second and,
 * for modes 2 and 3, from\price rows after them. The table-driven test starts every case from a
 * fresh Tariff, while the second test parses twice into the same one.
 */
#include "console/data/tariff.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orlo::console {
namespace {

using common::Money;
using Rows = std::vector<std::pair<std::int32_t, std::int64_t>>;  // from, whole units per hour

// Rows that cannot join the table are left out, each named for the log, and the rows
// after them still count.
TEST(ParsePriceSetting, KeepsEveryRowThatFitsAndNamesTheOthers) {
    using Notes = std::vector<std::string>;
    // The expected mode 1 and price 60 in cases whose text is empty or starts with a non-number
    // are the values a new Tariff already has, so they show that nothing was overwritten.
    struct Case {
        const char* what;
        const char* text;
        std::int32_t mode;
        std::int64_t per_hour;
        Rows rows;
        // Row numbers in these notes start at 1 after the two leading lines and count dropped rows
        // too: with 60\20 dropped as row 3, 30\15 is still reported as row 4.
        Notes dropped;
    } cases[] = {
        {"empty text changes nothing", "", 1, 60, {}, {}},
        {"mode 1", "1\r\n45\r\n", 1, 45, {}, {}},
        {"mode 1 ignores further lines", "1\r\n45\r\n0\\10\r\n", 1, 45, {}, {}},
        {"no line end at the end", "2\r\n60\r\n0\\60\r\n60\\40", 2, 60, {{0, 60}, {60, 40}}, {}},
        {"lone LF line ends", "2\n60\n0\\60\n60\\40\n", 2, 60, {{0, 60}, {60, 40}}, {}},
        {"mode is no number: nothing read", "x\r\n45\r\n", 1, 60, {}, {}},
        {"price is no number: mode read", "2\r\nabc\r\n0\\60\r\n", 2, 60, {}, {}},
        {"row without backslash",
         "2\r\n60\r\n0\\60\r\n60-40\r\n90\\10\r\n",
         2,
         60,
         {{0, 60}, {90, 10}},
         {"Price table row 2 \"60-40\" was dropped: no \"from\\price\" pair"}},
        {"row with bad price",
         "3\r\n0\r\n8\\60\r\n18\\x\r\n",
         3,
         0,
         {{8, 60}},
         {"Price table row 2 \"18\\x\" was dropped: no number"}},
        {"tiers must ascend; the rows after still count",
         "2\r\n60\r\n0\\60\r\n60\\40\r\n60\\20\r\n30\\15\r\n90\\10\r\n",
         2,
         60,
         {{0, 60}, {60, 40}, {90, 10}},
         {"Price table row 3 \"60\\20\" was dropped: not above the row before (60)",
          "Price table row 4 \"30\\15\" was dropped: not above the row before (60)"}},
        {"negative tier",
         "2\r\n60\r\n-5\\60\r\n",
         2,
         60,
         {},
         {"Price table row 1 \"-5\\60\" was dropped: below 0"}},
        {"bands must ascend",
         "3\r\n0\r\n18\\30\r\n8\\60\r\n",
         3,
         0,
         {{18, 30}},
         {"Price table row 2 \"8\\60\" was dropped: not above the row before (18)"}},
        {"band hour above 23",
         "3\r\n0\r\n8\\60\r\n24\\30\r\n",
         3,
         0,
         {{8, 60}},
         {"Price table row 2 \"24\\30\" was dropped: an hour above 23"}},
        {"band hours 0 and 23", "3\r\n0\r\n0\\10\r\n23\\20\r\n", 3, 0, {{0, 10}, {23, 20}}, {}},
        {"an empty line is passed over",
         "2\r\n60\r\n0\\60\r\n\r\n60\\40\r\n",
         2,
         60,
         {{0, 60}, {60, 40}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tariff tariff;
        const Notes dropped = ParsePriceSetting(c.text, tariff);
        EXPECT_EQ(tariff.mode(), c.mode);
        EXPECT_EQ(tariff.price_per_hour(), Money::FromUnits(c.per_hour));
        Rows rows;
        // Dividing ticks by the scale gives whole units and would cut off a fraction, so the
        // prices in the table above must be whole.
        for (const TariffRow& row : tariff.rows())
            rows.emplace_back(row.from, row.price_per_hour.ticks() / Money::kScale);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(dropped, c.dropped);
    }
}

// The second text starts at 9, below the earlier tier 30. Had the old rows stayed, 9\70 would fail
// the ascending check or the size would not be 1.
TEST(ParsePriceSetting, NewModeStartsNewRows) {
    Tariff tariff;
    ParsePriceSetting("2\r\n60\r\n0\\60\r\n30\\40\r\n", tariff);
    ParsePriceSetting("3\r\n50\r\n9\\70\r\n", tariff);
    ASSERT_EQ(tariff.rows().size(), 1u);
    EXPECT_EQ(tariff.rows()[0].from, 9);
}

}  // namespace
}  // namespace orlo::console
