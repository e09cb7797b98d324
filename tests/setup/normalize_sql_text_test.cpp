/*
 * Checks NormalizeSqlText against a table of texts: blanks, control bytes and apostrophes separate
 * words, a run of them becomes one blank, and runs at either end vanish.
 */
#include "setup/normalize_sql_text.h"

#include <gtest/gtest.h>

namespace orlo::setup {
namespace {

TEST(NormalizeSqlText, SeparatorRunsBecomeOneBlank) {
    struct Case {
        const char* what;
        std::string text;
        std::string normal;
    };
    // Explicit lengths keep the NUL inside the text. The control-byte literal is split after \x1f
    // because B would otherwise be read as another hex digit.
    const Case cases[] = {
        {"empty", "", ""},
        {"only separators", " \r\n\t''", ""},
        {"leading and trailing runs", "\r\n  CREATE TABLE T  \r\n", "CREATE TABLE T"},
        {"line break and indentation", "A (\r\n  B INTEGER,\r\n  C)", "A ( B INTEGER, C)"},
        {"quoted name", "CREATE TABLE 'ORDER' (X)", "CREATE TABLE ORDER (X)"},
        {"apostrophe inside a word splits it", "O'Brien", "O Brien"},
        {"control bytes",
         std::string("A\x01\x1f"
                     "B\x7f",
                     5),
         "A B\x7f"},
        {"bytes above 0x7f are kept", "\xe9t\xe9", "\xe9t\xe9"},
        {"bang is no separator", "!A !", "!A !"},
        {"NUL separates", std::string("A\0B", 3), "A B"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NormalizeSqlText(c.text), c.normal) << c.what;
    }
}

}  // namespace
}  // namespace orlo::setup
