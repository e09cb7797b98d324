#include "platform/qt/locale_format.h"

#include <gtest/gtest.h>

#include "platform/os/code_page.h"
#include "platform/os/user_locale.h"

namespace orlo::platform {
namespace {

class LocaleFormats : public ::testing::Test {
  protected:
    void SetUp() override { SetSystemCodePage("windows-1250"); }
    void TearDown() override {
        SetUserLocale(UserLocaleFromEnvironment());
        SelectSystemDefaultLocale("");
    }
};

TEST_F(LocaleFormats, FollowTheSelectedLocales) {
    SetUserLocale("cs_CZ.UTF-8");
    SelectSystemDefaultLocale("en_US");
    const NumberFormat user = UserNumberFormat();
    EXPECT_EQ(user.locale_name, "cs_CZ");
    EXPECT_EQ(user.decimal_separator, ",");
    EXPECT_EQ(user.thousand_separator, "\xA0");
    EXPECT_EQ(user.time_separator, ":");
    EXPECT_EQ(user.currency_symbol, "K\xE8");
    EXPECT_EQ(user.currency_decimals, 2);
    EXPECT_EQ(user.positive_currency_pattern, "%1\xA0%2");
    EXPECT_EQ(user.negative_currency_pattern, "-%1\xA0%2");

    const NumberFormat system = SystemDefaultNumberFormat();
    EXPECT_EQ(system.locale_name, "en_US");
    EXPECT_EQ(system.decimal_separator, ".");
    EXPECT_EQ(system.thousand_separator, ",");
    EXPECT_EQ(system.currency_symbol, "$");
    EXPECT_EQ(system.positive_currency_pattern, "%2%1");
    EXPECT_EQ(system.negative_currency_pattern, "(%2%1)");
}

TEST_F(LocaleFormats, CurrencyDecimalsAreTheCurrencysOwn) {
    SetUserLocale("ja_JP");
    EXPECT_EQ(UserNumberFormat().currency_decimals, 0);
    SetUserLocale("en_GB");
    EXPECT_EQ(UserNumberFormat().currency_decimals, 2);
}

}  // namespace
}  // namespace orlo::platform
