#include "engine/foundation/text/collation.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/os/code_page.h"
#include "platform/os/user_locale.h"

namespace orlo::engine {
namespace {

class CollationTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::SetSystemCodePage("windows-1250"); }
    void TearDown() override { platform::SetSystemCodePage("windows-1252"); }

    static int Ansi(const Collation& c, const std::u16string& a, const std::u16string& b,
                    bool ci = false) {
        std::string x = platform::WideToAnsi(a), y = platform::WideToAnsi(b);
        return c.CompareAnsi(x.data(), int(x.size()), y.data(), int(y.size()), ci);
    }
    static int Wide(const Collation& c, const std::u16string& a, const std::u16string& b,
                    bool ci = false) {
        return c.CompareWide(a.data(), int(a.size()), b.data(), int(b.size()), ci);
    }
};

TEST_F(CollationTest, CzechOrderInBothTextForms) {
    const Collation& czech = Collation::ForLocale("cs_CZ");
    // Each text sorts before the next one: ch is a letter of its own after h,
    // and the hacek letters follow their base letters.
    const std::u16string ordered[] = {u"a", u"c", u"cz", u"č", u"h", u"hz", u"ch",
                                      u"i", u"r", u"ř",  u"s", u"š", u"z",  u"ž"};
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        EXPECT_EQ(Wide(czech, ordered[i], ordered[i + 1]), -1) << i;
        EXPECT_EQ(Ansi(czech, ordered[i], ordered[i + 1]), -1) << i;
        EXPECT_EQ(Ansi(czech, ordered[i + 1], ordered[i]), 1) << i;
    }
    // English knows no ch letter.
    const Collation& english = Collation::ForLocale("en_US");
    EXPECT_EQ(Wide(english, u"ch", u"h"), -1);
    EXPECT_EQ(Wide(czech, u"ch", u"h"), 1);
}

TEST_F(CollationTest, CaseRuleAndPunctuation) {
    const Collation& c = Collation::ForLocale("en_US");
    EXPECT_EQ(Ansi(c, u"abc", u"ABD", true), -1);
    EXPECT_EQ(Ansi(c, u"abc", u"ABC", true), 0);
    EXPECT_NE(Ansi(c, u"abc", u"ABC", false), 0);
    EXPECT_EQ(Ansi(c, u"Žluť", u"žluť", true), 0);
    EXPECT_NE(Ansi(c, u"a", u"á", true), 0);  // accents are not case
    // Punctuation counts as a character (string sort), not ignored.
    EXPECT_NE(Ansi(c, u"co-op", u"coop"), 0);
    EXPECT_NE(Wide(c, u"co-op", u"coop"), 0);
}

TEST_F(CollationTest, AnsiAndWideFormsAgreeOnRandomTexts) {
    const Collation& c = Collation::ForLocale("cs_CZ");
    // Texts with letters beyond ASCII, and ASCII-only ones (compared without conversion),
    // with the digraph ch, controls, punctuation and digits.
    std::u16string ascii = u"\x01\t\x1F\x7F";
    for (char16_t unit = u' '; unit < 0x7F; ++unit) ascii += unit;
    for (const std::u16string& alphabet :
         {std::u16string(u"aAcCčČhHiIřŘ -.1"), ascii, std::u16string(u"cChH-_ .,09aAzZ")}) {
        std::mt19937 random(20240611);
        SCOPED_TRACE("seed 20240611");
        for (int i = 0; i < 2000; ++i) {
            std::u16string a, b;
            for (std::size_t n = random() % 6; n > 0; --n)
                a += alphabet[random() % alphabet.size()];
            for (std::size_t n = random() % 6; n > 0; --n)
                b += alphabet[random() % alphabet.size()];
            bool ci = random() % 2 == 0;
            ASSERT_EQ(Ansi(c, a, b, ci), Wide(c, a, b, ci))
                << platform::WideToAnsi(a) << " / " << platform::WideToAnsi(b);
        }
    }
    // Texts longer than the stack buffer.
    std::u16string longA(1000, u'ž'), longB(1000, u'ž');
    longB.back() = u'z';
    EXPECT_EQ(Ansi(c, longA, longB), 1);
}

TEST_F(CollationTest, SingleCharacterClasses) {
    const Collation& c = Collation::ForLocale("cs_CZ");
    const auto& ci = c.AnsiCharClasses(true);
    const auto& cs = c.AnsiCharClasses(false);
    auto byte = [](char16_t ch) {
        return static_cast<unsigned char>(platform::WideToAnsi(std::u16string(1, ch))[0]);
    };
    EXPECT_EQ(ci[byte(u'ř')], ci[byte(u'Ř')]);
    EXPECT_NE(cs[byte(u'ř')], cs[byte(u'Ř')]);
    EXPECT_NE(ci[byte(u'r')], ci[byte(u'ř')]);
    EXPECT_TRUE(c.SameWideChar(u'Ř', u'ř', true));
    EXPECT_FALSE(c.SameWideChar(u'Ř', u'ř', false));
    EXPECT_TRUE(c.SameWideChar(u'A', u'a', true));
    EXPECT_FALSE(c.SameWideChar(u'a', u'b', true));
    // The tables follow a change of code page: byte 0x8A is Š in 1250, Š in 1252 too,
    // but 0xE8 is č in 1250 and è in 1252.
    platform::SetSystemCodePage("windows-1252");
    const auto& western = c.AnsiCharClasses(true);
    EXPECT_EQ(western[0xE8], western[0xC8]);  // è and È
}

TEST_F(CollationTest, OneCollationPerLocaleAndTheUserDefaultFollowsTheSetting) {
    EXPECT_EQ(&Collation::ForLocale("cs_CZ"), &Collation::ForLocale("cs_CZ"));
    std::string before = platform::UserLocale();
    platform::SetUserLocale("cs_CZ.UTF-8");
    EXPECT_EQ(Collation::UserDefault().Locale(), "cs_CZ");
    platform::SetUserLocale("en_US");
    EXPECT_EQ(Collation::UserDefault().Locale(), "en_US");
    platform::SetUserLocale(before);
}

}  // namespace
}  // namespace orlo::engine
