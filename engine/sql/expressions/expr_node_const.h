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
};

}  // namespace orlo::engine
