// Number formats of the user's and the system's locale. The locale data is
// Qt's, read here at test time; the tests hand-write only what this code adds:
// the locale's name, the texts in the system code page, the currency layout
// as "%1" and "%2" patterns, the currency's own number of decimals.
#include "platform/qt/locale_format.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTime>

#include "platform/os/code_page.h"
#include "platform/os/user_locale.h"
#include "platform/qt/ansi_text.h"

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

// A currency pattern filled with the digits of 1 and the symbol gives what the
// locale writes for the amount itself.
QString Filled(const std::string& pattern, const QLocale& locale) {
    QString text = FromAnsi(pattern);
    return text.replace(QStringLiteral("%1"), locale.toString(1))
        .replace(QStringLiteral("%2"), locale.currencySymbol(QLocale::CurrencySymbol));
}

void ExpectFormatOf(const NumberFormat& format, const char* name) {
    SCOPED_TRACE(name);
    const QLocale locale{QString::fromLatin1(name)};
    EXPECT_EQ(format.locale_name, name);
    EXPECT_EQ(format.decimal_separator, ToAnsi(locale.decimalPoint()));
    EXPECT_EQ(format.thousand_separator, ToAnsi(locale.groupSeparator()));
    EXPECT_EQ(format.currency_symbol, ToAnsi(locale.currencySymbol(QLocale::CurrencySymbol)));
    // The separator is what the locale writes between the hours and the minutes.
    const QString time = locale.toString(QTime(10, 45), QLocale::ShortFormat);
    const qsizetype hours = time.indexOf(QStringLiteral("10"));
    ASSERT_GE(hours, 0);
    EXPECT_EQ(FromAnsi(format.time_separator),
              time.mid(hours + 2, time.indexOf(QStringLiteral("45")) - hours - 2));
    for (const std::string* pattern :
         {&format.positive_currency_pattern, &format.negative_currency_pattern}) {
        EXPECT_EQ(FromAnsi(*pattern).count(QStringLiteral("%1")), 1) << *pattern;
        EXPECT_EQ(FromAnsi(*pattern).count(QStringLiteral("%2")), 1) << *pattern;
    }
    EXPECT_EQ(Filled(format.positive_currency_pattern, locale),
              locale.toCurrencyString(qlonglong(1)));
    EXPECT_EQ(Filled(format.negative_currency_pattern, locale),
              locale.toCurrencyString(qlonglong(-1)));
}

TEST_F(LocaleFormats, FollowTheSelectedLocalesInTheSystemCodePage) {
    SetUserLocale("cs_CZ.UTF-8");
    SelectSystemDefaultLocale("en_US");
    ExpectFormatOf(UserNumberFormat(), "cs_CZ");
    ExpectFormatOf(SystemDefaultNumberFormat(), "en_US");
    // Texts are in the code page, not UTF-8: the Czech currency symbol's
    // letter with a caron is one byte.
    const std::string symbol = UserNumberFormat().currency_symbol;
    EXPECT_EQ(FromAnsi(symbol), QLocale(QStringLiteral("cs_CZ")).currencySymbol());
    EXPECT_EQ(symbol.size(), static_cast<std::size_t>(FromAnsi(symbol).size()));
}

// ISO 4217 gives the yen no minor unit and the pound two.
TEST_F(LocaleFormats, CurrencyDecimalsAreTheCurrencysOwn) {
    SetUserLocale("ja_JP");
    EXPECT_EQ(UserNumberFormat().currency_decimals, 0);
    SetUserLocale("en_GB");
    EXPECT_EQ(UserNumberFormat().currency_decimals, 2);
}

}  // namespace
}  // namespace orlo::platform
