/*
 * Checks that dates, times and numbers written as text for a locale can be read back, and what the
 * readers accept or refuse. Expected texts that vary with the locale are built from ICU at run
 * time, so the tests do not rest on the layouts of one ICU release. Reading a date or time has
 * three outcomes: true with the value in the out parameter, false for a text of the wrong shape,
 * and std::invalid_argument for a well-shaped text that names an impossible value.
 */
#include "engine/foundation/values/locale_texts.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <cmath>
#include <stdexcept>

#include "tests/support/icu_texts.h"

namespace orlo::engine {
namespace {

// Used for failure messages only: each UTF-16 unit outside ASCII becomes one '?', so a surrogate
// pair shows as two.
std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Every locale ICU knows writes dates, times and numbers that it reads back.
TEST(LocaleTexts, EveryLocaleReadsBackWhatItWrites) {
    // The years 1 and 9999 show whether a short year is written and read as a full year, without
    // being taken for a two-digit one.
    const std::int32_t dates[] = {EncodeStoredDate(2004, 11, 25), EncodeStoredDate(1, 1, 1),
                                  EncodeStoredDate(9999, 12, 31), EncodeStoredDate(1999, 2, 3)};
    // Milliseconds are 0 throughout, because the written time is expected to round-trip exactly
    // and the long time pattern is not asked to carry them.
    const std::int32_t times[] = {EncodeStoredTime(21, 7, 9, 0), EncodeStoredTime(0, 0, 1, 0),
                                  EncodeStoredTime(12, 30, 0, 0), EncodeStoredTime(9, 5, 59, 0)};
    const long double numbers[] = {1.5L, -0.001L, 1e-7L, 123456.789L, 1e20L, 0.1L};
    for (std::int32_t i = 0; i < uloc_countAvailable(); ++i) {
        const char* locale = uloc_getAvailable(i);
        const LocaleTexts& texts = LocaleTexts::ForLocale(locale);
        for (std::int32_t date : dates) {
            std::int32_t back = 0;
            std::u16string text = texts.FormatDate(date);
            ASSERT_TRUE(texts.ParseDate(text, back) && back == date)
                << locale << ": " << Narrow(text) << " from " << Narrow(texts.ShortDatePattern());
        }
        for (std::int32_t time : times) {
            std::int32_t back = 0;
            std::u16string text = texts.FormatTime(time);
            ASSERT_TRUE(texts.ParseTime(text, back) && back == time)
                << locale << ": " << Narrow(text) << " from " << Narrow(texts.LongTimePattern());
            TZEMStoredDateTime both{};
            // Date and time are joined by a single blank, and the combined reader has to find the
            // border itself, even in locales whose date or time contains blanks of its own.
            text = texts.FormatDate(dates[0]) + u" " + texts.FormatTime(time);
            ASSERT_TRUE(texts.ParseDateTime(text, both) && both.Date == dates[0] &&
                        both.Time == time)
                << locale << ": " << Narrow(text);
        }
        for (long double number : numbers) {
            long double back = 0;
            std::u16string text = texts.FormatFloat(number);
            ASSERT_TRUE(texts.ParseFloat(text, back)) << locale << ": " << Narrow(text);
            // The text keeps 15 significant digits, so the number read back is compared with a
            // relative tolerance and not for equality. For 123456.789 the allowed difference is
            // about 1.2e-9.
            EXPECT_NEAR(static_cast<double>(back), static_cast<double>(number),
                        std::fabs(static_cast<double>(number)) * 1e-14)
                << locale;
        }
    }
}

// The layouts are ICU's: the engine's texts must match ICU's own formatting of its
// patterns, with the engine's rules on top: four-digit years (en_US's short pattern
// has two), plain blanks for no-break ones, a literal "h" and "min" (fr_CA) and a
// trailing "." (hu_HU) laid out as ICU lays them out.
TEST(LocaleTexts, LayoutsAreIcusWithFourDigitYearsAndPlainBlanks) {
    // Month and day have one digit, so a layout that pads them with a zero can be told from one
    // that does not.
    const std::int32_t date = EncodeStoredDate(2004, 1, 5);
    const std::int32_t time = EncodeStoredTime(21, 7, 9, 0);
    for (const char* locale : {"en_US", "cs_CZ", "de_DE", "en_GB", "fr_CA", "hu_HU", "ja_JP"}) {
        const LocaleTexts& texts = LocaleTexts::ForLocale(locale);
        const std::u16string dateText = texts.FormatDate(date);
        EXPECT_EQ(dateText, test::IcuShortDate(locale, 2004, 1, 5)) << locale;
        EXPECT_NE(dateText.find(u"2004"), std::u16string::npos) << locale;
        EXPECT_EQ(texts.FormatTime(time), test::IcuMediumTime(locale, 21, 7, 9)) << locale;
        EXPECT_EQ(texts.FormatDate(EncodeStoredDate(1, 1, 1)), test::IcuShortDate(locale, 1, 1, 1))
            << locale;
    }
    // A stored date of 0 is no date, and formatting raises instead of writing some text for it.
    EXPECT_THROW(LocaleTexts::ForLocale("en_US").FormatDate(0), std::out_of_range);
}

TEST(LocaleTexts, LenientReading) {
    const LocaleTexts& english = LocaleTexts::ForLocale("en_US");
    const LocaleTexts& czech = LocaleTexts::ForLocale("cs_CZ");
    // Numbers in the order of the locale's short date, any punctuation between.
    std::int32_t value = 0;
    // The input is derived from ICU's own layout of the date; the blanks added around it must be
    // ignored.
    const std::u16string czechDate = test::LenientDate(test::IcuShortDate("cs_CZ", 2004, 1, 5));
    EXPECT_TRUE(czech.ParseDate(u" " + czechDate + u" ", value));
    EXPECT_EQ(value, EncodeStoredDate(2004, 1, 5));
    // A two-digit year is completed to a full one: 04 is read as 2004 here, and 99 as 1999 below.
    EXPECT_TRUE(czech.ParseDate(test::TwoDigitYear(czechDate, 2004), value));
    EXPECT_EQ(value, EncodeStoredDate(2004, 1, 5));
    const std::u16string englishDate = test::IcuShortDate("en_US", 1999, 1, 5);
    EXPECT_TRUE(english.ParseDate(test::TwoDigitYear(englishDate, 1999), value));
    EXPECT_EQ(value, EncodeStoredDate(1999, 1, 5));
    // Two numbers are too few for a date, and left-over text after a complete one is refused as
    // well; both return false.
    EXPECT_FALSE(english.ParseDate(u"1/5", value));
    EXPECT_FALSE(english.ParseDate(englishDate + u" x", value));
    std::u16string impossible = test::IcuShortDate("en_US", 2004, 2, 28);
    // "28" occurs only as the day, so the replacement gives February 30 of a leap year. The shape
    // is still right, which is why this raises instead of returning false.
    impossible.replace(impossible.find(u"28"), 2, u"30");
    EXPECT_THROW(english.ParseDate(impossible, value), std::invalid_argument);

    // Seconds may be left out and count as 0, but an hour alone, as in "10" below, is not a time.
    EXPECT_TRUE(czech.ParseTime(u"10:20", value));
    EXPECT_EQ(value, EncodeStoredTime(10, 20, 0, 0));
    // The fraction is a decimal part of a second, so .5 is 500 milliseconds, and pm moves hour 10
    // to 22. In the 12-hour form 12 AM is midnight, stored as 0, and hour 13 is out of range.
    EXPECT_TRUE(english.ParseTime(u"10:20:30.5 pm", value));
    EXPECT_EQ(value, EncodeStoredTime(22, 20, 30, 500));
    EXPECT_TRUE(english.ParseTime(u"12:00 AM", value));
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(english.ParseTime(u"10", value));
    EXPECT_THROW(english.ParseTime(u"13:00 PM", value), std::invalid_argument);
    EXPECT_THROW(czech.ParseTime(u"25:00", value), std::invalid_argument);

    long double number = 0;
    for (const char16_t* bad :
         {u"", u"-", u"1e", u"e5", u"--1", u"1.2.3", u"inf", u"nan", u"1 2", u"0x10"}) {
        EXPECT_FALSE(english.ParseFloat(bad, number)) << Narrow(bad);
    }
    // "." and the locale's own separator, nothing else.
    const char16_t czechPoint = test::IcuDecimalSeparator("cs_CZ");
    // The check makes sense only while ICU's en_US data does not itself use the comma as decimal
    // separator.
    if (test::IcuDecimalSeparator("en_US") != u',') {
        EXPECT_FALSE(english.ParseFloat(u"1,5", number));
    }
    EXPECT_TRUE(czech.ParseFloat(test::WithSeparator(u" -1.5E+2 ", czechPoint), number));
    EXPECT_EQ(number, -150.0L);
}

TEST(LocaleTexts, GeneralNumberTexts) {
    const LocaleTexts& english = LocaleTexts::ForLocale("en_US");
    // The rows sit on both sides of the switch to exponent form: 1e14 is written out and 1e15 is
    // not; 0.0001 is written out and 0.00001 is not. Thirds show the rounding to 15 digits, and
    // negative zero loses its sign.
    struct Case {
        long double value;
        const char16_t* text;
    } cases[] = {
        {0, u"0"},
        {-0.0L, u"0"},
        {1.5L, u"1.5"},
        {-42, u"-42"},
        {1e20L, u"1E20"},
        {1.5e-7L, u"1.5E-7"},
        {0.0001L, u"0.0001"},
        {0.00001L, u"1E-5"},
        {1e14L, u"100000000000000"},
        {1e15L, u"1E15"},
        {1.0L / 3, u"0.333333333333333"},
        {2.0L / 3, u"0.666666666666667"},
        {NAN, u"NAN"},
        {INFINITY, u"INF"},
        {-INFINITY, u"-INF"},
    };
    // The texts above are written with "."; the separator is the locale's.
    const char16_t point = test::IcuDecimalSeparator("en_US");
    for (const Case& c : cases) {
        EXPECT_EQ(english.FormatFloat(c.value), test::WithSeparator(c.text, point))
            << Narrow(c.text);
    }
    // The integer counts ten-thousandths, so 12345 is 1.2345. Trailing zeros go, and with them the
    // separator when nothing is left behind it: -50000 gives "-5".
    EXPECT_EQ(english.FormatScaled(12345), test::WithSeparator(u"1.2345", point));
    EXPECT_EQ(english.FormatScaled(-50000), u"-5");
    // The magnitude of INT64_MIN does not fit in a signed 64-bit integer, so a formatter that
    // simply negates the value first would fail here.
    EXPECT_EQ(english.FormatScaled(INT64_MIN),
              test::WithSeparator(u"-922337203685477.5808", point));
    EXPECT_EQ(LocaleTexts::ForLocale("cs_CZ").FormatScaled(15000),
              test::WithSeparator(u"1.5", test::IcuDecimalSeparator("cs_CZ")));
}

}  // namespace
}  // namespace orlo::engine
