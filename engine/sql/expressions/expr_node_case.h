// TZEMExprNodeCase: simple and searched CASE, and COALESCE. Every branch is also a child,
// which owns it: simple CASE [input, when1, then1, ..., else], searched CASE [when1, then1,
// ..., else], COALESCE [item1, item2, ...]; the lists below point at those children. The
// result borrows the value of the chosen branch. GetDataSize may replace a branch by a CAST
// of it, in the lists and among the children alike.
#pragma once

#include <memory>
#include <vector>

#include "engine/sql/expressions/expr_node.h"

namespace orlo::engine {

class TZEMExprNodeCase final : public TZEMExprNode {
  public:
    // A CASE; the parser adds the branches with the calls below.
    TZEMExprNodeCase() : TZEMExprNode(TZEMExprNodeKind::Other, eoNone) {}

    void SetInput(std::unique_ptr<TZEMExprNode> input);
    void AddWhen(std::unique_ptr<TZEMExprNode> when, std::unique_ptr<TZEMExprNode> then);
    void SetElse(std::unique_ptr<TZEMExprNode> otherwise);
    void AddCoalesceItem(std::unique_ptr<TZEMExprNode> item);

    TZEMVariant* GetValue() override;
    std::uint8_t GetDataType() override;
    // Wraps branches of another type than GetDataType in a CAST to it; the largest size
    // among the branches.
    std::int32_t GetDataSize() override;

    TZEMExprNode* InputNode = nullptr;
    std::vector<TZEMExprNode*> WhenList, ThenList;
    TZEMExprNode* ElseNode = nullptr;
    bool IsCoalesce = false;
    std::vector<TZEMExprNode*> CoalesceItems;

  private:
    // The branches that can give the result, in order.
    std::vector<TZEMExprNode*> Results() const;
};

}  // namespace orlo::engine
