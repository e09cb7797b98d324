// TZEMSQLUnion: a query statement - one or more query specifications combined by UNION,
// EXCEPT (MINUS) and INTERSECT, INTERSECT binding tighter, each level left-deep, with an
// ORDER BY for the whole. The processor runs one for every statement that returns rows;
// derived tables in FROM are parsed by one on the same lexer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/statements/sql_cursor_command.h"

namespace orlo::engine {

class TZEMSQLSelect;

enum TZEMQueryExprKind : std::uint8_t {
    qekSelect = 0,
    qekUnion = 1,
    qekExcept = 2,  // EXCEPT and MINUS
    qekIntersect = 3,
};

struct TZEMQueryExprNode {
    TZEMQueryExprNode();
    ~TZEMQueryExprNode();
    // The node's content moves into a new Left; right becomes Right.
    void AddOperator(std::uint8_t kind, bool all, bool corresponding,
                     std::unique_ptr<std::vector<std::string>> correspondingFields,
                     std::unique_ptr<TZEMQueryExprNode> right);
    template <typename Visit>
    void ForEachSelect(Visit visit) {
        if (Kind == qekSelect) {
            visit(*Select);
            return;
        }
        Left->ForEachSelect(visit);
        Right->ForEachSelect(visit);
    }

    std::uint8_t Kind = qekSelect;
    std::unique_ptr<TZEMQueryExprNode> Left;
    std::unique_ptr<TZEMQueryExprNode> Right;
    bool All = false;
    bool Corresponding = false;
    std::unique_ptr<std::vector<std::string>> CorrespondingFields;
    std::unique_ptr<TZEMSQLSelect> Select;
};

class TZEMSQLUnion final : public TZEMSQLCursorCommand {
  public:
    TZEMSQLUnion(TZEMLexer* lexer, TZEMQuery* query);
    ~TZEMSQLUnion() override;

    void Parse() override;
    bool AllConditionsApplied() override;
    std::unique_ptr<TZEMAO> BuildOperatorTree(TZEMQuery* query, bool requestLive,
                                              const TZEMOuterRow& outer,
                                              bool allowUnapplied) override;

    std::unique_ptr<TZEMQueryExprNode> RootNode;

  private:
    std::unique_ptr<TZEMQueryExprNode> ParseExpression();
    std::unique_ptr<TZEMQueryExprNode> ParseTerm();
    std::unique_ptr<TZEMQueryExprNode> ParsePrimary();
    // [ALL] [CORRESPONDING [BY ( names )]] and the operand after a set operator.
    void ParseOperand(TZEMQueryExprNode& node, std::uint8_t kind, bool term);
    std::unique_ptr<TZEMAO> BuildNode(TZEMQueryExprNode& node, TZEMQuery* query, bool requestLive,
                                      const TZEMOuterRow& outer, bool allowUnapplied);
};

}  // namespace orlo::engine
