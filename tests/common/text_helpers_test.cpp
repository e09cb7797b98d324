#include "common/text_helpers.h"

#include <gtest/gtest.h>

#include <random>

namespace orlo::common {
namespace {

TEST(CollapseBlanks, MakesEachRunOfBlanksAndControlsOneBlank) {
    const struct {
        std::string text;
        std::string collapsed;
    } cases[] = {
        {"  a \t\r\n b  ", "a b"},
        {"   ", ""},
        {"", ""},
        {"a", "a"},
        {"\x01\x1F"
         "a\x7F"
         "b",
         "a\x7F"
         "b"},  // 127 is no control character here
        {std::string("a\0b", 3), "a b"},
        {"x \xE8  y", "x \xE8 y"},
        {"a  ", "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(CollapseBlanks(c.text), c.collapsed) << c.text;
}

TEST(SplitFirstWord, SplitsAtTheFirstBlank) {
    const struct {
        const char* line;
        const char* command;
        const char* argument;
    } cases[] = {
        {"LOGIN 12", "LOGIN", "12"},
        {"ECHO", "ECHO", ""},
        {"ECHO ", "ECHO", ""},
        {" LOGIN 12 ", "", "LOGIN 12"},
        {"\tECHO", "\tECHO", ""},  // no blank: the line untrimmed
        {"MESSAGE  two  words\r\n", "MESSAGE", "two  words"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        std::string command = "stale", argument = "stale";
        SplitFirstWord(c.line, command, argument);
        EXPECT_EQ(command, c.command) << '"' << c.line << '"';
        EXPECT_EQ(argument, c.argument) << '"' << c.line << '"';
    }
}

TEST(TakeToSeparator, TakesTrimmedFieldsAndEndsWithoutSeparator) {
    const struct {
        const char* text;
        const char* separator;
        const char* part;
        const char* rest;
    } cases[] = {
        {"a;b", ";", "a", "b"},       {"ab", ";", "", ""},
        {" a ; b ", ";", "a", " b "}, {"key=value=x", "=", "key", "value=x"},
        {"a\r\nb", "\r\n", "a", "b"}, {";", ";", "", ""},
        {"abc", "", "", ""},  // an empty separator is never found
    };
    for (const auto& c : cases) {
        std::string text = c.text, part = "stale";
        TakeToSeparator(text, c.separator, part);
        EXPECT_EQ(part, c.part) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }
}

TEST(AppendText, AppendsWithAndWithoutLineEnd) {
    std::string target = "a";
    AppendText("b", target);
    AppendLine("c", target);
    AppendLine("", target);
    EXPECT_EQ(target, "abc\r\n\r\n");
}

// Random protocol lines: the splitters keep their promises and loops end.
TEST(TextHelpers, RandomProtocolLinesKeepTheRules) {
    const unsigned seed = 2024;
    std::mt19937 random(seed);
    const std::string alphabet = std::string("AZaz09 ;=\t\r\n\x01\xE8\xFF", 16) + '\0';
    for (int round = 0; round < 3000; ++round) {
        std::string line(random() % 30, ' ');
        for (char& c : line) c = alphabet[random() % alphabet.size()];
        SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));

        const std::string collapsed = CollapseBlanks(line);
        ASSERT_EQ(collapsed.find("  "), std::string::npos);
        ASSERT_TRUE(collapsed.empty() || (collapsed.front() != ' ' && collapsed.back() != ' '));
        for (char c : collapsed) ASSERT_TRUE(c == ' ' || static_cast<unsigned char>(c) > 32);

        std::string command, argument;
        SplitFirstWord(line, command, argument);
        ASSERT_LE(command.size() + argument.size(), line.size());

        std::string rest = line, part;
        int fields = 0;
        while (!rest.empty()) {
            TakeToSeparator(rest, ";", part);
            ASSERT_LE(++fields, 31);
        }
    }
}

}  // namespace
}  // namespace orlo::common
