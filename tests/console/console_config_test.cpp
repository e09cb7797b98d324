#include "console/data/console_config.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "console/data/config_text.h"
#include "platform/os/log_file.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace orlo::console {
namespace {

using common::Money;

TEST(ConfigText, Integers) {
    struct Case {
        const char* text;
        bool reads;
        std::int32_t value;
    } cases[] = {
        {"15", true, 15},
        {" -3 ", true, -3},
        {"+7", true, 7},
        {"", false, 0},
        {"1.5", false, 0},
        {"12a", false, 0},
        {"2147483648", false, 0},
        {"-", false, 0},
        // one sign at most
        {"+-2", false, 0},
        {"++2", false, 0},
        {"-+2", false, 0},
        {"--2", false, 0},
        {"+", false, 0},
        {"-2147483648", true, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::int32_t value = 99;
        EXPECT_EQ(ParseConfigInt(c.text, value), c.reads);
        EXPECT_EQ(value, c.reads ? c.value : 99) << "a bad text keeps the value";
    }
}

TEST(ConfigText, MoneyReadsEitherSeparator) {
    struct Case {
        const char* text;
        bool reads;
        std::int64_t ticks;
    } cases[] = {
        {"60", true, 600000},
        {"60,5", true, 605000},
        {"60.5", true, 605000},
        {"-0,0001", true, -1},
        {" 19 ", true, 190000},
        {",5", true, 5000},
        {"1.00005", true, 10000},
        {"1.00015", true, 10002},  // halves to even
        {"1,2,3", false, 0},
        {"", false, 0},
        {"abc", false, 0},
        {"1 000", false, 0},
        {".", false, 0},
        {"99999999999999999999", false, 0},
        {"+-1", false, 0},
        {"--1", false, 0},
        // any number of decimals: beyond the fifth only whether one is not 0 counts
        {"0.1000000000000000000000000000001", true, 1000},
        {"0.0000500000000000000000000000001", true, 1},
        {"0.00005000000000000000000000000000", true, 0},  // a half rounds to even
        {"0.00015000000000000000000000000000", true, 2},
        {"-0.00005000000000000000000000000001", true, -1},
        {"922337203685477.5807", true, INT64_MAX},
        {"922337203685477.58074999999999999999999", true, INT64_MAX},
        {"922337203685477.58075", false, 0},  // rounds beyond the range
        {"-922337203685477.5808", true, INT64_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Money value = Money::FromTicks(7);
        EXPECT_EQ(ParseConfigMoney(c.text, value), c.reads);
        EXPECT_EQ(value, Money::FromTicks(c.reads ? c.ticks : 7));
    }
}

TEST(ConfigText, BooleansAndTrailingNul) {
    struct Case {
        std::string stored;
        bool reads;
        bool value;
    } cases[] = {
        {"-1", true, true},
        {"0", true, false},
        {"True", true, true},
        {"FALSE", true, false},
        {"tRuE", true, true},
        {"2", true, true},
        {"0,0", true, false},
        {"yes", false, false},
        {"", false, false},
        {std::string("-1\0", 3), true, true},  // written by an older program
        {std::string("0\0", 2), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        for (const bool start : {false, true}) {
            bool value = start;
            EXPECT_EQ(ParseConfigBool(ConfigTextValue(c.stored), value), c.reads);
            EXPECT_EQ(value, c.reads ? c.value : start);
        }
    }
    EXPECT_EQ(ConfigTextValue(std::string("a\0\0", 3)), std::string("a\0", 2))
        << "only one NUL goes";
}

TEST(ConsoleConfig, EveryKeyIsKnownOnce) {
    const auto keys = ConsoleConfigKeys();
    EXPECT_EQ(keys.size(), 60u);
    EXPECT_EQ(std::set<std::string_view>(keys.begin(), keys.end()).size(), keys.size());
    ConsoleConfig config;
    for (const std::string_view key : keys) EXPECT_TRUE(ApplyConfigText(config, key, "")) << key;
    EXPECT_FALSE(ApplyConfigText(config, "NoSuchKey", "1"));
    EXPECT_FALSE(ApplyConfigText(config, "vat", "1")) << "keys are matched exactly";
}

TEST(ConsoleConfig, Defaults) {
    const ConsoleConfig config;
    EXPECT_EQ(config.MinMinutes, 15);
    EXPECT_EQ(config.MultipleMinutes, 1);
    EXPECT_EQ(config.Rounding, 3);
    EXPECT_EQ(config.Price.mode(), kPricePerHour);
    EXPECT_EQ(config.Price.price_per_hour(), Money::FromUnits(60));
    EXPECT_TRUE(config.Undo);
    EXPECT_TRUE(config.PrintBill);
    EXPECT_EQ(config.ReceiptFontName, "Courier New");
    EXPECT_EQ(config.DCCurrency, "EUR");
    EXPECT_EQ(config.DCRate, Money::FromUnits(1));
    EXPECT_EQ(config.DCRounding, 2);
    EXPECT_EQ(config.WindowTop, 177);
    EXPECT_EQ(config.WindowWidth, 800);
    const ConsoleConfig with_texts = DefaultConsoleConfig();
    EXPECT_EQ(with_texts.VAT1, Money::FromUnits(5));
    EXPECT_EQ(with_texts.VAT2, Money::FromUnits(19));
}

TEST(ConsoleConfig, TextsConvertByKind) {
    ConsoleConfig config;
    const struct {
        const char* key;
        std::string text;
    } stored[] = {
        {"Company", " Net Cafe "},  // text kept as it is
        {"VAT", "-1"},
        {"Undo", "False"},
        {"PrintBill", "yes"},  // no Boolean: keeps true
        {"DCRate", "25,5"},
        {"VAT1", "7.5"},
        {"FreeMinutes", std::string("5\0", 2)},
        {"MinMinutes", "ten"},     // keeps 15
        {"MultipleMinutes", "0"},  // no step of 0 minutes: read as 1
        {"Price", "2\r\n60\r\n0\\60\r\n60\\30\r\n"},
        {"LimitMessage", "Time is up soon"},
    };
    for (const auto& entry : stored) ApplyConfigText(config, entry.key, entry.text);
    EXPECT_EQ(config.Company, " Net Cafe ");
    EXPECT_TRUE(config.VAT);
    EXPECT_FALSE(config.Undo);
    EXPECT_TRUE(config.PrintBill);
    EXPECT_EQ(config.DCRate, Money::FromTicks(255000));
    EXPECT_EQ(config.VAT1, Money::FromTicks(75000));
    EXPECT_EQ(config.FreeMinutes, 5);
    EXPECT_EQ(config.MinMinutes, 15);
    EXPECT_EQ(config.MultipleMinutes, 1);
    EXPECT_EQ(config.Price.mode(), kPriceTiers);
    EXPECT_EQ(config.Price.rows().size(), 2u);
    EXPECT_EQ(config.LimitMessage, "Time is up soon");
}

// A stored price table whose rows do not ascend keeps the rows that do, and the log
// names the one left out.
TEST(ConsoleConfig, PriceRowsLeftOutAreLogged) {
    orlo::test::TempFolder folder;
    const std::string log = folder.File("orlosrv.log");
    platform::OverrideLogFileName(log);
    ConsoleConfig config;
    ApplyConfigText(config, "Price", "2\r\n60\r\n0\\60\r\n60\\30\r\n45\\20\r\n90\\10\r\n");
    platform::OverrideLogFileName("");
    ASSERT_EQ(config.Price.rows().size(), 3u);
    EXPECT_EQ(config.Price.rows()[2].from, 90);
    EXPECT_NE(orlo::test::ReadFileBytes(log).find(
                  "Price table row 3 \"45\\20\" was dropped: not above the row before (60)"),
              std::string::npos);
}

}  // namespace
}  // namespace orlo::console
