// MIMETOBIN. The decoder's errors (data after the padding) pass on unchanged.
#include "engine/sql/functions/expr_node_blob.h"

#include "engine/foundation/hashes/string_format.h"
#include "engine/foundation/values/data_types.h"

namespace orlo::engine {

TZEMVariant* TZEMExprNodeBlob::GetValue() {
    const TZEMVariant* text = Child(0)->GetValue();
    if (text->IsNull()) {
        Value.Clear(dtString);
        return &Value;
    }
    const std::string bytes = TStringFormat_MIME64().Decode(text->GetAsString());
    // The text slot holds the bytes and the zero after them.
    Value.SetData(bytes.c_str(), static_cast<std::int32_t>(bytes.size()) + 1, dtString, true);
    return &Value;
}

std::uint8_t TZEMExprNodeBlob::GetDataType() {
    return aftString;
}

}  // namespace orlo::engine
