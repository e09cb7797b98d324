// The shared parse errors of INSERT, UPDATE and DELETE.
#include "engine/sql/statements/sql_dml_parsing.h"

#include <string>
#include <vector>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/parsing/lexer.h"
#include "engine/sql/statements/sql_command.h"

namespace orlo::engine {

// Callers come here once the lexer has run out of tokens, so the position is taken from the
// statement's last token. A statement with no tokens reports the position of a default TToken.
void RaiseEndOfStatement(const TZEMLexer& lexer, std::int32_t code, std::string_view message) {
    TToken last;
    const TSQLCommand& command = lexer.Command(lexer.CurrentCommand());
    if (!command.Tokens.empty()) last = command.Tokens.back();
    RaiseAtPosition(code, message.empty() ? kUnexpectedEndMessage : message, last);
}

void RaiseAtPosition(std::int32_t code, std::string_view message, const TToken& token) {
    throw EZEMException::CreateFmt(code, message, token.LineNum, token.ColumnNum);
}

// Returns normally only when no token is left at the read position, meaning the parse used up the
// whole statement.
void RaiseLeftover(const TZEMLexer& lexer) {
    TToken left;
    if (lexer.GetCurrentToken(left)) {
        RaiseAtToken(20260, "End of SQL command expected, but '%s' found at line %d, column %d",
                     left);
    }
}

}  // namespace orlo::engine

namespace orlo::engine {
namespace {

struct Words {
    static std::int32_t Of(const char* word) { return FindReservedWord(word); }
    const std::int32_t Select = Of("SELECT"), From = Of("FROM"), Where = Of("WHERE"),
                       Group = Of("GROUP"), Having = Of("HAVING"), Cross = Of("CROSS"),
                       Natural = Of("NATURAL"), Inner = Of("INNER"), Left = Of("LEFT"),
                       Right = Of("RIGHT"), Full = Of("FULL"), Join = Of("JOIN");
};

// Built on the first call, so the word numbers are looked up once and not during static
// initialisation.
const Words& W() {
    static const Words words;
    return words;
}

bool IsJoinWord(const TToken& token) {
    const Words& w = W();
    for (std::int32_t word : {w.Cross, w.Natural, w.Inner, w.Left, w.Right, w.Full, w.Join}) {
        if (IsReservedWord(token, word)) return true;
    }
    return false;
}

}  // namespace

// One pass over the tokens, judging only those at depth 0. FROM a, b is refused at the comma,
// while WHERE x IN (1, 2) passes because its comma stands at depth 1. After WHERE a word such as
// LEFT is let through, but GROUP and HAVING are still refused.
void RaiseUnlessSingleTable(const TZEMLexer& lexer) {
    const Words& w = W();
    const std::vector<TToken>& tokens = lexer.Command(lexer.CurrentCommand()).Tokens;
    bool afterFrom = false, inWhere = false, first = false;
    std::int32_t depth = 0;
    for (const TToken& token : tokens) {
        bool refused = false;
        // Tested before the parentheses are counted, so the "(" of FROM (SELECT ...) is still seen
        // at depth 0 and refused.
        if (depth == 0) {
            refused = IsReservedWord(token, w.Group) || IsReservedWord(token, w.Having) ||
                      (afterFrom && !inWhere &&
                       (token.TokenType == tktComma || IsJoinWord(token) ||
                        (first && token.TokenType == tktLeftParenthesis)));
        }
        if (refused) {
            RaiseAtToken(20260, "End of SQL command expected, but '%s' found at line %d, column %d",
                         token);
        }
        // Cleared before the FROM test below sets it, so it holds for just the one token after
        // FROM.
        first = false;
        if (token.TokenType == tktLeftParenthesis) ++depth;
        if (token.TokenType == tktRightParenthesis) --depth;
        if (depth == 0 && IsReservedWord(token, w.From)) afterFrom = first = true;
        if (depth == 0 && IsReservedWord(token, w.Where)) inWhere = true;
    }
}

TToken MadeToken(const TToken& at, TTokenType type, std::string_view text) {
    TToken token;
    token.TokenType = type;
    token.Text = std::string(text);
    if (type == tktReservedWord) {
        token.ReservedWord = static_cast<std::int16_t>(FindReservedWord(text));
    }
    // A made token has no place in the written text, so it borrows one for error messages to point
    // at.
    token.LineNum = at.LineNum;
    token.ColumnNum = at.ColumnNum;
    return token;
}

// The caller adds the remaining tokens: DELETE FROM t becomes SELECT * FROM t, with both made
// tokens placed at DELETE.
void AddSelectStar(TZEMLexer& lexer, const TToken& at) {
    lexer.AddCommand();
    lexer.AddToken(MadeToken(at, tktReservedWord, "SELECT"));
    lexer.AddToken(MadeToken(at, tktString, "*"));
}

}  // namespace orlo::engine
