#include "engine/foundation/text/ascii_collation_ranks.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "engine/foundation/text/collation.h"
#include "platform/os/code_page.h"
#include "tests/support/locale_scope.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

struct CollatorCloser {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};
using CollatorHolder = std::unique_ptr<UCollator, CollatorCloser>;

// A collator set up as the engine sets up its own: punctuation non-ignorable, and the
// tertiary level for case-sensitive comparisons, the secondary one for the others.
CollatorHolder OpenCollator(const char* locale, UCollationStrength strength) {
    UErrorCode status = U_ZERO_ERROR;
    CollatorHolder collator(ucol_open(locale, &status));
    ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    ucol_setAttribute(collator.get(), UCOL_STRENGTH, strength, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << locale;
    return collator;
}

int Sign(UCollationResult result) {
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

// Pairs of texts: from the whole ASCII range (controls, which are ignorable, among them) and
// from a few letters that make contractions (Czech "ch", Croatian "lj"), case pairs and
// punctuation; with `beyondAscii` also from Czech letters, which keep a text from the ranks.
// Half the second texts are the first with one character changed, added, dropped or its case
// turned, so that common starts, ties and near-ties are frequent.
class TextPairs {
  public:
    TextPairs(std::uint32_t seed, bool beyondAscii) : random_(seed), beyondAscii_(beyondAscii) {
        for (char16_t c = 0; c < 0x80; ++c) everything_ += c;
    }

    void Next(std::u16string& a, std::u16string& b) {
        const std::u16string& alphabet = random_() % 3 == 0                   ? everything_
                                         : beyondAscii_ && random_() % 2 == 0 ? czech_
                                                                              : contracting_;
        a = Text(alphabet);
        if (random_() % 2 == 0) {
            b = Text(alphabet);
            return;
        }
        b = a;
        const std::size_t at = b.empty() ? 0 : random_() % b.size();
        switch (random_() % 4) {
            case 0:
                if (!b.empty()) b[at] = Pick(alphabet);
                break;
            case 1:
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), Pick(alphabet));
                break;
            case 2:
                if (!b.empty()) b.erase(at, 1);
                break;
            default:
                if (!b.empty() && b[at] < 0x80) b[at] = static_cast<char16_t>(b[at] ^ 0x20);
                break;
        }
    }

  private:
    char16_t Pick(const std::u16string& alphabet) { return alphabet[random_() % alphabet.size()]; }
    std::u16string Text(const std::u16string& alphabet) {
        std::u16string text;
        // Some longer than the eight bytes compared at a time.
        const std::size_t longest = random_() % 4 == 0 ? 24 : 8;
        for (std::size_t n = random_() % (longest + 1); n > 0; --n) text += Pick(alphabet);
        return text;
    }

    std::mt19937 random_;
    const bool beyondAscii_;
    std::u16string everything_;
    const std::u16string contracting_ = u"aAcChHlLjJzZ -'.09\x01";
    const std::u16string czech_ = u"cCčČhHřŘzZž -";
};

std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// The first answer of the ranks for two ASCII texts that is not the collator's, or an empty
// text where there is none: at both strengths, from the first difference and not, in single
// bytes and in UTF-16, and with the texts turned round.
std::string MismatchWithTheCollator(const AsciiCollationRanks& ranks, const UCollator* tertiary,
                                    const UCollator* secondary, const std::string& a,
                                    const std::string& b) {
    const std::u16string wideA(a.begin(), a.end()), wideB(b.begin(), b.end());
    const auto lengthA = static_cast<std::int32_t>(a.size());
    const auto lengthB = static_cast<std::int32_t>(b.size());
    for (const auto& [levels, collator] : {std::pair{3, tertiary}, std::pair{2, secondary}}) {
        const int expected =
            Sign(ucol_strcoll(collator, wideA.data(), lengthA, wideB.data(), lengthB));
        for (bool firstDifference : {true, false}) {
            test::ScopedSwitch path(AsciiCollationRanks::FirstDifferenceAllowed, firstDifference);
            const int answers[] = {
                ranks.Compare(a.data(), lengthA, b.data(), lengthB, levels),
                ranks.Compare(wideA.data(), lengthA, wideB.data(), lengthB, levels),
                -ranks.Compare(b.data(), lengthB, a.data(), lengthA, levels)};
            for (int answer : answers) {
                if (answer != expected) {
                    return '"' + a + "\" / \"" + b + "\" at " + std::to_string(levels) +
                           " levels, " + (firstDifference ? "from" : "not from") +
                           " the first difference: " + std::to_string(answer) + " for " +
                           std::to_string(expected);
                }
            }
        }
    }
    return "";
}

TEST(AsciiCollationRanks, AnswerAsTheCollatorAtBothStrengths) {
    // Whether the locale's ASCII order is served by ranks: yes with contractions of two letters
    // (Czech, Croatian), scripts reordered (Russian, Japanese) and upper case first; not with a
    // contraction of three letters (Hungarian), one that expands (Danish) nor a backwards
    // secondary level (Canadian French).
    struct Case {
        const char* locale;
        bool usable;
    };
    const Case cases[] = {
        {"en_US", true},  {"cs_CZ", true},  {"sk_SK", true}, {"hr_HR", true},
        {"de_DE", true},  {"ru_RU", true},  {"ja_JP", true}, {"en_US@colCaseFirst=upper", true},
        {"hu_HU", false}, {"da_DK", false}, {"fr_CA", false}};
    const std::uint32_t seed = 20261215;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        CollatorHolder tertiary = OpenCollator(c.locale, UCOL_TERTIARY);
        CollatorHolder secondary = OpenCollator(c.locale, UCOL_SECONDARY);
        const AsciiCollationRanks ranks(tertiary.get());
        ASSERT_EQ(ranks.Usable(), c.usable);
        if (!ranks.Usable()) continue;
        TextPairs pairs(seed, false);
        std::u16string wideA, wideB;
        for (int i = 0; i < 4000; ++i) {
            pairs.Next(wideA, wideB);
            ASSERT_EQ(MismatchWithTheCollator(ranks, tertiary.get(), secondary.get(), Narrow(wideA),
                                              Narrow(wideB)),
                      "");
        }
    }
}

TEST(AsciiCollationRanks, FirstDifferencesThatDoNotDecideAloneAnswerAsTheCollator) {
    // Pairs whose first differing characters are not the units to compare, or whose ranks
    // there do not give the answer.
    struct Case {
        const char* locale;
        const char* a;
        const char* b;
        const char* shows;
    };
    const Case cases[] = {
        {"cs_CZ", "cha", "cza", "the difference lands inside a contraction: ch after c"},
        {"cs_CZ", "c", "ch", "one text ends inside the other's contraction"},
        {"cs_CZ", "acch", "accz", "a contraction after a run of its first letter"},
        {"cs_CZ", "Cha", "CZa", "a contraction in upper case"},
        {"cs_CZ", "hz", "cha", "a contraction's primary rank beyond its first letter's"},
        {"en_US", "cha", "cza", "no contraction where Czech has one"},
        {"en_US", "a\x01z", "ab", "an ignorable character at the difference"},
        {"en_US", "ab", "a\x01c", "an ignorable character in the second text"},
        {"en_US", "aB", "ab", "a difference in case only"},
        {"en_US", "ab-", "ab", "one text ends at the difference"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.locale << " \"" << c.a << "\" / \"" << c.b << "\": " << c.shows);
        CollatorHolder tertiary = OpenCollator(c.locale, UCOL_TERTIARY);
        CollatorHolder secondary = OpenCollator(c.locale, UCOL_SECONDARY);
        const AsciiCollationRanks ranks(tertiary.get());
        ASSERT_TRUE(ranks.Usable());
        EXPECT_EQ(MismatchWithTheCollator(ranks, tertiary.get(), secondary.get(), c.a, c.b), "");
    }
}

TEST(AsciiCollationRanks, CollationsAnswerAsThroughIcuInBothCodePages) {
    // The collation's single-byte and UTF-16 comparisons, ranks allowed against not, in the
    // two code pages the tests use, for a locale with contractions and one without.
    const std::uint32_t seed = 20261216;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    for (const char* codePage : {"windows-1250", "windows-1252"}) {
        const test::LocaleScope scope("en_US", codePage);
        for (const char* locale : {"cs_CZ", "en_US"}) {
            SCOPED_TRACE(::testing::Message() << codePage << ' ' << locale);
            const Collation& collation = Collation::ForLocale(locale);
            TextPairs pairs(seed, true);
            std::u16string wideA, wideB;
            for (int i = 0; i < 3000; ++i) {
                pairs.Next(wideA, wideB);
                const std::string a = platform::WideToAnsi(wideA), b = platform::WideToAnsi(wideB);
                const bool caseInsensitive = i % 2 == 0;
                auto compare = [&] {
                    return std::pair{
                        collation.CompareAnsi(a.data(), static_cast<std::int32_t>(a.size()),
                                              b.data(), static_cast<std::int32_t>(b.size()),
                                              caseInsensitive),
                        collation.CompareWide(wideA.data(), static_cast<std::int32_t>(wideA.size()),
                                              wideB.data(), static_cast<std::int32_t>(wideB.size()),
                                              caseInsensitive)};
                };
                const auto ranked = compare();
                test::ScopedSwitch throughIcu(Collation::AsciiRanksAllowed, false);
                ASSERT_EQ(ranked, compare()) << '"' << a << "\" / \"" << b << '"';
            }
        }
    }
}

}  // namespace
}  // namespace orlo::engine
