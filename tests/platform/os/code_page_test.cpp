/*
 * Checks the choice of a Windows code page from a POSIX locale name or the environment, conversion
 * between that code page and UTF-16, and the naming of the user's locale. The system code page,
 * the user locale and the environment variables are shared by the whole process, so tests put back
 * defaults or saved values, or unset what they set. Conversions use whichever page
 * SetSystemCodePage chose last.
 */
#include "platform/os/code_page.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/user_locale.h"

namespace orlo::platform {
namespace {

// Language alone doesn't decide: sr_RS is Cyrillic (1251) but its @latin modifier gives 1250, and
// zh differs between CN and TW. The names "C" and "" fall back to windows-1252.
TEST(CodePage, FollowsTheLocalesLanguageScriptAndTerritory) {
    struct Case {
        const char* locale;
        const char* codePage;
    } cases[] = {
        {"cs_CZ.UTF-8", "windows-1250"}, {"pl_PL", "windows-1250"}, {"en_US.UTF-8", "windows-1252"},
        {"de_DE@euro", "windows-1252"},  {"C", "windows-1252"},     {"", "windows-1252"},
        {"ru_RU.UTF-8", "windows-1251"}, {"sr_RS", "windows-1251"}, {"sr_RS@latin", "windows-1250"},
        {"el_GR", "windows-1253"},       {"tr_TR", "windows-1254"}, {"he_IL", "windows-1255"},
        {"ar_EG", "windows-1256"},       {"lt_LT", "windows-1257"}, {"vi_VN", "windows-1258"},
        {"th_TH", "windows-874"},        {"ja_JP", "windows-932"},  {"zh_CN", "windows-936"},
        {"zh_TW", "windows-950"},        {"ko_KR", "windows-949"},
    };
    for (const Case& c : cases) EXPECT_EQ(CodePageForLocale(c.locale), c.codePage) << c.locale;
}

TEST(CodePage, EnvironmentOverridesTheLocale) {
    const char* old = getenv("ORLO_CODEPAGE");
    // Copied because a later setenv or unsetenv may invalidate the pointer getenv returned.
    std::string saved = old ? old : "";
    setenv("LC_ALL", "cs_CZ.UTF-8", 1);
    unsetenv("ORLO_CODEPAGE");
    EXPECT_EQ(CodePageFromEnvironment(), "windows-1250");
    // A bare number is accepted and comes back as the full name.
    setenv("ORLO_CODEPAGE", "1251", 1);
    EXPECT_EQ(CodePageFromEnvironment(), "windows-1251");
    setenv("ORLO_CODEPAGE", "no-such-code-page", 1);
    // An unknown override is ignored without an error, and the locale decides again.
    EXPECT_EQ(CodePageFromEnvironment(), "windows-1250");
    if (old)
        setenv("ORLO_CODEPAGE", saved.c_str(), 1);
    else
        unsetenv("ORLO_CODEPAGE");
    unsetenv("LC_ALL");
}

// Puts the shared code page back to windows-1252 after each conversion test, also when an
// assertion failed.
class CodePageConversion : public ::testing::Test {
  protected:
    void TearDown() override { SetSystemCodePage("windows-1252"); }
};

TEST_F(CodePageConversion, CzechTextThroughWindows1250) {
    SetSystemCodePage("1250");
    EXPECT_EQ(SystemCodePage(), "windows-1250");
    const std::u16string wide = u"Příliš žluťoučký kůň";
    const std::string ansi = WideToAnsi(wide);
    // ř F8, í ED, š 9A, ž 9E, ť 9D, č E8, ý FD, ů F9, ň F2 in windows-1250.
    EXPECT_EQ(ansi, "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2");
    EXPECT_EQ(AnsiToWide(ansi), wide);
}

TEST_F(CodePageConversion, UnmappableCharactersBecomeQuestionMarks) {
    SetSystemCodePage("windows-1252");
    EXPECT_EQ(WideToAnsi(u"\u20AC \u0416"), "\x80 ?");  // euro maps, Cyrillic zhe does not
    EXPECT_EQ(AnsiToWide(std::string("\x80", 1)), u"\u20AC");
    // The length comes from the string, not from a terminator, so an embedded NUL survives.
    EXPECT_EQ(AnsiToWide(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST_F(CodePageConversion, BufferFormReportsTheNeededLength) {
    SetSystemCodePage("windows-1250");
    char16_t buffer[4];
    // Six characters are needed and four fit: the call fills the buffer, adds no terminator and
    // still returns 6, so a result above the capacity means the text was cut.
    EXPECT_EQ(AnsiToWide("abcdef", 6, buffer, 4), 6);
    EXPECT_EQ(std::u16string_view(buffer, 4), u"abcd");
    EXPECT_EQ(AnsiToWide("", 0, buffer, 4), 0);
}

TEST_F(CodePageConversion, UnknownCodePageIsRefused) {
    EXPECT_THROW(SetSystemCodePage("no-such-code-page"), std::invalid_argument);
}

TEST_F(CodePageConversion, ThreadsConvertWithTheirOwnConverters) {
    SetSystemCodePage("windows-1250");
    std::vector<std::thread> threads;
    // One counter per thread: each writes its own element, so no lock is needed, and the counts
    // are read after the joins.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 2000; ++i) {
                if (AnsiToWide(WideToAnsi(u"žluťoučký")) != u"žluťoučký") ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int count : failures) EXPECT_EQ(count, 0);
}

TEST(UserLocale, PosixNamesBecomeIcuIds) {
    EXPECT_EQ(IcuLocaleFromPosix("cs_CZ.UTF-8"), "cs_CZ");
    // The @latin modifier becomes a script subtag, which ICU places between language and
    // territory.
    EXPECT_EQ(IcuLocaleFromPosix("sr_RS@latin"), "sr_Latn_RS");
    EXPECT_EQ(IcuLocaleFromPosix("POSIX"), "en_US");
    EXPECT_EQ(IcuLocaleFromPosix("en-GB"), "en_GB");
}

TEST(UserLocale, ReplacingItBumpsTheGeneration) {
    std::string before = UserLocale();
    std::uint64_t generation = UserLocaleGeneration();
    SetUserLocale("cs_CZ.UTF-8");
    EXPECT_EQ(UserLocale(), "cs_CZ");
    EXPECT_GT(UserLocaleGeneration(), generation);
    setenv("LC_COLLATE", "de_DE.UTF-8", 1);
    // LC_ALL outranks LC_COLLATE, so it has to be unset for the collation locale to be seen.
    unsetenv("LC_ALL");
    EXPECT_EQ(UserLocaleFromEnvironment(), "de_DE");
    unsetenv("LC_COLLATE");
    SetUserLocale(before);
}

}  // namespace
}  // namespace orlo::platform
