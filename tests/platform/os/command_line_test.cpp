/*
 * Checks the splitting of one command line string into arguments through a table of lines and
 * expected lists. Quotes and backslashes are the only special characters beside blanks and tabs;
 * shell characters pass through unchanged.
 */
#include "platform/os/command_line.h"

#include <gtest/gtest.h>

namespace orlo::platform {
namespace {

// Cases of the C runtime's documented parsing rules.
TEST(SplitCommandLine, FollowsTheRuntimeQuotingRules) {
    struct Case {
        const char* what;
        const char* line;
        std::vector<std::string> arguments;
    };
    // Before a quote, backslashes count in pairs: three give one backslash and a literal quote,
    // four give two backslashes and a quote that opens or closes. Elsewhere they stay as they are.
    // The first word follows simpler rules, so a backslash before a quote is kept there together
    // with the quote. A blank line gives an empty list, without even a program name.
    const Case cases[] = {
        {"blank line", " \t ", {}},
        {"plain words", "p a b", {"p", "a", "b"}},
        {"runs of blanks and tabs", "  p \t a   b  ", {"p", "a", "b"}},
        {"quoted blanks", R"(p "a b c" d e)", {"p", "a b c", "d", "e"}},
        {"escaped quote and lone backslash", R"(p "ab\"c" "\\" d)", {"p", "ab\"c", "\\", "d"}},
        {"backslashes not before a quote", R"(p a\\\b d"e f"g h)", {"p", R"(a\\\b)", "de fg", "h"}},
        {"odd backslashes before a quote", R"(p a\\\"b c d)", {"p", R"(a\"b)", "c", "d"}},
        {"even backslashes before a quote", R"(p a\\\\"b c" d e)", {"p", R"(a\\b c)", "d", "e"}},
        {"doubled quote inside quotes", R"(p a"b"" c d)", {"p", "ab\" c d"}},
        {"empty argument", R"(p "" x)", {"p", "", "x"}},
        {"quoted program with blanks", R"("/opt/my app/run" -x)", {"/opt/my app/run", "-x"}},
        {"program keeps its backslashes", R"(C:\a\"b c)", {R"(C:\a\"b)", "c"}},
        {"unterminated quote runs to the end", R"(p "a b)", {"p", "a b"}},
        {"no shell characters", "p $HOME;rm *|x", {"p", "$HOME;rm", "*|x"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitCommandLine(c.line), c.arguments) << c.what;
    }
}

}  // namespace
}  // namespace orlo::platform
