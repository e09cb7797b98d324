// TZEMExprNodeStringFunction: || and UPPER, LOWER, TRIM, LTRIM, RTRIM, LENGTH, POS and
// SUBSTRING. A non-text first argument is taken as its STRING text; wide texts keep their
// 16-bit characters, and positions and lengths count characters (bytes of single-byte
// text). An empty text result is NULL, as the value's text setters make it.
#pragma once

#include <cstdint>

#include "engine/sql/expressions/expr_node.h"

namespace orlo::engine {

class TZEMExprNodeStringFunction final : public TZEMExprNode {
  public:
    explicit TZEMExprNodeStringFunction(std::uint8_t op)
        : TZEMExprNode(TZEMExprNodeKind::StringFunction, op) {}

    // Raises 30131 for an operator code it does not evaluate.
    TZEMVariant* GetValue() override;
    std::uint8_t GetDataType() override;
    std::int32_t GetDataSize() override;

  private:
    // A copy of the argument's value, converted to STRING unless it is text.
    void PrepareArgument(std::int32_t index, TZEMVariant& value);
    void Substring();
};

}  // namespace orlo::engine
