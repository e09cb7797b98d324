/*
 * Checks the texts shown for amounts, percentages, durations, page counts, bill numbers and
 * console defaults, and the rounding of a time span to whole minutes. The functions under test
 * take no locale argument: they follow the user locale, system default locale, code page and
 * resource module last set in the platform layer. A case therefore sets these first and only then
 * calls the function or builds the settings, and the fixture resets them between cases. Expected
 * money texts are built from the locale's own NumberFormat, while most other expectations are
 * literal strings.
 */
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

// Times here are day numbers with a fraction, so a second is a fraction of 1.0 and 3600 of them
// make 1/24 of a day.
constexpr double kSecond = 1.0 / kSecondsPerDay;

Money Units(double amount) {
    return Money::FromDouble(amount);
}

// Texts under a chosen user locale and system default locale, in the Central
// European code page (so "Kč" and the no-break space have their bytes).
class DisplayTexts : public ::testing::Test {
  protected:
    // The code page is set before each case and not put back in TearDown, so a case that needs
    // another one sets it after this.
    void SetUp() override { platform::SetSystemCodePage("windows-1250"); }
    // Dropping the resource module matters as much as the locales: a Czech module left in place
    // would turn "VAT" into "DPH" in whichever case runs next.
    void TearDown() override {
        platform::SetUserLocale(platform::UserLocaleFromEnvironment());
        platform::SelectSystemDefaultLocale("");
        platform::SetResourceModule(nullptr);
    }
    // The two locales are separate because MoneyText follows the user's and SecondCurrencyText the
    // system default.
    void Locales(const char* user, const char* system_default) {
        platform::SetUserLocale(user);
        platform::SelectSystemDefaultLocale(system_default);
    }
};

// An amount written here in the form "-1,234.50" as the locale writes it: its
// separators, its currency layout around `symbol`. The locale's data is taken
// from platform::NumberFormat, which its own tests hold to Qt's locale data.
std::string Localised(std::string amount, const platform::NumberFormat& format,
                      const std::string& symbol) {
    // The minus is taken off here because its place belongs to the locale: the negative pattern
    // brings it back.
    const bool negative = !amount.empty() && amount[0] == '-';
    if (negative) amount.erase(0, 1);
    std::string digits;
    for (char c : amount) {
        // Mapping one character at a time keeps the separators apart. Two replacements over the
        // whole text would clash in Czech, where the decimal separator is itself a comma.
        digits += c == ','   ? format.thousand_separator
                  : c == '.' ? format.decimal_separator
                             : std::string(1, c);
    }
    std::string text =
        negative ? format.negative_currency_pattern : format.positive_currency_pattern;
    // A pattern without its placeholder makes find return npos and replace throw
    // std::out_of_range, so the test fails instead of comparing a half-filled text.
    text.replace(text.find("%1"), 2, digits);
    text.replace(text.find("%2"), 2, symbol);
    return text;
}

// Reads the user's format at the call, so Locales has to come first.
std::string Localised(const std::string& amount) {
    const platform::NumberFormat format = platform::UserNumberFormat();
    return Localised(amount, format, format.currency_symbol);
}

// Rounding to the currency's decimals and grouping are this code's; in both
// locales the currency has two decimals and groups of three digits.
TEST_F(DisplayTexts, MoneyUnderTwoLocales) {
    // In the last row rounding carries into a new group, 999.995 to 1,000.00, so the grouping must
    // be done on the rounded value.
    const struct {
        double amount;
        const char* text;
    } cases[] = {
        {1234.5, "1,234.50"},
        {-1234.5, "-1,234.50"},
        {0.005, "0.01"},  // halves away from zero
        {-0.005, "-0.01"},
        {0.0049, "0.00"},
        {-0.0049, "0.00"},  // rounds to zero: no sign
        {1234567890.1234, "1,234,567,890.12"},
        {-7, "-7.00"},
        {999.995, "1,000.00"},
    };
    for (const char* locale : {"en_US", "cs_CZ"}) {
        // The system default stays en_US in both rounds; code that read it by mistake would fail
        // in the cs_CZ round.
        Locales(locale, "en_US");
        for (const auto& c : cases) {
            EXPECT_EQ(MoneyText(Units(c.amount)), Localised(c.text)) << locale << " " << c.amount;
        }
    }
}

// The locales differ and are then swapped, so a text made from the wrong one can't match by
// chance.
TEST_F(DisplayTexts, SecondCurrencyUsesTheSystemDefaultLocaleAndTheCode) {
    Locales("en_US", "cs_CZ");
    EXPECT_EQ(SecondCurrencyText("EUR", Units(12.5)),
              Localised("12.50", platform::SystemDefaultNumberFormat(), "EUR"));
    EXPECT_EQ(MoneyText(Units(12.5)), Localised("12.50"));
    Locales("cs_CZ", "en_US");
    EXPECT_EQ(SecondCurrencyText("EUR", Units(-12.5)),
              Localised("-12.50", platform::SystemDefaultNumberFormat(), "EUR"));
}

// Percentages: the user's decimal separator, the digits this code writes.
TEST_F(DisplayTexts, PercentagesUseTheUsersDecimalSeparator) {
    // Decimals appear only as far as needed, down to 0.0001, and thousands are not grouped:
    // 12345.6 gives "12345.6%".
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {19, "19%"},       {5.5, "5.5%"},         {0.0001, "0.0001%"},
        {-2.25, "-2.25%"}, {12345.6, "12345.6%"}, {0, "0%"},
    };
    for (const char* locale : {"en_US", "cs_CZ"}) {
        Locales(locale, locale);
        const std::string point = platform::UserNumberFormat().decimal_separator;
        for (const auto& c : cases) {
            std::string expected = c.text;
            if (const auto dot = expected.find('.'); dot != std::string::npos) {
                expected.replace(dot, 1, point);
            }
            EXPECT_EQ(PercentText(Units(c.value)), expected) << locale << " " << c.value;
        }
    }
    Locales("cs_CZ", "cs_CZ");
    // Zero gives no text here, unlike PercentText with its "0%"; DiscountText leaves the same gap
    // before " - Student".
    EXPECT_EQ(PercentTextOrEmpty(Money()), "");
    EXPECT_EQ(PercentTextOrEmpty(Units(0.5)),
              "0" + platform::UserNumberFormat().decimal_separator + "5%");
    EXPECT_EQ(DiscountText({"Student", Units(10)}), "10% - Student");
    EXPECT_EQ(DiscountText({"Student", Money()}), " - Student");
    const ConsoleSettings settings = DefaultConsoleSettings();
    // Rate 0 is zero percent, 1 and 2 pick VAT1 and VAT2 from the settings, and a number outside 0
    // to 2 gives an empty text.
    EXPECT_EQ(VatRateText(0, settings), "0%");
    EXPECT_EQ(VatRateText(1, settings), "5%");
    EXPECT_EQ(VatRateText(2, settings), "19%");
    EXPECT_EQ(VatRateText(3, settings), "");
    EXPECT_EQ(VatRateText(-1, settings), "");
}

TEST_F(DisplayTexts, Durations) {
    Locales("cs_CZ", "cs_CZ");
    // Hours don't wrap at a day and may take three digits: 1500 minutes are 25 hours, 6000 are
    // 100.
    const struct {
        std::int32_t minutes;
        const char* text;
    } cases[] = {{0, "00:00"}, {59, "00:59"}, {65, "01:05"}, {1500, "25:00"}, {6000, "100:00"}};
    for (const auto& c : cases) EXPECT_EQ(MinutesToText(c.minutes), c.text) << c.minutes;
    EXPECT_EQ(TwoDigitText(5), "05");
    EXPECT_EQ(TwoDigitText(123), "123");
    // SecondsToText drops the unfinished minute, 119 seconds giving 1, whereas ElapsedText shows
    // one minute even for no time at all.
    EXPECT_EQ(SecondsToText(119), "00:01");
    EXPECT_EQ(ElapsedText(45000.5, 45000.5), "00:01");
    EXPECT_EQ(ElapsedText(45000.5, 45000.5 + 3600 * kSecond), "01:00");
}

TEST(BillableMinutes, RoundsWholeSecondsUpToMinutes) {
    const double start = 45123.123456;
    // The fraction of a second is dropped before minutes are rounded up: 60.9 becomes 60 seconds
    // and 1 minute, 61 becomes 2. No time still counts as 1.
    const struct {
        double seconds;
        std::int32_t minutes;
    } cases[] = {{0, 1},    {0.4, 1}, {1, 1},   {59, 1},  {60, 1},      {61, 2},
                 {60.9, 1}, {119, 2}, {120, 2}, {121, 3}, {86400, 1440}};
    for (const auto& c : cases) {
        EXPECT_EQ(BillableMinutes(start, start + c.seconds * kSecond), c.minutes) << c.seconds;
        // Swapping start and end gives the same minutes.
        EXPECT_EQ(BillableMinutes(start + c.seconds * kSecond, start), c.minutes) << c.seconds;
    }
    // 61 seconds whose difference comes out a hair short in floating point.
    for (int i = 0; i < 2000; ++i) {
        // Near 40000 neighbouring doubles lie about 0.6 microseconds apart, so the difference can
        // read 60.9999995 seconds. Cutting that to 60 would bill 1 minute; the many starting
        // points try different rounding errors.
        const double from = 40000 + i * 0.0137;
        ASSERT_EQ(BillableMinutes(from, from + 61 * kSecond), 2) << from;
    }
    // Spans beyond the range, and NaN, give the largest value, since converting such a double to
    // an integer is undefined in C++.
    EXPECT_EQ(BillableMinutes(0, 1e12), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(BillableMinutes(0, std::nan("")), std::numeric_limits<std::int32_t>::max());
}

TEST_F(DisplayTexts, CountsBillsAndTheLimitMessage) {
    // The second number is a correction added to the first: 10 and -2 show 8, with the uncorrected
    // count in brackets. A zero correction shows one number.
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

// Under a Western code page the Central European defaults keep their base letters, not '?'.
TEST_F(DisplayTexts, DefaultsOutsideTheCodePageKeepTheirLetters) {
    const std::string saved = platform::SystemCodePage();
    platform::SetSystemCodePage("windows-1252");
    const ConsoleSettings settings = DefaultConsoleSettings();
    // "Č" and "ě" have no byte in windows-1252, so they come out as C and e.
    EXPECT_EQ(settings.PrintItemMono, "Tisk (CB)");
    EXPECT_EQ(settings.PrintItemColor, "Tisk (Barevne)");
    EXPECT_EQ(settings.ReceiptVAT, "VAT");
    platform::SetSystemCodePage(saved);
}

TEST_F(DisplayTexts, DefaultsFollowTheLanguageModule) {
    ConsoleSettings english = DefaultConsoleSettings();
    EXPECT_EQ(english.ReceiptVAT, "VAT");
    // The literal is split because a hex escape takes in all hex digits that follow: "\xC8B" would
    // be one escape.
    EXPECT_EQ(english.PrintItemMono,
              "Tisk (\xC8"
              "B)");  // code page bytes of the default
    EXPECT_EQ(english.PrintItemColor, "Tisk (Barevn\xEC)");
    EXPECT_EQ(english.ReceiptHeader.substr(0, 14), "Company name\r\n");
    EXPECT_EQ(english.VAT1, Money::FromUnits(5));
    EXPECT_EQ(english.VAT2, Money::FromUnits(19));

    // The module is consulted when a text is made, so the settings are built again after this
    // line; BillNameText, which takes no settings, changes too.
    platform::SetResourceModule(platform::LoadResourceModuleFile("orlosrv_csy.qm"));
    ConsoleSettings czech = DefaultConsoleSettings();
    EXPECT_EQ(czech.ReceiptVAT, "DPH");
    EXPECT_EQ(czech.ReceiptFooter, "Thank you for your visit");  // not translated
    EXPECT_EQ(BillNameText(5, true), "0000000005 Stornov\xE1no");
    EXPECT_EQ(LimitMessageText(czech), "Do konce limitu zb\xFDv\xE1 5 minut.");
}

}  // namespace
}  // namespace orlo::common
