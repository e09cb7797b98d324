/*
 * Checks FindReservedWord against the kReservedWords table, and a few entries of kPageTypeNames. A
 * lookup returns the word's position in the table, or -1 when the text is not exactly one of the
 * words. Because that position is the result, the tests pin both individual indexes and the order
 * of the table.
 */
#include "engine/foundation/text/reserved_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "engine/foundation/search/page_type_names.h"

namespace orlo::engine {
namespace {

std::string Lower(std::string_view word) {
    std::string s(word);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a signed char can hold.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST(ReservedWords, EveryWordFindsItsOwnIndexInAnyCase) {
    for (std::int32_t i = 0; i < kReservedWordCount; ++i) {
        const std::string_view word = kReservedWords[i];
        ASSERT_EQ(FindReservedWord(word), i) << word;
        const std::string lower = Lower(word);
        ASSERT_EQ(FindReservedWord(lower), i) << lower;
        std::string mixed = lower;
        // Restores only the first letter, which gives forms such as Select.
        mixed[0] = word[0];
        ASSERT_EQ(FindReservedWord(mixed), i) << mixed;
    }
}

TEST(ReservedWords, FixedIndexesAndNonWords) {
    struct Case {
        std::string_view text;
        std::int32_t index;
    };
    // The rows with -1 are near misses: an added space, one letter too many or too few, a missing
    // hyphen. The last row carries an explicit length of 4, so its zero byte counts as part of the
    // text.
    const Case cases[] = {
        {"SELECT", 179},
        {"END-EXEC", 74},
        {"RNDUP", 291},
        {"ABSOLUTE", 0},
        {"INT", 109},
        {"int", 109},
        {"INTEGER", 110},
        {"FLOAT", 86},
        {"CHAR_LENGTH", 28},
        {"CHARACTER_LENGTH", 29},
        {"PASSWORD", 230},
        {"BLOBCOMPRESSIONALGORITHM", 233},
        {"SELECT ", -1},
        {" SELECT", -1},
        {"SELECTX", -1},
        {"SELEC", -1},
        {"", -1},
        {"ENDEXEC", -1},
        {"BLOBCOMPRESSIONALGORITHMS", -1},
        {"\xC4\xB1nt", -1},  // dotless i: only ASCII letters are upper-cased
        {"\xC4\xB0NT", -1},  // dotted capital I
        {std::string_view("INT\0", 4), -1},
    };
    for (const Case& c : cases) EXPECT_EQ(FindReservedWord(c.text), c.index) << c.text;
}

TEST(ReservedWords, TableKeepsItsDocumentedOrder) {
    // The standard SQL words are in byte order but for CHAR_LENGTH, which stands before
    // CHARACTER_LENGTH; the engine's own words follow unsorted.
    for (std::int32_t i = 1; i < 230; ++i) {
        if (i == 29) continue;
        // The strict comparison also rules out equal neighbours.
        EXPECT_LT(kReservedWords[i - 1], kReservedWords[i]) << i;
    }
    EXPECT_EQ(kReservedWords[229], "ZONE");
    for (std::string_view word : kReservedWords) {
        EXPECT_TRUE(std::all_of(word.begin(), word.end(), [](char c) {
            return !std::islower(static_cast<unsigned char>(c));
        })) << word;
    }
}

TEST(PageTypeNames, CodesZeroToTwelve) {
    EXPECT_EQ(kPageTypeNames[0], "Unknown Page");
    EXPECT_EQ(kPageTypeNames[4], "FileSystemDirectory Page");
    EXPECT_EQ(kPageTypeNames[12], "TableIndex Page");
}

}  // namespace
}  // namespace orlo::engine
