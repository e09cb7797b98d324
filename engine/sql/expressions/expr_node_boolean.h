// TZEMExprNodeBoolean: NOT, AND (n-ary), OR, IN, EXISTS, BETWEEN, LIKE, IS NULL and their
// negations, under three-valued logic (a NULL result is a NULL LOGICAL value). AND and OR
// stop at the first operand that decides them. IS NULL, IS NOT NULL and BETWEEN over an
// indexed column give index range conditions.
#pragma once

#include <string>

#include "engine/sql/expressions/expr_node.h"

namespace orlo::engine {

class TZEMExprNodeBoolean final : public TZEMExprNode {
  public:
    // LIKE and NOT LIKE use caseInsensitive; every other operator ignores it.
    TZEMExprNodeBoolean(std::uint8_t op, bool caseInsensitive = true, std::string escapeText = {})
        : TZEMExprNode(TZEMExprNodeKind::Boolean, op, caseInsensitive, false),
          EscapeText(std::move(escapeText)) {}

    TZEMVariant* GetValue() override;
    bool CanUseIndex(std::int32_t columnPosition, std::uint8_t scanOperator, std::int32_t sessionId,
                     const TZEMIndexDef& indexDef) override;
    void MakeScanCondition(TZEMScanSearchConditionArray& conditions, const TZEMIndexDef& indexDef,
                           TZEMExpression* expression) override;
    void FillScanCondition(TZEMScanSearchCondition& condition, const TZEMIndexDef& indexDef,
                           TZEMExpression* expression) override;

    // NOT, AND, OR, BETWEEN and IS NULL with their negations: a LIKE's shape and an IN's
    // list are not copied.
    std::unique_ptr<TZEMExprNode> CopyParsed() const override;

    std::string EscapeText;

  private:
    bool CanBoundRange(std::int32_t columnPosition, std::int32_t sessionId,
                       const TZEMIndexDef& indexDef);
    void MakeBoundConditions(TZEMScanSearchConditionArray& conditions, const TZEMIndexDef& indexDef,
                             TZEMExpression* expression);
    // The value of the operand, TRUE, FALSE or NULL (-1).
    std::int32_t Logical(std::int32_t child);
    std::int32_t EvaluateIn();
    std::int32_t EvaluateBetween();
    std::int32_t EvaluateLike();
};

}  // namespace orlo::engine
