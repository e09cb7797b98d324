#include "console/sessions/tariff.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace orlo::console {
namespace {

using common::Money;
using Rows = std::vector<std::pair<std::int32_t, std::int64_t>>;  // from, whole units per hour

TEST(ParsePriceSetting, ReadsUntilTheFirstBadValue) {
    struct Case {
        const char* what;
        const char* text;
        std::int32_t mode;
        std::int64_t per_hour;
        Rows rows;
    } cases[] = {
        {"empty text changes nothing", "", 1, 60, {}},
        {"mode 1", "1\r\n45\r\n", 1, 45, {}},
        {"mode 1 ignores further lines", "1\r\n45\r\n0\\10\r\n", 1, 45, {}},
        {"no line end at the end", "2\r\n60\r\n0\\60\r\n60\\40", 2, 60, {{0, 60}, {60, 40}}},
        {"lone LF line ends", "2\n60\n0\\60\n60\\40\n", 2, 60, {{0, 60}, {60, 40}}},
        {"mode is no number: nothing read", "x\r\n45\r\n", 1, 60, {}},
        {"price is no number: mode read", "2\r\nabc\r\n0\\60\r\n", 2, 60, {}},
        {"row without backslash stops",
         "2\r\n60\r\n0\\60\r\n60-40\r\n90\\10\r\n",
         2,
         60,
         {{0, 60}}},
        {"row with bad price stops", "3\r\n0\r\n8\\60\r\n18\\x\r\n", 3, 0, {{8, 60}}},
        {"tiers must ascend",
         "2\r\n60\r\n0\\60\r\n60\\40\r\n60\\20\r\n",
         2,
         60,
         {{0, 60}, {60, 40}}},
        {"negative tier stops", "2\r\n60\r\n-5\\60\r\n", 2, 60, {}},
        {"bands must ascend", "3\r\n0\r\n18\\30\r\n8\\60\r\n", 3, 0, {{18, 30}}},
        {"band hour above 23 stops", "3\r\n0\r\n8\\60\r\n24\\30\r\n", 3, 0, {{8, 60}}},
        {"band hours 0 and 23", "3\r\n0\r\n0\\10\r\n23\\20\r\n", 3, 0, {{0, 10}, {23, 20}}},
        {"an empty line ends the rows", "2\r\n60\r\n0\\60\r\n\r\n60\\40\r\n", 2, 60, {{0, 60}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tariff tariff;
        ParsePriceSetting(c.text, tariff);
        EXPECT_EQ(tariff.mode(), c.mode);
        EXPECT_EQ(tariff.price_per_hour(), Money::FromUnits(c.per_hour));
        Rows rows;
        for (const TariffRow& row : tariff.rows())
            rows.emplace_back(row.from, row.price_per_hour.ticks() / Money::kScale);
        EXPECT_EQ(rows, c.rows);
    }
}

TEST(ParsePriceSetting, NewModeStartsNewRows) {
    Tariff tariff;
    ParsePriceSetting("2\r\n60\r\n0\\60\r\n30\\40\r\n", tariff);
    ParsePriceSetting("3\r\n50\r\n9\\70\r\n", tariff);
    ASSERT_EQ(tariff.rows().size(), 1u);
    EXPECT_EQ(tariff.rows()[0].from, 9);
}

}  // namespace
}  // namespace orlo::console
