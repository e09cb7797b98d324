// CAST. Sizes of texts written from each value type: the widest number, date or logical
// text of the type (a sign and digits, "FALSE", a long date-time).
#include "engine/sql/expressions/expr_node_cast.h"

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/values/data_types.h"

namespace orlo::engine {
namespace {

// Converts the value of the first child to TargetType and reports how much room the result needs.
// GetValue takes a short cut from date-time to date; otherwise it copies, converts and, for a text
// target, cuts to the length. GetDataSize works from types alone unless a length is given, which
// it evaluates. This default is the cut for texts without a length and also the size reported for
// memo sources.
constexpr std::int32_t kDefaultTextLength = 4096;

}  // namespace

// The value must already be the first child when this is called, because GetValue reads Child(0)
// as the value.
void TZEMExprNodeCast::SetLength(std::unique_ptr<TZEMExprNode> length) {
    LengthNode = length.get();
    AddChild(std::move(length));
}

TZEMVariant* TZEMExprNodeCast::GetValue() {
    const TZEMVariant& value = *Child(0)->GetValue();
    const std::uint8_t baseType = AdvancedTypeToBaseType(TargetType);
    // The day of a date-time is its first stored integer: written into the block the result
    // holds, without a copy and a conversion per row (the day of a grouping by day).
    if (baseType == dtDate && value.DataType() == dtDateTime && !value.IsNull() &&
        value.DataSize() == 8) {
        // Takes the first four of the eight bytes, which hold the day, and leaves the time behind.
        Value.SetData(value.Data(), 4, dtDate, true);
        return &Value;
    }
    // A real copy is needed because ConvertTo works in place; on a borrowed value it would change
    // the child's own value.
    Value.Assign(value, true);
    Value.ConvertTo(baseType);
    // Other targets and NULL results leave before the length is read, so the length node is not
    // evaluated for them.
    if (!IsStringAdvancedType(TargetType) || Value.IsNull()) return &Value;
    const std::int32_t length =
        LengthNode != nullptr ? LengthNode->GetValue()->GetAsInteger() : kDefaultTextLength;
    // A negative length counts as 0 and gives an empty text. Without the clamp, -1 would become a
    // huge unsigned number and nothing would be cut.
    const std::size_t keep = static_cast<std::size_t>(std::max(length, 0));
    if (IsWideStringBaseType(baseType)) {
        const std::u16string text = Value.GetAsWideString();
        // Cuts but does not pad: 'abcdef' with length 4 becomes 'abcd', and 'ab' stays 'ab'. The
        // length counts UTF-16 units here and bytes in the narrow branch.
        if (text.size() > keep) Value.SetAsWideString(text.substr(0, keep));
    } else {
        const std::string text = Value.GetAsString();
        if (text.size() > keep) Value.SetAsString(text.substr(0, keep));
    }
    return &Value;
}

std::int32_t TZEMExprNodeCast::GetDataSize() {
    if (LengthNode != nullptr) return LengthNode->GetValue()->GetAsInteger();
    if (!IsStringAdvancedType(TargetType)) return 0;
    const std::uint8_t type = Child(0)->GetDataType();
    switch (type) {
        case aftChar:
        case aftString:
        case aftWideChar:
        case aftWideString:
        case aftBytes:
        case aftVarBytes:
        case aftBlob:
        case aftGraphic:
            return Child(0)->GetDataSize();
        case aftShortInt:
        case aftAutoIncShortInt:
            // Room for "-128", the longest text of the type.
            return 4;
        case aftSmallInt:
        case aftAutoIncSmallInt:
            // Room for "-32768".
            return 6;
        case aftInteger:
        case aftAutoInc:
        case aftAutoIncInteger:
            // Room for "-2147483648", a sign and ten digits.
            return 11;
        case aftLargeInt:
        case aftAutoIncLargeInt:
            // Room for "-9223372036854775808", a sign and nineteen digits.
            return 20;
        case aftByte:
        case aftAutoIncByte:
            return 3;
        case aftWord:
        case aftAutoIncWord:
            return 5;
        case aftCardinal:
        case aftAutoIncCardinal:
            // Unsigned, so no sign is counted: "4294967295" has ten digits.
            return 10;
        case aftSingle:
        case aftFloat:
        case aftExtended:
        case aftDate:
        case aftTime:
        case aftDateTime:
        case aftTimeStamp:
            return 26;
        case aftLogical:
            return 5;
        case aftCurrency:
            return 21;
        case aftMemo:
        case aftFormattedMemo:
        case aftWideMemo:
            return kDefaultTextLength;
        case aftGuid:
            // 32 hexadecimal digits, four hyphens and two braces.
            return 38;
        default:
            throw EZEMException::CreateFmt(30466, "Unsupported data type '%s'",
                                           std::string(AdvancedTypeToName(type)));
    }
}

}  // namespace orlo::engine
