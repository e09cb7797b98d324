// Parse errors the data-changing statements share: the end of a statement reached too early
// (reported at its last token), a position-only message, and tokens left
// after a statement's end (20260, so that a mistyped keyword never turns into an alias).
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/sql/parsing/token.h"

namespace orlo::engine {

class TZEMLexer;

inline constexpr std::string_view kMissingParenthesis = "Missing symbol ')' at line %d, column %d";

// Raises code with message ("... at line %d, column %d") at the current statement's last
// token.
[[noreturn]] void RaiseEndOfStatement(const TZEMLexer& lexer, std::int32_t code,
                                      std::string_view message = "");
// Raises code with a message of line and column only, at the token.
[[noreturn]] void RaiseAtPosition(std::int32_t code, std::string_view message, const TToken& token);
// Raises 20260 when a token stands at the lexer's read position.
void RaiseLeftover(const TZEMLexer& lexer);

}  // namespace orlo::engine

namespace orlo::engine {

// The query a data-changing statement runs must have the named table's own operator as its
// root, or its rows would be changed in a copy. Raises 20260 at the first token of the
// lexer's current statement that makes it otherwise: before WHERE a "," or a join word, a
// "(" right after FROM; anywhere GROUP or HAVING (tokens inside parentheses are not read).
void RaiseUnlessSingleTable(const TZEMLexer& lexer);

// Starts a statement in lexer: SELECT * at the position of at.
void AddSelectStar(TZEMLexer& lexer, const TToken& at);
// A reserved word or name token at the position of at (no parameter value).
TToken MadeToken(const TToken& at, TTokenType type, std::string_view text);

}  // namespace orlo::engine
