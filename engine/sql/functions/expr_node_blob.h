// TZEMExprNodeBlob: MIMETOBIN('...'), the bytes a Base64 text (RFC 4648 alphabet, "="
// padding) stands for, as a STRING value of exactly those bytes. Child: [text constant].
#pragma once

#include "engine/sql/expressions/expr_node.h"

namespace orlo::engine {

class TZEMExprNodeBlob final : public TZEMExprNode {
  public:
    TZEMExprNodeBlob() : TZEMExprNode(TZEMExprNodeKind::Other, eoMimeToBin) {}

    TZEMVariant* GetValue() override;
    std::uint8_t GetDataType() override;
    std::int32_t GetDataSize() override { return 0; }
};

}  // namespace orlo::engine
