// SqlMutator: mutates SQL text as a sequence of tokens, replacing, inserting and deleting
// grammar productions (a token, an expression, a condition, a clause, a parenthesised span,
// a whole statement), so that most mutants still parse far into the statement. Tokens are
// written back separated by one blank, which never joins two tokens into another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orlo::fuzz {

class FuzzRandom;

class SqlMutator {
  public:
    // The tokens of a text: words, numbers, quoted texts whole (an unclosed quote runs to
    // the end), parameters, operators; comments and blanks dropped.
    static std::vector<std::string> Tokens(const std::string& text);
    static std::string Join(const std::vector<std::string>& tokens);

    // A mutant of text; the empty text when no grammar mutation applies.
    static std::string Mutate(const std::string& text, std::uint32_t seed);
    // A child of two texts: a token prefix of one and a suffix of the other, or their
    // statements mixed.
    static std::string CrossOver(const std::string& first, const std::string& second,
                                 std::uint32_t seed);
};

}  // namespace orlo::fuzz
