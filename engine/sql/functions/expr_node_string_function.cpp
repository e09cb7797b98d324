// Evaluation of the string functions. Single-byte text is cased by the system locale
// through its code page; TRIM removes bytes (or 16-bit characters) up to the blank, which
// takes in every control character.
#include "engine/sql/functions/expr_node_string_function.h"

#include <string>
#include <string_view>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/value_comparison.h"
#include "platform/os/code_page.h"

namespace orlo::engine {

namespace {

// Computes the string operators of an expression node, leaving the answer in the node's Value and
// returning its address. GetValue branches on the operator and has PrepareArgument copy the
// operand first, so the helpers that change text in place work on a copy and not on the child's
// own value. The templates serve wide and single-byte text alike; their callers choose the path by
// asking the prepared value. A NULL operand skips the casing, trimming and cutting steps, while
// LENGTH turns it into 0. GetDataType and GetDataSize describe the result without computing it.
template <typename Text>
Text Trimmed(const Text& text, bool leading, bool trailing) {
    std::size_t begin = 0, end = text.size();
    // The cast to unsigned matters for single bytes: where char is signed, bytes from 0x80 up are
    // negative, would compare as below the blank and would be trimmed as well.
    auto blank = [](auto c) { return static_cast<std::make_unsigned_t<decltype(c)>>(c) <= ' '; };
    while (leading && begin < end && blank(text[begin])) ++begin;
    while (trailing && end > begin && blank(text[end - 1])) --end;
    // A text of blanks alone brings begin and end together and gives an empty text.
    return text.substr(begin, end - begin);
}

// The 1-based position of needle in text, 0 when it is absent or empty.
template <typename Text>
std::int32_t Position(const Text& needle, const Text& text) {
    // find reports offset 0 for an empty needle, which would read as a match at position 1.
    if (needle.empty()) return 0;
    const std::size_t found = text.find(needle);
    return found == Text::npos ? 0 : static_cast<std::int32_t>(found) + 1;
}

// At most length characters from the 1-based position from; a from below 1 counts as 1
// and keeps the length.
template <typename Text>
Text Cut(const Text& text, std::int32_t from, std::int32_t length) {
    const std::int64_t start = from < 1 ? 0 : std::int64_t{from} - 1;
    // Tested before substr, which throws for a start beyond the end; a negative length cast to
    // size_t would become huge and take the whole rest.
    if (length < 0 || start >= static_cast<std::int64_t>(text.size())) return Text();
    // substr clips a length that runs past the end: from 4 with length 10 on 'ABCDE' gives 'DE'.
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
}

std::u16string ChangeCaseWide(std::u16string_view text, bool upper) {
    return upper ? UpperCaseWide(text) : LowerCaseWide(text);
}

void ChangeCase(TZEMVariant& value, bool upper) {
    if (value.IsWideString()) {
        value.SetAsWideString(ChangeCaseWide(value.GetAsWideString(), upper));
    } else {
        value.SetAsString(
            platform::WideToAnsi(ChangeCaseWide(platform::AnsiToWide(value.GetAsString()), upper)));
    }
}

void Trim(TZEMVariant& value, bool leading, bool trailing) {
    if (value.IsWideString()) {
        value.SetAsWideString(Trimmed(value.GetAsWideString(), leading, trailing));
    } else {
        value.SetAsString(Trimmed(value.GetAsString(), leading, trailing));
    }
}

}  // namespace

void TZEMExprNodeStringFunction::PrepareArgument(std::int32_t index, TZEMVariant& value) {
    value.Assign(*Child(index)->GetValue(), true);
    if (!value.IsString()) value.ConvertTo(dtString);
}

TZEMVariant* TZEMExprNodeStringFunction::GetValue() {
    switch (Operator) {
        case eoConcat:
            PrepareArgument(0, Value);
            // The first operand has been made text, so Add starts from text; the others are added
            // as they come.
            for (std::int32_t i = 1; i < ChildCount(); ++i) Value.Add(*Child(i)->GetValue());
            return &Value;
        case eoUpper:
        case eoLower:
            PrepareArgument(0, Value);
            if (!Value.IsNull()) ChangeCase(Value, Operator == eoUpper);
            return &Value;
        case eoTrim:
        case eoLTrim:
        case eoRTrim:
            PrepareArgument(0, Value);
            if (!Value.IsNull()) Trim(Value, Operator != eoRTrim, Operator != eoLTrim);
            return &Value;
        case eoLength: {
            // A local holds the text, because Value is to take the integer.
            TZEMVariant text;
            PrepareArgument(0, text);
            Value.Clear(dtInteger);
            Value.SetAsInteger(text.IsNull() ? 0 : text.GetStringLength());
            return &Value;
        }
        case eoPos: {
            TZEMVariant needle, text;
            PrepareArgument(0, needle);
            PrepareArgument(1, text);
            // One wide side makes both sides be read as wide, so needle and text are compared in
            // characters of the same size.
            const bool wide = needle.IsWideString() || text.IsWideString();
            Value.Clear(dtInteger);
            Value.SetAsInteger(wide ? Position(needle.GetAsWideString(), text.GetAsWideString())
                                    : Position(needle.GetAsString(), text.GetAsString()));
            return &Value;
        }
        case eoSubstring:
            Substring();
            return &Value;
        default:
            throw EZEMException::CreateFmt(30131, "Unknown operator: '%s'",
                                           std::string(GetOperatorName(Operator)));
    }
}

void TZEMExprNodeStringFunction::Substring() {
    const std::int32_t from = Child(1)->GetValue()->GetAsInteger();
    std::int32_t length;
    if (ChildCount() > 2) {
        length = Child(2)->GetValue()->GetAsInteger();
    } else {
        // Without a third argument the whole length is asked for and Cut clips it: from 3 on
        // 'ABCDE' asks for 5 characters and gets 'CDE'. This form evaluates child 0 twice.
        TZEMVariant text;
        PrepareArgument(0, text);
        length = text.IsNull() ? 0 : text.GetStringLength();
    }
    PrepareArgument(0, Value);
    if (Value.IsNull()) return;
    if (Value.IsWideString()) {
        Value.SetAsWideString(Cut(Value.GetAsWideString(), from, length));
    } else {
        Value.SetAsString(Cut(Value.GetAsString(), from, length));
    }
}

std::uint8_t TZEMExprNodeStringFunction::GetDataType() {
    switch (Operator) {
        case eoLength:
        case eoPos:
            return aftInteger;
        case eoConcat:
            return TZEMExprNode::GetDataType();
        default:
            break;
    }
    const std::uint8_t type = Child(0)->GetDataType();
    // The result keeps the argument's type, except that a memo becomes a plain string of the same
    // character width.
    switch (AdvancedTypeToBaseType(type)) {
        case dtMemo:
            return aftString;
        case dtWideMemo:
            return aftWideString;
        default:
            return type;
    }
}

std::int32_t TZEMExprNodeStringFunction::GetDataSize() {
    switch (Operator) {
        case eoConcat:
            return TZEMExprNode::GetDataSize();
        case eoUpper:
        case eoLower:
        case eoTrim:
        case eoLTrim:
        case eoRTrim:
            return Child(0)->GetDataSize();
        case eoSubstring: {
            const std::int32_t size = Child(0)->GetDataSize();
            // GetDataType is asked rather than the child, so a memo counts as the string it
            // becomes. A child of known size keeps that size however few characters are cut.
            if (size != 0 || !IsStringAdvancedType(GetDataType())) return size;
            // The length argument is evaluated although only a size is asked for; without one,
            // 4096 is given.
            return ChildCount() > 2 ? Child(2)->GetValue()->GetAsInteger() : 4096;
        }
        default:
            return 0;
    }
}

}  // namespace orlo::engine
