// TZEMExprNodeDateFunction: the date functions. NOW (SYSDATE, CURRENT_TIMESTAMP),
// CURRENT_DATE and CURRENT_TIME read the local clock at each evaluation; TODATE, TOSTRING
// and EXTRACT come with the date format strings.
#pragma once

#include "engine/sql/expr_node.h"

namespace orlo::engine {

class TZEMExprNodeDateFunction final : public TZEMExprNode {
  public:
    explicit TZEMExprNodeDateFunction(std::uint8_t op)
        : TZEMExprNode(TZEMExprNodeKind::Other, op) {}

    TZEMVariant* GetValue() override;
    // DATETIME, DATE or TIME.
    std::uint8_t GetDataType() override;
};

}  // namespace orlo::engine
