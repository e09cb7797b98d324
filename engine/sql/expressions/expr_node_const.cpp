// The type and size of a constant.
#include "engine/sql/expressions/expr_node_const.h"

#include "engine/foundation/values/data_types.h"

namespace orlo::engine {

// Derived from Value on each call, never cached, so it follows whatever was last assigned there.
std::uint8_t TZEMExprNodeConst::GetDataType() {
    return BaseTypeToAdvancedType(Value.DataType());
}

std::unique_ptr<TZEMExprNode> TZEMExprNodeConst::CopyParsed() const {
    auto copy = std::make_unique<TZEMExprNodeConst>();
    // A new node starts at -1, which would mark the copy as no parameter's constant.
    copy->ParameterToken = ParameterToken;
    return CopiedWithChildren(std::move(copy));
}

std::int32_t TZEMExprNodeConst::GetDataSize() {
    // Tested before the length is read: the number 12345 gives 0, not 5.
    if (Value.IsNull() || !Value.IsString()) return 0;
    return Value.GetStringLength();
}

}  // namespace orlo::engine
