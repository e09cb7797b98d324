#include "common/display_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/billable_minutes.h"
#include "platform/os/code_page.h"
#include "platform/os/user_locale.h"
#include "platform/qt/locale_format.h"
#include "platform/qt/resource_module.h"

namespace orlo::common {
namespace {

constexpr double kSecond = 1.0 / kSecondsPerDay;

Money Units(double amount) {
    return Money::FromDouble(amount);
}

// Texts under a chosen user locale and system default locale, in the Central
// European code page (so "Kč" and the no-break space have their bytes).
class DisplayTexts : public ::testing::Test {
  protected:
    void SetUp() override { platform::SetSystemCodePage("windows-1250"); }
    void TearDown() override {
        platform::SetUserLocale(platform::UserLocaleFromEnvironment());
        platform::SelectSystemDefaultLocale("");
        platform::SetResourceModule(nullptr);
    }
    void Locales(const char* user, const char* system_default) {
        platform::SetUserLocale(user);
        platform::SelectSystemDefaultLocale(system_default);
    }
};

TEST_F(DisplayTexts, MoneyUnderTwoLocales) {
    const struct {
        const char* locale;
        double amount;
        const char* text;
    } cases[] = {
        {"en_US", 1234.5, "$1,234.50"},
        {"en_US", -1234.5, "($1,234.50)"},
        {"en_US", 0.005, "$0.01"},  // halves away from zero
        {"en_US", -0.005, "($0.01)"},
        {"en_US", 0.0049, "$0.00"},
        {"en_US", -0.0049, "$0.00"},  // rounds to zero: no sign
        {"en_US", 1234567890.1234, "$1,234,567,890.12"},
        {"cs_CZ", 1234.5,
         "1\xA0"
         "234,50\xA0K\xE8"},
        {"cs_CZ", -7, "-7,00\xA0K\xE8"},
        {"cs_CZ", 999.995,
         "1\xA0"
         "000,00\xA0K\xE8"},
    };
    for (const auto& c : cases) {
        Locales(c.locale, "en_US");
        EXPECT_EQ(MoneyText(Units(c.amount)), c.text) << c.locale << " " << c.amount;
    }
}

TEST_F(DisplayTexts, SecondCurrencyUsesTheSystemDefaultLocaleAndTheCode) {
    Locales("en_US", "cs_CZ");
    EXPECT_EQ(SecondCurrencyText("EUR", Units(12.5)),
              "12,50\xA0"
              "EUR");
    EXPECT_EQ(MoneyText(Units(12.5)), "$12.50");
    Locales("cs_CZ", "en_US");
    EXPECT_EQ(SecondCurrencyText("EUR", Units(-12.5)), "(EUR12.50)");
}

TEST_F(DisplayTexts, PercentagesUseTheUsersDecimalSeparator) {
    const struct {
        const char* locale;
        double value;
        const char* text;
    } cases[] = {
        {"en_US", 19, "19%"},         {"en_US", 5.5, "5.5%"},     {"cs_CZ", 5.5, "5,5%"},
        {"en_US", 0.0001, "0.0001%"}, {"cs_CZ", -2.25, "-2,25%"}, {"en_US", 12345.6, "12345.6%"},
        {"en_US", 0, "0%"},
    };
    for (const auto& c : cases) {
        Locales(c.locale, c.locale);
        EXPECT_EQ(PercentText(Units(c.value)), c.text) << c.locale << " " << c.value;
    }
    Locales("cs_CZ", "cs_CZ");
    EXPECT_EQ(PercentTextOrEmpty(Money()), "");
    EXPECT_EQ(PercentTextOrEmpty(Units(0.5)), "0,5%");
    EXPECT_EQ(DiscountText({"Student", Units(10)}), "10% - Student");
    EXPECT_EQ(DiscountText({"Student", Money()}), " - Student");
    const ConsoleSettings settings = DefaultConsoleSettings();
    EXPECT_EQ(VatRateText(0, settings), "0%");
    EXPECT_EQ(VatRateText(1, settings), "5%");
    EXPECT_EQ(VatRateText(2, settings), "19%");
    EXPECT_EQ(VatRateText(3, settings), "");
    EXPECT_EQ(VatRateText(-1, settings), "");
}

TEST_F(DisplayTexts, Durations) {
    Locales("cs_CZ", "cs_CZ");
    const struct {
        std::int32_t minutes;
        const char* text;
    } cases[] = {{0, "00:00"}, {59, "00:59"}, {65, "01:05"}, {1500, "25:00"}, {6000, "100:00"}};
    for (const auto& c : cases) EXPECT_EQ(MinutesToText(c.minutes), c.text) << c.minutes;
    EXPECT_EQ(TwoDigitText(5), "05");
    EXPECT_EQ(TwoDigitText(123), "123");
    EXPECT_EQ(SecondsToText(119), "00:01");
    EXPECT_EQ(ElapsedText(45000.5, 45000.5), "00:01");
    EXPECT_EQ(ElapsedText(45000.5, 45000.5 + 3600 * kSecond), "01:00");
}

TEST(BillableMinutes, RoundsWholeSecondsUpToMinutes) {
    const double start = 45123.123456;
    const struct {
        double seconds;
        std::int32_t minutes;
    } cases[] = {{0, 1},    {0.4, 1}, {1, 1},   {59, 1},  {60, 1},      {61, 2},
                 {60.9, 1}, {119, 2}, {120, 2}, {121, 3}, {86400, 1440}};
    for (const auto& c : cases) {
        EXPECT_EQ(BillableMinutes(start, start + c.seconds * kSecond), c.minutes) << c.seconds;
        EXPECT_EQ(BillableMinutes(start + c.seconds * kSecond, start), c.minutes) << c.seconds;
    }
    // 61 seconds whose difference comes out a hair short in floating point.
    for (int i = 0; i < 2000; ++i) {
        const double from = 40000 + i * 0.0137;
        ASSERT_EQ(BillableMinutes(from, from + 61 * kSecond), 2) << from;
    }
    EXPECT_EQ(BillableMinutes(0, 1e12), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(BillableMinutes(0, std::nan("")), std::numeric_limits<std::int32_t>::max());
}

TEST_F(DisplayTexts, CountsBillsAndTheLimitMessage) {
    EXPECT_EQ(PagesText(7, 0), "7");
    EXPECT_EQ(PagesText(10, -2), "8 (10)");
    EXPECT_EQ(BillNameText(123, false), "0000000123");
    EXPECT_EQ(BillNameText(123, true), "0000000123 Cancelled");
    EXPECT_EQ(BillNameText(1234567890, false), "1234567890");
    EXPECT_EQ(BillNameText(0, false), "0000000000");
    ConsoleSettings settings = DefaultConsoleSettings();
    EXPECT_EQ(LimitMessageText(settings), "5 minutes left to the end of the limit.");
    settings.LimitMessage = "Time is nearly up";
    EXPECT_EQ(LimitMessageText(settings), "Time is nearly up");
    EXPECT_EQ(kUnknownAddressText, std::string("?.?.?.?"));
}

TEST_F(DisplayTexts, DefaultsFollowTheLanguageModule) {
    ConsoleSettings english = DefaultConsoleSettings();
    EXPECT_EQ(english.ReceiptVAT, "VAT");
    EXPECT_EQ(english.PrintItemMono,
              "Tisk (\xC8"
              "B)");  // code page bytes of the default
    EXPECT_EQ(english.PrintItemColor, "Tisk (Barevn\xEC)");
    EXPECT_EQ(english.ReceiptHeader.substr(0, 14), "Company name\r\n");
    EXPECT_EQ(english.VAT1, Money::FromUnits(5));
    EXPECT_EQ(english.VAT2, Money::FromUnits(19));

    platform::SetResourceModule(platform::LoadResourceModuleFile("orlosrv_csy.qm"));
    ConsoleSettings czech = DefaultConsoleSettings();
    EXPECT_EQ(czech.ReceiptVAT, "DPH");
    EXPECT_EQ(czech.ReceiptFooter, "Thank you for your visit");  // not translated
    EXPECT_EQ(BillNameText(5, true), "0000000005 Stornov\xE1no");
    EXPECT_EQ(LimitMessageText(czech), "Do konce limitu zb\xFDv\xE1 5 minut.");
}

}  // namespace
}  // namespace orlo::common
