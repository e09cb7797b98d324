#include "engine/foundation/text/like_matching.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/os/code_page.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

const Collation& English() {
    return Collation::ForLocale("en_US");
}

std::u16string Widen(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// Both matchers on the same ASCII input must give the same answer.
bool Like(const std::string& text, const std::string& pattern, bool hasEscape = false,
          bool caseInsensitive = false) {
    bool narrow = MatchLikePattern(text.c_str(), pattern.c_str(), hasEscape, '\\', caseInsensitive,
                                   English());
    bool wide = MatchLikePatternWide(Widen(text).c_str(), Widen(pattern).c_str(), hasEscape, u'\\',
                                     caseInsensitive, English());
    EXPECT_EQ(narrow, wide) << text << " LIKE " << pattern;
    return narrow;
}

TEST(LikeMatching, Patterns) {
    struct Case {
        const char* text;
        const char* pattern;
        bool hasEscape, caseInsensitive, expected;
    } cases[] = {
        {"abc", "a%", false, false, true},
        {"abc", "%c", false, false, true},
        {"abc", "a_c", false, false, true},
        {"abc", "%", false, false, true},
        {"", "%", false, false, true},
        {"", "", false, false, true},
        {"a", "", false, false, false},
        {"", "_", false, false, false},
        {"ab", "ab_", false, false, false},
        {"abc", "%b%", false, false, true},
        {"abc", "%%c", false, false, true},
        {"abcb", "%b", false, false, true},
        {"mississippi", "%iss%ippi", false, false, true},
        {"mississippi", "%iss%ipi", false, false, false},
        // More than one % left when the text is used up does not match.
        {"abc", "abc%%", false, false, false},
        {"", "%%", false, false, false},
        {"abcd", "abc%%", false, false, true},
        {"abc", "%%", false, false, true},
        // Escape: the next character is literal, also % and _.
        {"50%", "50\\%", true, false, true},
        {"500", "50\\%", true, false, false},
        {"50%", "50\\%", false, false, false},
        {"50\\%", "50\\%", false, false, true},
        {"a_c", "a\\_c", true, false, true},
        {"abc", "a\\_c", true, false, false},
        {"a\\b", "a\\\\b", true, false, true},
        // An escape at the very end of the pattern is itself literal.
        {"ab\\", "ab\\", true, false, true},
        {"ab", "ab\\", true, false, false},
        {"ABC", "abc", false, true, true},
        {"ABC", "abc", false, false, false},
        {"ABC", "a%C", false, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Like(c.text, c.pattern, c.hasEscape, c.caseInsensitive), c.expected)
            << "'" << c.text << "' LIKE '" << c.pattern << "'";
    }
}

TEST(LikeMatching, CzechLettersUnderTheirCodePage) {
    platform::SetSystemCodePage("windows-1250");
    const Collation& czech = Collation::ForLocale("cs_CZ");
    std::string text = platform::WideToAnsi(u"Žluťoučký kůň");
    std::string pattern = platform::WideToAnsi(u"žluť%KŮŇ");
    EXPECT_TRUE(MatchLikePattern(text.c_str(), pattern.c_str(), false, 0, true, czech));
    EXPECT_FALSE(MatchLikePattern(text.c_str(), pattern.c_str(), false, 0, false, czech));
    EXPECT_TRUE(MatchLikePatternWide(u"Žluťoučký kůň", u"_luť%ů_", false, 0, false, czech));
    EXPECT_FALSE(MatchLikePatternWide(u"kůň", u"kun", false, 0, true, czech));
    platform::SetSystemCodePage("windows-1252");
}

TEST(LikeMatching, SurrogatePairsAndMultiByteCodePages) {
    // Two emoji share their high surrogate; their low ones must still differ.
    EXPECT_FALSE(MatchLikePatternWide(u"\U0001F600", u"\U0001F601", false, 0, true, English()));
    EXPECT_TRUE(MatchLikePatternWide(u"\U0001F600x", u"\U0001F600_", false, 0, false, English()));
    // Different lead bytes of windows-932 are different, whatever follows them.
    platform::SetSystemCodePage("windows-932");
    EXPECT_FALSE(MatchLikePattern("\x82\xA0", "\x83\xA0", false, 0, true, English()));
    EXPECT_TRUE(MatchLikePattern("\x82\xA0", "\x82\xA0", false, 0, true, English()));
    platform::SetSystemCodePage("windows-1252");
}

TEST(LikeMatching, ManyWildcardsOnALongTextStayFast) {
    std::string text(20000, 'a');
    EXPECT_FALSE(Like(text, "%a%a%a%a%a%a%a%a%b"));
    EXPECT_TRUE(Like(text + "b", "%a%a%a%a%a%a%a%a%b"));
    EXPECT_FALSE(Like(text, "%_%_%_%_%_%_%_%_%_%b%"));
}

// The matcher's rules written as the plain recursion (exponential, fine for
// short inputs): the model the linear matcher must agree with everywhere,
// runs of % at the end and escapes at the end included. Case-sensitive ASCII.
bool RecursiveLike(const char* t, const char* p, bool hasEscape, char escape) {
    if (p[0] == '%' && p[1] == 0) return true;
    if (*t == 0) return *p == 0;
    if (*p == '%') {
        for (const char* k = t; *k != 0; ++k) {
            if (RecursiveLike(k, p + 1, hasEscape, escape)) return true;
        }
        return false;
    }
    if (*p == '_') return RecursiveLike(t + 1, p + 1, hasEscape, escape);
    if (*p == 0) return false;
    if (hasEscape && *p == escape && p[1] != 0) ++p;
    return *t == *p && RecursiveLike(t + 1, p + 1, hasEscape, escape);
}

TEST(LikeMatching, AgreesWithTheRecursiveRules) {
    const std::string chars = "ab%_\\";
    const unsigned seed = 99;
    std::mt19937 random(seed);
    for (int i = 0; i < 20000; ++i) {
        std::string text, pattern;
        for (std::size_t n = random() % 8; n > 0; --n) text += "abb\\"[random() % 4];
        for (std::size_t n = random() % 8; n > 0; --n) pattern += chars[random() % chars.size()];
        bool hasEscape = random() % 2 == 0;
        ASSERT_EQ(Like(text, pattern, hasEscape),
                  RecursiveLike(text.c_str(), pattern.c_str(), hasEscape, '\\'))
            << "seed " << seed << ": '" << text << "' LIKE '" << pattern << "'"
            << (hasEscape ? " ESCAPE" : "");
    }
}

// Random ASCII patterns against SQLite's LIKE. The two agree except where the
// engine's rules differ on purpose: a run of %% left at the end of the text and
// an escape at the very end, so patterns hold neither.
TEST(LikeMatching, AgreesWithSqliteOnAscii) {
    test::SqliteOracle sqlite;
    const std::string textChars = "abAB_%x\\";
    const std::string patternChars = "abAB_%x\\";
    const unsigned seed = 7001;
    std::mt19937 random(seed);
    for (int caseSensitive = 0; caseSensitive < 2; ++caseSensitive) {
        sqlite.Execute(caseSensitive ? "PRAGMA case_sensitive_like = ON"
                                     : "PRAGMA case_sensitive_like = OFF");
        for (int i = 0; i < 6000; ++i) {
            std::string text, pattern;
            for (std::size_t n = random() % 7; n > 0; --n)
                text += textChars[random() % textChars.size()];
            for (std::size_t n = random() % 6; n > 0; --n)
                pattern += patternChars[random() % patternChars.size()];
            bool hasEscape = random() % 2 == 0;
            if (pattern.find("%%") != std::string::npos) continue;
            if (hasEscape) {
                // An escape followed by an escape is one literal; skip the odd tail.
                std::size_t run = 0;
                while (run < pattern.size() && pattern[pattern.size() - 1 - run] == '\\') ++run;
                if (run % 2 == 1) continue;
            }
            bool expected = hasEscape ? sqlite.Integer("?1 LIKE ?2 ESCAPE '\\'", {text, pattern})
                                      : sqlite.Integer("?1 LIKE ?2", {text, pattern});
            ASSERT_EQ(Like(text, pattern, hasEscape, !caseSensitive), expected)
                << "seed " << seed << ": '" << text << "' LIKE '" << pattern << "'"
                << (hasEscape ? " ESCAPE '\\'" : "") << (caseSensitive ? " case-sensitive" : "");
        }
    }
}

}  // namespace
}  // namespace orlo::engine
