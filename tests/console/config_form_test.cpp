// The configuration dialog's logic: the ordered checks (first failing control, its page
// and row), the "To" columns, the "Price" text read back by the tariff parser, prices of
// four decimals kept through an OK, and the keys written to a real database in one
// transaction, a failure at any key leaving CONFIG as it was.
#include "console/config/config_form.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "console/data/data_module.h"
#include "engine/components/engine_startup.h"
#include "engine/sql/sql_registration.h"
#include "platform/os/user_locale.h"
#include "tests/support/temp_folder.h"

namespace orlo::console {
namespace {

using common::Money;

class ConfigFormTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::SetUserLocale("en_US"); }
    void TearDown() override { platform::SetUserLocale(platform::UserLocaleFromEnvironment()); }

    ConfigFormValues Valid() const { return ConfigFormFrom(DefaultConsoleConfig(), {}); }
};

std::vector<TariffGridRow> Rows(std::initializer_list<const char*> froms) {
    std::vector<TariffGridRow> rows;
    for (const char* from : froms) rows.push_back({from, "", "60"});
    return rows;
}

TEST_F(ConfigFormTest, ChecksNameTheFirstFailingControl) {
    struct Case {
        const char* shows;
        void (*change)(ConfigFormValues&);
        std::optional<ConfigFault> first;
    };
    const Case cases[] = {
        {"the defaults pass", [](ConfigFormValues&) {}, std::nullopt},
        {"tiers 0, 30, 20 fail at the third row",
         [](ConfigFormValues& v) {
             v.priceMode = kPriceTiers, v.tiers = Rows({"0", "30", "20"});
         },
         ConfigFault{"sgprice2", kConfigPricePolicy, 2}},
        {"bands 0, 8, 24 fail at the third row",
         [](ConfigFormValues& v) {
             v.priceMode = kPriceDayBands, v.bands = Rows({"0", "8", "24"});
         },
         ConfigFault{"sgprice3", kConfigPricePolicy, 2}},
        {"bands of an unchecked mode are not checked",
         [](ConfigFormValues& v) {
             v.bands = Rows({"0", "8", "24"});
         },
         std::nullopt},
        {"a tier price below 0",
         [](ConfigFormValues& v) {
             v.priceMode = kPriceTiers, v.tiers = Rows({"0", "30"}), v.tiers[1].price = "-1";
         },
         ConfigFault{"sgprice2", kConfigPricePolicy, 1}},
        {"VAT 100 passes", [](ConfigFormValues& v) { v.vat = true, v.vat1 = "100"; }, std::nullopt},
        {"VAT 100.01 fails", [](ConfigFormValues& v) { v.vat = true, v.vat1 = "100.01"; },
         ConfigFault{"evat1", kConfigBilling}},
        {"VAT -1 fails", [](ConfigFormValues& v) { v.vat = true, v.vat2 = "-1"; },
         ConfigFault{"evat2", kConfigBilling}},
        {"VAT off: rates unchecked", [](ConfigFormValues& v) { v.vat1 = "-1"; }, std::nullopt},
        {"rate 0 with a second currency",
         [](ConfigFormValues& v) { v.dualCurrency = true, v.dcRate = "0"; },
         ConfigFault{"edcrate", kConfigBilling}},
        {"rate 0 without one", [](ConfigFormValues& v) { v.dcRate = "0"; }, std::nullopt},
        {"a blank currency code",
         [](ConfigFormValues& v) { v.dualCurrency = true, v.dcCurrency = "  "; },
         ConfigFault{"edccurrency", kConfigBilling}},
        {"port blank", [](ConfigFormValues& v) { v.wwwPort = " "; }, std::nullopt},
        {"port 0", [](ConfigFormValues& v) { v.wwwPort = "0"; },
         ConfigFault{"lewwwport", kConfigCommon}},
        {"port 65535", [](ConfigFormValues& v) { v.wwwPort = "65535"; }, std::nullopt},
        {"port 65536", [](ConfigFormValues& v) { v.wwwPort = "65536"; },
         ConfigFault{"lewwwport", kConfigCommon}},
        {"count every 0 minutes", [](ConfigFormValues& v) { v.multipleMinutes = "0"; },
         ConfigFault{"emultiple", kConfigCommon}},
        {"a price per hour that is no amount", [](ConfigFormValues& v) { v.pricePerHour = "6o"; },
         ConfigFault{"epriceperhour", kConfigPricePolicy}},
        {"page prices only when pages are charged",
         [](ConfigFormValues& v) { v.printedPages = true, v.pricePerPageC = "x"; },
         ConfigFault{"epriceperpagec", kConfigPricePolicy}},
        {"the first of several, on its own page",
         [](ConfigFormValues& v) {
             v.vat = true, v.vat1 = "200", v.freeMinutes = "-1", v.fontSize = "x";
         },
         ConfigFault{"efree", kConfigCommon}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        ConfigFormValues values = Valid();
        c.change(values);
        const std::vector<ConfigFault> faults = CheckConfigForm(values);
        if (!c.first) {
            EXPECT_TRUE(faults.empty()) << faults.front().control;
        } else {
            ASSERT_FALSE(faults.empty());
            EXPECT_EQ(faults.front(), *c.first) << faults.front().control;
        }
    }
    ConfigFormValues several = Valid();
    several.vat = true, several.vat1 = "200", several.freeMinutes = "-1", several.fontSize = "x";
    std::vector<std::string> controls;
    for (const ConfigFault& fault : CheckConfigForm(several)) controls.push_back(fault.control);
    EXPECT_EQ(controls, (std::vector<std::string>{"efree", "evat1", "esize"}));
}

TEST_F(ConfigFormTest, ToColumns) {
    struct Case {
        TariffGrid grid;
        std::vector<TariffGridRow> rows;
        std::vector<std::string> from, to;
    };
    const Case cases[] = {
        {TariffGrid::kElapsedTime, Rows({"5", "30", "60"}), {"0", "30", "60"}, {"30", "60", "-"}},
        {TariffGrid::kElapsedTime, Rows({""}), {"0"}, {"-"}},
        {TariffGrid::kTimeOfDay, Rows({"8", "18"}), {"8", "18"}, {"18", "8"}},
        {TariffGrid::kTimeOfDay, Rows({"7"}), {"7"}, {"7"}},
    };
    for (Case c : cases) {
        FillToColumn(c.grid, c.rows);
        std::vector<std::string> from, to;
        for (const TariffGridRow& row : c.rows) from.push_back(row.from), to.push_back(row.to);
        EXPECT_EQ(from, c.from);
        EXPECT_EQ(to, c.to);
    }
}

TEST(TariffCells, EnterAndSidewaysPassOverTheComputedCells) {
    constexpr auto kTiers = TariffGrid::kElapsedTime;
    constexpr auto kBands = TariffGrid::kTimeOfDay;
    const struct {
        const char* what;
        TariffGrid grid;
        TariffCell at;
        TariffCell right, left;
        std::optional<TariffCell> enter;  // in a grid of two rows
    } cases[] = {
        {"bands From -> price", kBands, {0, 0}, {0, 2}, {0, 0}, TariffCell{0, 2}},
        {"bands price -> next row", kBands, {0, 2}, {0, 2}, {0, 0}, TariffCell{1, 0}},
        {"bands last cell adds", kBands, {1, 2}, {1, 2}, {1, 0}, std::nullopt},
        {"tiers first row: price only", kTiers, {0, 2}, {0, 2}, {0, 2}, TariffCell{1, 0}},
        {"tiers second row", kTiers, {1, 0}, {1, 2}, {1, 0}, TariffCell{1, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TariffCellBeside(c.grid, c.at, 1), c.right) << c.what;
        EXPECT_EQ(TariffCellBeside(c.grid, c.at, -1), c.left) << c.what;
        EXPECT_EQ(TariffCellAfterEnter(c.grid, 2, c.at), c.enter) << c.what;
    }
    EXPECT_TRUE(IsComputedTariffCell(kTiers, {0, 0}));
    EXPECT_FALSE(IsComputedTariffCell(kBands, {0, 0}));
    EXPECT_TRUE(IsComputedTariffCell(kBands, {3, 1}));
}

TEST_F(ConfigFormTest, PriceTextReadsBackThroughTheParser) {
    ConfigFormValues values = Valid();
    values.priceMode = kPriceTiers;
    values.tiers = {{"0", "", "60"}};
    EXPECT_EQ(ConfigPriceText(values, Money::FromUnits(50)), "2\r\n50\r\n0\\60\r\n");

    values.priceMode = kPriceDayBands;
    values.bands = {{"8", "", "60.50"}, {"18", "", "30.1234"}};
    const std::string text = ConfigPriceText(values, Money::FromDouble(45.5));
    EXPECT_EQ(text, "3\r\n45.5\r\n8\\60.50\r\n18\\30.1234\r\n");
    Tariff tariff;
    ParsePriceSetting(text, tariff);
    EXPECT_EQ(tariff.mode(), kPriceDayBands);
    EXPECT_EQ(tariff.price_per_hour(), Money::FromDouble(45.5));
    ASSERT_EQ(tariff.rows().size(), 2u);
    EXPECT_EQ(tariff.rows()[1].from, 18);
    EXPECT_EQ(tariff.rows()[1].price_per_hour, Money::FromTicks(301234));

    values.priceMode = kPricePerHour;
    values.pricePerHour = "72.25";
    EXPECT_EQ(ConfigPriceText(values, Money::FromUnits(50)), "1\r\n72.25\r\n");
    values.priceMode = 0;
    EXPECT_EQ(ConfigPriceText(values, Money::FromUnits(50)), "");
}

// Every price table the dialog lets through reads back whole; every other one is refused
// with its first failing row named in the error text.
TEST_F(ConfigFormTest, APriceTableIsSavedOnlyWhenItReadsBackWhole) {
    struct Case {
        const char* shows;
        std::int32_t mode;
        std::vector<TariffGridRow> rows;
        const char* refusal;  // the error text, or null when it saves
    };
    const std::string many_decimals = "30." + std::string(30, '5');
    const Case cases[] = {
        {"ascending tiers",
         kPriceTiers,
         {{"0", "", "60"}, {"30", "", "50"}, {"90", "", "40"}},
         nullptr},
        {"tiers 0, 30, 20",
         kPriceTiers,
         {{"0", "", "60"}, {"30", "", "50"}, {"20", "", "40"}},
         "Error in configuration: price table row 3: \"From\" must be above the row before "
         "(30)"},
        {"an equal From",
         kPriceTiers,
         {{"0", "", "60"}, {"0", "", "50"}},
         "Error in configuration: price table row 2: \"From\" must be above the row before (0)"},
        {"bands over midnight typed in day order",
         kPriceDayBands,
         {{"22", "", "60"}, {"6", "", "30"}},
         "Error in configuration: price table row 2: \"From\" must be above the row before "
         "(22)"},
        {"a signed sign",
         kPriceDayBands,
         {{"0", "", "60"}, {"+-2", "", "30"}},
         "Error in configuration: price table row 2: \"From\" is no whole number"},
        {"a plus sign", kPriceDayBands, {{"0", "", "60"}, {"+8", "", "30"}}, nullptr},
        {"hour 24",
         kPriceDayBands,
         {{"0", "", "60"}, {"24", "", "30"}},
         "Error in configuration: price table row 2: \"From\" must be within 0 and 23"},
        {"a price of 30 decimals", kPriceTiers, {{"0", "", many_decimals}}, nullptr},
        {"the highest price", kPriceTiers, {{"0", "", "1000000"}}, nullptr},
        {"a price beyond it",
         kPriceTiers,
         {{"0", "", "60"}, {"5", "", "1000000.0001"}},
         "Error in configuration: price table row 2: the price must be a number within 0 and "
         "1000000"},
        {"an empty row added by Enter",
         kPriceTiers,
         {{"0", "", "60"}, {"", "", ""}},
         "Error in configuration: price table row 2: \"From\" is no whole number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        ConfigFormValues values = Valid();
        values.priceMode = c.mode;
        (c.mode == kPriceTiers ? values.tiers : values.bands) = c.rows;
        const std::vector<ConfigFault> faults = CheckConfigForm(values);
        if (c.refusal != nullptr) {
            ASSERT_FALSE(faults.empty());
            EXPECT_EQ(ConfigFaultMessage(values, faults.front()), c.refusal);
            continue;
        }
        ASSERT_TRUE(faults.empty()) << faults.front().control;
        Tariff tariff;
        ParsePriceSetting(ConfigPriceText(values, Money::FromUnits(50)), tariff);
        EXPECT_EQ(tariff.mode(), c.mode);
        EXPECT_EQ(tariff.rows().size(), c.rows.size()) << "every row read back";
    }
    ConfigFormValues other = Valid();
    other.freeMinutes = "-1";
    EXPECT_EQ(ConfigFaultMessage(other, CheckConfigForm(other).front()), "Error in configuration");
}

TEST_F(ConfigFormTest, PricesKeepTheirDecimalsThroughAnOk) {
    EXPECT_EQ(PriceEditText(Money::FromUnits(60)), "60.00");
    EXPECT_EQ(PriceEditText(Money::FromDouble(2.5)), "2.50");
    EXPECT_EQ(PriceEditText(Money::FromTicks(12345)), "1.2345");

    ConsoleConfig config = DefaultConsoleConfig();
    ParsePriceSetting("2\r\n60.1234\r\n0\\60.5678\r\n30\\40\r\n", config.Price);
    const ConfigFormValues values = ConfigFormFrom(config, {});
    EXPECT_EQ(values.tiers[0].price, "60.5678");
    EXPECT_EQ(values.tiers[1].to, "-");
    ConsoleConfig saved = config;
    for (const auto& [key, text] : ConfigFormKeyTexts(values, config))
        ApplyConfigText(saved, key, text);
    EXPECT_EQ(PriceSettingText(saved.Price), PriceSettingText(config.Price));
}

class ConfigFormDatabaseTest : public ConfigFormTest {
  protected:
    ConfigFormDatabaseTest() {
        engine::EngineStartup();
        engine::RegisterSqlExpressionParser();
        data_ = std::make_unique<Tdata>(folder.File("orlosrv.zdb"), folder.File("orlobak.zdb"),
                                        "secret");
        data_->CreateIfMissing();
    }

    // Every key the dialog writes, as CONFIG holds it now.
    std::map<std::string, std::string> Dump(const ConfigFormValues& values) {
        std::map<std::string, std::string> dump;
        for (const auto& [key, text] : ConfigFormKeyTexts(values, config)) {
            dump[key] = data_->ReadConfigText(key, "<none>");
        }
        return dump;
    }

    orlo::test::TempFolder folder;
    std::unique_ptr<Tdata> data_;  // made once the engine runs
    ConsoleConfig config = DefaultConsoleConfig();
};

TEST_F(ConfigFormDatabaseTest, KeysWrittenWholeOrNotAtAll) {
    ConfigFormValues values = Valid();
    values.company = "Net Cafe";
    values.priceMode = kPriceTiers;
    values.tiers = Rows({"0", "30"});
    values.dcCurrency = " CZK ";
    values.fontName = "Mono";
    const auto keys = ConfigFormKeyTexts(values, config);
    WriteConfigKeys(*data_, keys);
    const std::map<std::string, std::string> written = Dump(values);
    for (const auto& [key, text] : keys) EXPECT_EQ(written.at(key), text) << key;
    EXPECT_EQ(written.at("DCCurrency"), "CZK");
    EXPECT_EQ(written.at("Price"), "2\r\n60\r\n0\\60\r\n30\\60\r\n");
    ConsoleConfig reread = DefaultConsoleConfig();
    data_->ReadConsoleConfig(reread);
    EXPECT_EQ(reread.Company, "Net Cafe");
    EXPECT_EQ(reread.Price.mode(), kPriceTiers);

    ConfigFormValues changed = values;
    changed.company = "Other";
    changed.freeMinutes = "5";
    // A key longer than CKEY's 20 characters is stored cut to 20, where it collides with
    // this row: the write of that key fails with a key violation.
    data_->WriteConfig(std::string(20, 'K'), "taken");
    for (const std::size_t failing :
         {std::size_t{0}, std::size_t{1}, keys.size() / 2, keys.size() - 1}) {
        SCOPED_TRACE(keys[failing].first);
        auto broken = ConfigFormKeyTexts(changed, config);
        broken[failing].first = std::string(40, 'K');
        EXPECT_ANY_THROW(WriteConfigKeys(*data_, broken));
        EXPECT_EQ(Dump(values), written);
    }
}

}  // namespace
}  // namespace orlo::console
