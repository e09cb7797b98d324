// The tokens of SQL text and the per-statement token list the parsers walk. A token is
// copied by value; the parameter value it carries is shared between copies and freed with
// the last one, so a value handed to the parser never outlives nor precedes its token.
// Line and column count bytes from 1 and give the token's first character (its opening
// quote or bracket, or the ":" of a parameter).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/text/reserved_words.h"
#include "engine/foundation/values/variant.h"

namespace orlo::engine {

enum TTokenType : std::uint8_t {
    tktNone = 0,             // no token (read past the end of a statement)
    tktString = 1,           // a name, an operator, or a name in backquotes
    tktQuotedString = 2,     // text in single or double quotes, quotes removed
    tktBracketedString = 3,  // a name in square brackets, brackets removed
    tktInt = 4,              // a number without "." and "E"
    tktFloat = 5,            // a number with "." or "E"
    tktReservedWord = 6,     // a name found in the reserved-word table
    tktParameter = 7,        // ":name" or "?"
    tktLeftParenthesis = 8,
    tktRightParenthesis = 9,
    tktComma = 10,
    tktDot = 11,
};

struct TToken {
    TTokenType TokenType = tktNone;
    // Index into kReservedWords; kReservedWordCount (292) when the token is no reserved word.
    std::int16_t ReservedWord = kReservedWordCount;
    // The characters without quotes or brackets; a parameter's name ("Param1" for the
    // first "?").
    std::string Text;
    // A copy of the parameter's value; null pointer for every other kind.
    std::shared_ptr<const TZEMVariant> ParamValue;
    std::int32_t LineNum = 0;
    std::int32_t ColumnNum = 0;
};

// One statement: its tokens (the parsers' read position is the lexer's).
struct TSQLCommand {
    std::vector<TToken> Tokens;

    std::int32_t TokenCount() const { return static_cast<std::int32_t>(Tokens.size()); }
};

// True when the token is a reserved word and has the given index; index 292
// (kReservedWordCount) matches any reserved word.
bool IsReservedWord(const TToken& token, std::int32_t index);

}  // namespace orlo::engine
