// TZEMExprNodeConst: a constant; its Value is the constant itself and is never changed by
// evaluation.
#pragma once

#include "engine/sql/expressions/expr_node.h"

namespace orlo::engine {

class TZEMExprNodeConst final : public TZEMExprNode {
  public:
    TZEMExprNodeConst() : TZEMExprNode(TZEMExprNodeKind::Constant, eoNone) {}

    TZEMVariant* GetValue() override { return &Value; }
    std::uint8_t GetDataType() override;
    // Characters of a text constant; 0 for NULL and non-text values.
    std::int32_t GetDataSize() override;
    bool AllChildrenMatch(TZEMAO*, TZEMAO*, bool, TZEMLocalCursor*) override { return true; }
    std::unique_ptr<TZEMExprNode> CopyParsed() const override;

    // The statement token whose parameter value the grammar assigned to Value as it is;
    // -1 for every other constant.
    std::int32_t ParameterToken = -1;
};

}  // namespace orlo::engine
