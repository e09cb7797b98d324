// TZEMExprNodeArithmetic: +, unary -, *, / and the numeric functions ABS to SQRT. The
// operator code selects the operation and the children are its arguments in written order
// (a + b + c is one node of three children; a - b is a + (-b)). Integer results of CEIL,
// FLOOR and ROUND(x) are INTEGER and refuse values outside its range with 30051.
#pragma once

#include <cstdint>

#include "engine/sql/expressions/expr_node.h"

namespace orlo::engine {

class TZEMExprNodeArithmetic final : public TZEMExprNode {
  public:
    explicit TZEMExprNodeArithmetic(std::uint8_t op)
        : TZEMExprNode(TZEMExprNodeKind::Arithmetic, op) {}

    // Raises 30121 for an operator code it does not evaluate, 30016 when a numeric
    // function reads a NULL argument.
    TZEMVariant* GetValue() override;
    std::uint8_t GetDataType() override;
    std::unique_ptr<TZEMExprNode> CopyParsed() const override;

    // Test switch: false takes every sum and product through the value arithmetic alone.
    static inline bool FloatStepsInPlaceAllowed = true;

  private:
    // + and *: each operand read in written order and applied to the result so far.
    TZEMVariant* SumOrProduct();
    // Applies the operand through the value arithmetic of Value.
    void ApplyToValue(const TZEMVariant& operand);
    // ROUND(x) as INTEGER, ROUND(x, n [, mode word]) as FLOAT.
    TZEMVariant* Round();
};

// The rounding mode (1 to 9) that the reserved word of that number selects as the third
// argument of ROUND (HALFEVEN to RNDUP); 0 for any other word.
std::uint8_t RoundingModeOfReservedWord(std::int32_t word);

}  // namespace orlo::engine
