// TZEMKeptTree: a copy of an expression tree as the grammar made it, kept to be copied again
// for a later run of the same tokens instead of parsing them. Invariants: (1) the kept tree is
// never bound nor evaluated, so each copy is what the grammar made; (2) a constant the grammar
// assigned a parameter's value (ParameterToken) takes the value of that token of the later
// run, and only where that value is non-NULL and of the kept type: the grammar chooses its
// alternatives from a parameter's type and nullness alone, except in the nodes not copied
// (a LIKE's pattern, an IN list); (3) a tree that is one such constant alone may instead be
// copied with its Value borrowing the token's value: a lone constant is only read, never
// written, and the lexer's values outlive the statement that reads them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/sql/expressions/expr_node.h"
#include "engine/sql/parsing/token.h"

namespace orlo::engine {

class TZEMExprNodeConst;
class TZEMLexer;

class TZEMKeptTree {
  public:
    // Nil when a node of the tree is not copied.
    static std::unique_ptr<TZEMKeptTree> Keep(const TZEMExprNode& root);

    // The statement tokens whose parameter values the tree's constants hold.
    const std::vector<std::int32_t>& ParameterTokens() const { return parameterTokens_; }
    // Whether each of those tokens of a later run (the lexer's current statement, each token
    // shift places on from where it stood) holds a non-NULL value of the type it held when
    // the tree was kept.
    bool Fits(const TZEMLexer& lexer, std::int32_t shift = 0) const;
    // A copy whose parameter constants hold the values of the tokens (Fits first).
    std::unique_ptr<TZEMExprNode> Copy(const TZEMLexer& lexer, std::int32_t shift = 0) const;

    // Whether the tree is a parameter's constant and nothing else (a VALUES item or SET value
    // written as ":x" or "?").
    bool LoneParameter() const { return loneParameter_; }
    // For a lone parameter, a copy whose Value reads the token's value in place (Fits first):
    // the same type and bytes as Copy's, without a block of its own.
    std::unique_ptr<TZEMExprNode> CopyReadingInPlace(const TZEMLexer& lexer) const;

    // Whether the trees of a statement, holding these parameter tokens between them, may
    // stand for its parse: they hold every parameter of the statement's tokens, each once (a
    // parameter read elsewhere, as a table name, is read as text), and no token is a number
    // with "." or "E", which the C library reads under the locale of the moment.
    static bool StandFor(const std::vector<TToken>& tokens, std::vector<std::int32_t> parameters);

    // Whether the kept tree's parameter constants keep their type alone, as NULL, so that a
    // copy takes no copy of a value it replaces; tests turn it off to compare with keeping
    // the values.
    static inline bool ParameterValuesUnkeptAllowed = true;

  private:
    explicit TZEMKeptTree(std::unique_ptr<TZEMExprNode> root);

    std::unique_ptr<TZEMExprNode> root_;
    std::vector<std::int32_t> parameterTokens_;
    std::vector<std::uint8_t> parameterTypes_;
    bool loneParameter_ = false;
};

}  // namespace orlo::engine
