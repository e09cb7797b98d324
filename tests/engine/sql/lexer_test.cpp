// The lexer against tables of texts and the tokens (kind, reserved word, text, line,
// column) or the error (code, message) they must give, plus statement splitting and the
// read position the parsers move.
#include "engine/sql/parsing/lexer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/engine_error.h"

namespace orlo::engine {
namespace {

// One past the last reserved word number, so no real keyword carries it. The tables expect it on
// names, numbers and symbols, and also on the backquoted `Order`, which has the reserved word kind
// but no number.
constexpr std::int16_t kNoWord = kReservedWordCount;

// Positions count from 1 and mark the first byte as written, opening quote or colon included,
// while the text is what remains once those are taken off and doubled characters are made one. In
// the first case 'x''y' stands at column 13 with the text x'y, and :P1 at column 36, where the
// colon is, with the text P1.
struct ExpectedToken {
    TTokenType kind;
    std::int16_t word;
    std::string text;
    std::int32_t line;
    std::int32_t column;
};

// Must build exactly the same string as the overload for ExpectedToken below, since the tests
// compare the strings. A field added to one has to be added to the other. The parameter value of a
// token is left out, so these tests say nothing about binding.
std::string Describe(const TToken& t) {
    return std::to_string(t.TokenType) + "/" + std::to_string(t.ReservedWord) + "/'" + t.Text +
           "'@" + std::to_string(t.LineNum) + ":" + std::to_string(t.ColumnNum);
}

std::string Describe(const ExpectedToken& t) {
    return std::to_string(t.kind) + "/" + std::to_string(t.word) + "/'" + t.text + "'@" +
           std::to_string(t.line) + ":" + std::to_string(t.column);
}

// Every token of every statement, in order.
std::vector<std::string> AllTokens(const TZEMLexer& lexer) {
    // The result is one flat list: it does not show where a statement ends, which the splitting
    // test checks by counts. Reading through Command leaves the read position alone, so a const
    // lexer will do.
    std::vector<std::string> out;
    for (std::int32_t c = 0; c < lexer.CommandCount(); ++c) {
        for (const TToken& t : lexer.Command(c).Tokens) out.push_back(Describe(t));
    }
    return out;
}

struct TokenCase {
    const char* shows;
    std::string text;
    std::vector<ExpectedToken> tokens;
};

// Compares whole lists of described tokens, so a token too many, one missing or one out of order
// fails like a wrong field.
TEST(LexerTest, TextsGiveTheirTokens) {
    const TokenCase cases[] = {
        {"a statement with names, a quoted text, keywords, an operator and a parameter",
         "select A.B, 'x''y' from T where C>=:P1;",
         {{tktReservedWord, 179, "select", 1, 1},
          {tktString, kNoWord, "A", 1, 8},
          {tktDot, kNoWord, ".", 1, 9},
          {tktString, kNoWord, "B", 1, 10},
          {tktComma, kNoWord, ",", 1, 11},
          {tktQuotedString, kNoWord, "x'y", 1, 13},
          {tktReservedWord, 90, "from", 1, 20},
          {tktString, kNoWord, "T", 1, 25},
          {tktReservedWord, 224, "where", 1, 27},
          {tktString, kNoWord, "C", 1, 33},
          {tktString, kNoWord, ">=", 1, 34},
          {tktParameter, kNoWord, "P1", 1, 36}}},
        {"an exponent with a sign stays in the number",
         "1.5e-3 1E+5 1e5 2.5E-3",
         {{tktFloat, kNoWord, "1.5e-3", 1, 1},
          {tktFloat, kNoWord, "1E+5", 1, 8},
          {tktFloat, kNoWord, "1e5", 1, 13},
          {tktFloat, kNoWord, "2.5E-3", 1, 17}}},
        {"a minus after a digit is an operator",
         "1-2",
         {{tktInt, kNoWord, "1", 1, 1},
          {tktString, kNoWord, "-", 1, 2},
          {tktInt, kNoWord, "2", 1, 3}}},
        {"a leading dot makes a number", ".5", {{tktFloat, kNoWord, ".5", 1, 1}}},
        {"a dot between names",
         "a.b",
         {{tktString, kNoWord, "a", 1, 1},
          {tktDot, kNoWord, ".", 1, 2},
          {tktString, kNoWord, "b", 1, 3}}},
        {"two-character operators",
         "x<>y x<=y x||y",
         {{tktString, kNoWord, "x", 1, 1},
          {tktString, kNoWord, "<>", 1, 2},
          {tktString, kNoWord, "y", 1, 4},
          {tktString, kNoWord, "x", 1, 6},
          {tktString, kNoWord, "<=", 1, 7},
          {tktString, kNoWord, "y", 1, 9},
          {tktString, kNoWord, "x", 1, 11},
          {tktString, kNoWord, "||", 1, 12},
          {tktString, kNoWord, "y", 1, 14}}},
        {"! is part of a name",
         "x!=y",
         {{tktString, kNoWord, "x!", 1, 1},
          {tktString, kNoWord, "=", 1, 3},
          {tktString, kNoWord, "y", 1, 4}}},
        {"single-character operators end at once",
         "a+-b*/c",
         {{tktString, kNoWord, "a", 1, 1},
          {tktString, kNoWord, "+", 1, 2},
          {tktString, kNoWord, "-", 1, 3},
          {tktString, kNoWord, "b", 1, 4},
          {tktString, kNoWord, "*", 1, 5},
          {tktString, kNoWord, "/", 1, 6},
          {tktString, kNoWord, "c", 1, 7}}},
        {"a bracketed keyword is a name; a backquoted one a reserved word of no number",
         "[Order] `Order`",
         {{tktBracketedString, kNoWord, "Order", 1, 1}, {tktReservedWord, kNoWord, "Order", 1, 9}}},
        {"digits and underscores inside names",
         "abc123 a_b",
         {{tktString, kNoWord, "abc123", 1, 1}, {tktString, kNoWord, "a_b", 1, 8}}},
        {"parentheses and commas",
         "f(1,2)",
         {{tktString, kNoWord, "f", 1, 1},
          {tktLeftParenthesis, kNoWord, "(", 1, 2},
          {tktInt, kNoWord, "1", 1, 3},
          {tktComma, kNoWord, ",", 1, 4},
          {tktInt, kNoWord, "2", 1, 5},
          {tktRightParenthesis, kNoWord, ")", 1, 6}}},
        {"LF starts a line, CR keeps the column, a tab is one column",
         "a\n  b\r\n\tc",
         {{tktString, kNoWord, "a", 1, 1},
          {tktString, kNoWord, "b", 2, 3},
          {tktString, kNoWord, "c", 3, 2}}},
        {"comments count their lines and columns",
         "a -- note\nb /* x\ny */ c",
         {{tktString, kNoWord, "a", 1, 1},
          {tktString, kNoWord, "b", 2, 1},
          {tktString, kNoWord, "c", 3, 6}}},
        {"a comment right after a name or number separates it from what follows",
         "SELECT a--note\nFROM t WHERE 1/**/2",
         {{tktReservedWord, 179, "SELECT", 1, 1},
          {tktString, kNoWord, "a", 1, 8},
          {tktReservedWord, 90, "FROM", 2, 1},
          {tktString, kNoWord, "t", 2, 6},
          {tktReservedWord, 224, "WHERE", 2, 8},
          {tktInt, kNoWord, "1", 2, 14},
          {tktInt, kNoWord, "2", 2, 19}}},
        {"a line break inside quotes counts a line",
         "'a\nb' c",
         {{tktQuotedString, kNoWord, "a\nb", 1, 1}, {tktString, kNoWord, "c", 2, 4}}},
        {"a semicolon inside quotes, brackets or backquotes ends nothing",
         "'a;b' \"c;d\" [e;f] `g;h`",
         {{tktQuotedString, kNoWord, "a;b", 1, 1},
          {tktQuotedString, kNoWord, "c;d", 1, 7},
          {tktBracketedString, kNoWord, "e;f", 1, 13},
          {tktString, kNoWord, "g;h", 1, 19}}},
        {"doubled closing characters stand for one",
         "'it''s' \"say \"\"hi\"\"\" [a]]b] `c``d`",
         {{tktQuotedString, kNoWord, "it's", 1, 1},
          {tktQuotedString, kNoWord, "say \"hi\"", 1, 9},
          {tktBracketedString, kNoWord, "a]b", 1, 22},
          {tktString, kNoWord, "c`d", 1, 29}}},
        {"a backslash in backquotes is dropped and the next byte taken as it is",
         "`a\\\\b` `c\\d` `e\\` f",
         {{tktString, kNoWord, "a\\b", 1, 1},
          {tktString, kNoWord, "cd", 1, 8},
          {tktString, kNoWord, "e", 1, 14},
          {tktString, kNoWord, "f", 1, 19}}},
        {"a quote inside a name belongs to it",
         "N'x' 12.5.3",
         {{tktString, kNoWord, "N'x'", 1, 1}, {tktFloat, kNoWord, "12.5.3", 1, 6}}},
        {"a dot followed by a name after a digit-free token",
         "t.*",
         {{tktString, kNoWord, "t", 1, 1},
          {tktDot, kNoWord, ".", 1, 2},
          {tktString, kNoWord, "*", 1, 3}}},
    };
    TZEMSQLParams params;
    // A name without a value is enough here, but the name has to be there: a parameter that is not
    // found in the list raises error 30358 in the constructor. Only the first case uses it; the
    // other texts hold no parameter.
    params.Add().Name = "P1";
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.shows);
        const TZEMLexer lexer(c.text, &params);
        std::vector<std::string> expected;
        for (const ExpectedToken& t : c.tokens) expected.push_back(Describe(t));
        EXPECT_EQ(AllTokens(lexer), expected);
    }
}

// Each expected list has one token count per statement kept, so a dropped statement is a missing
// element and not a 0. In "SELECT 1;; ; -- done" only the first semicolon ends a statement with
// tokens, which gives {2}; a text of nothing but comments gives an empty list.
TEST(LexerTest, StatementsSplitAtSemicolonsAndEmptyOnesAreDropped) {
    const struct {
        const char* shows;
        const char* text;
        std::vector<std::int32_t> tokensPerStatement;
    } cases[] = {
        {"one SELECT then ;; a lone ; and a line comment", "SELECT 1;; ; -- done", {2}},
        {"comments only", "/* only */ -- comments\n  ", {}},
        {"an unclosed block comment runs to the end without error", "a /* b; c", {1}},
        {"two statements", "a;b c", {1, 2}},
        {"the last statement needs no semicolon", "a;\nb", {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        // No parameter list is needed, as none of these texts holds a parameter.
        const TZEMLexer lexer(c.text, nullptr);
        std::vector<std::int32_t> counts;
        for (std::int32_t i = 0; i < lexer.CommandCount(); ++i) {
            counts.push_back(lexer.Command(i).TokenCount());
        }
        EXPECT_EQ(counts, c.tokensPerStatement);
    }
}

// The constructor lexes the whole text and raises at once, so an error in the second statement
// also keeps the first from being read: "a;\nb (" fails although "a" is complete.
TEST(LexerTest, LexicalErrorsGiveTheirCodeAndPosition) {
    const struct {
        const char* shows;
        const char* text;
        std::int32_t code;
        const char* message;
    } cases[] = {
        {"an unclosed parenthesis reports the last (", "select (a, (b)\n, (c", 30059,
         "Missing symbol ')' at line 2, column 3"},
        {"a surplus ) reports the last )", "select a)) (", 30060,
         "Unexpected symbol ')' found at line 1, column 10"},
        {"an open quote reports its opening", "select a,\n  'abc", 30061,
         "Unterminated string at line 2, column 3"},
        {"an open quote swallows later semicolons", "x = \"a; b; c", 30061,
         "Unterminated string at line 1, column 5"},
        {"an open bracket", "select [a", 30061, "Unterminated string at line 1, column 8"},
        {"an open backquote after a doubled closing", "`a\\``", 30061,
         "Unterminated string at line 1, column 1"},
        {"a parenthesis error wins over an open quote", "(a 'x", 30059,
         "Missing symbol ')' at line 1, column 1"},
        {"the error of a later statement", "a;\nb (", 30059,
         "Missing symbol ')' at line 2, column 3"},
        {"a letter in a number: the letter and its position", "x = 12abc", 30062,
         "Invalid numeric symbol 'a' at line 1, column 7"},
        {"an underscore in a number", "1_000", 30062,
         "Invalid numeric symbol '_' at line 1, column 2"},
        {"a named parameter without a list", "x = :P", 30358, "Value for parameter 'P' not found"},
        {"a positional parameter without a list", "x = ?", 30358,
         "Value for parameter 'Param1' not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        // Constructing the lexer is all the lambda does, so the error has to come from there and
        // not from a later read.
        const EZEMException e = test::RaisedEngineError([&] { TZEMLexer lexer(c.text, nullptr); });
        EXPECT_EQ(e.NativeError(), c.code);
        // The engine adds its own ending after the message, so only the start is compared; the
        // code is checked on its own above.
        EXPECT_THAT(e.what(), testing::StartsWith(std::string(c.message) + " - Native error: "));
    }
}

// The steps depend on each other, as one lexer and one token variable are carried through the
// whole walk. Positions count from 0 within the current statement, which holds two tokens at first
// and then one.
TEST(LexerTest, ReadPositionWalksTheCurrentStatement) {
    TZEMLexer lexer("a b; c", nullptr);
    TToken token;
    EXPECT_FALSE(lexer.GetCurrentToken(token)) << "no statement before the first NextCommand";
    ASSERT_TRUE(lexer.NextCommand());
    // NextCommand already stands on the first token, so a parser reads the current token first;
    // calling GetNextToken here would skip "a".
    ASSERT_TRUE(lexer.GetCurrentToken(token));
    EXPECT_EQ(token.Text, "a");
    ASSERT_TRUE(lexer.GetNextToken(token));
    EXPECT_EQ(token.Text, "b");
    EXPECT_EQ(lexer.GetPosition(), 1);
    // Looking past the last token fails and clears kind and text, but the column is still 3, that
    // of "b", which leaves a place to report for an error at the end of a statement.
    EXPECT_FALSE(lexer.LookAheadToken(token));
    EXPECT_EQ(token.TokenType, tktNone);
    EXPECT_EQ(token.Text, "");
    EXPECT_EQ(token.ColumnNum, 3) << "line and column stay those of the last token";
    EXPECT_FALSE(lexer.GetNextToken(token));
    EXPECT_FALSE(lexer.GetNextToken(token)) << "reading on after the end keeps failing";
    // The failed reads have moved the position off "b", so there is no current token until the
    // position is set again.
    EXPECT_FALSE(lexer.GetCurrentToken(token));
    EXPECT_TRUE(lexer.SetPositionAndGetToken(0, token));
    EXPECT_EQ(token.Text, "a");
    // With two tokens the valid positions are 0 and 1, so 2 is refused.
    EXPECT_FALSE(lexer.SetPosition(2));
    // Moving to the next statement works from any position in the current one and starts at its
    // first token.
    ASSERT_TRUE(lexer.NextCommand());
    ASSERT_TRUE(lexer.GetCurrentToken(token));
    EXPECT_EQ(token.Text, "c");
    EXPECT_FALSE(lexer.NextCommand());
    EXPECT_FALSE(lexer.NextCommand());
    // Once the statements have run out there is no current one, so "c" can no longer be read this
    // way.
    EXPECT_FALSE(lexer.GetCurrentToken(token));
}

TEST(LexerTest, StatementBuiltByProgramIsReadLikeATokenisedOne) {
    // An empty text gives no statement at all, so AddCommand has to come before the first
    // AddToken.
    TZEMLexer lexer("", nullptr);
    EXPECT_EQ(lexer.CommandCount(), 0);
    TToken select;
    select.TokenType = tktReservedWord;
    select.ReservedWord = 179;
    select.Text = "SELECT";
    lexer.AddCommand();
    lexer.AddToken(select);
    TToken star;
    star.TokenType = tktString;
    star.Text = "*";
    lexer.AddToken(star);
    EXPECT_EQ(lexer.CommandCount(), 1);
    // AddCommand makes the new statement the current one, without a call of NextCommand.
    EXPECT_EQ(lexer.CurrentCommand(), 0);
    EXPECT_EQ(lexer.GetPosition(), 1) << "the position stands on the token added last";
    TToken token;
    // The position has to go back to 0 first, because adding left it on the star.
    ASSERT_TRUE(lexer.SetPositionAndGetToken(0, token));
    EXPECT_TRUE(IsReservedWord(token, 179));
    // The count passed as a number asks for any reserved word: SELECT, number 179, matches it,
    // while the star below does not, being of another kind.
    EXPECT_TRUE(IsReservedWord(token, kReservedWordCount));
    EXPECT_FALSE(IsReservedWord(token, 90));
    ASSERT_TRUE(lexer.GetNextToken(token));
    EXPECT_FALSE(IsReservedWord(token, kReservedWordCount));
}

// Random texts over the bytes that matter to the lexer: each one lexes or raises the
// engine exception, and the tokens of a statement come in text order.
TEST(LexerTest, RandomTextsLexOrRaiseAndKeepTokensInOrder) {
    // A fixed seed, with the generator's raw output reduced by %, gives the same texts on every
    // platform, so the round named in a failure can be run again.
    constexpr std::uint32_t kSeed = 20261212;
    std::mt19937 random(kSeed);
    // The byte \xE9 stands last because a hex escape would take in any hex digit written after it.
    const std::string alphabet = "ab Ee019.;:?'\"[]`\\()<>=|+-*/,\n\r\t!_\xE9";
    TZEMSQLParams params;
    // Eight entries serve up to eight "?" in a text, and the shared name serves :a. A text with
    // more "?" or with another name raises the missing value error, which counts as a valid
    // outcome here.
    for (int i = 0; i < 8; ++i) params.Add().Name = "a";
    for (int round = 0; round < 3000; ++round) {
        std::string text(random() % 40, ' ');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        SCOPED_TRACE("seed " + std::to_string(kSeed) + ", round " + std::to_string(round));
        // Only the engine's exception is accepted; any other one leaves the test body and fails
        // the test.
        try {
            const TZEMLexer lexer(text, &params);
            for (std::int32_t c = 0; c < lexer.CommandCount(); ++c) {
                const auto& tokens = lexer.Command(c).Tokens;
                // Empty statements are dropped while lexing, so each one that is kept has a token.
                ASSERT_FALSE(tokens.empty());
                for (std::size_t t = 1; t < tokens.size(); ++t) {
                    const auto before = std::pair(tokens[t - 1].LineNum, tokens[t - 1].ColumnNum);
                    // Pairs compare by line and then by column, so (1, 9) comes before (2, 1). The
                    // comparison is strict: two tokens at the same place fail as well.
                    ASSERT_LT(before, std::pair(tokens[t].LineNum, tokens[t].ColumnNum));
                }
            }
        } catch (const EZEMException&) {
        }
    }
}

}  // namespace
}  // namespace orlo::engine
