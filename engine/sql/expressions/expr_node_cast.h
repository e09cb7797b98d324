// TZEMExprNodeCast: CAST(value AS type [(length)]). Children: [value] or [value, length];
// LengthNode points at the second. The result is a converted copy of the value; a text
// target is cut to the length (4096 characters without one).
#pragma once

#include <memory>

#include "engine/sql/expressions/expr_node.h"

namespace orlo::engine {

class TZEMExprNodeCast final : public TZEMExprNode {
  public:
    explicit TZEMExprNodeCast(std::uint8_t targetType)
        : TZEMExprNode(TZEMExprNodeKind::Other, eoCast), TargetType(targetType) {}

    void SetLength(std::unique_ptr<TZEMExprNode> length);

    TZEMVariant* GetValue() override;
    std::uint8_t GetDataType() override { return TargetType; }
    // The length when given; else for a text target the widest text of the value's type
    // (30466 for a type without one), for other targets 0.
    std::int32_t GetDataSize() override;

    std::uint8_t TargetType;
    TZEMExprNode* LengthNode = nullptr;
};

}  // namespace orlo::engine
