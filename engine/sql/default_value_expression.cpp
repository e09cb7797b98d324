// The test of a column default for an expression.
#include "engine/sql/default_value_expression.h"

namespace orlo::engine {

// Tells whether a column default is an expression: the text must parse, use no field and evaluate
// to something other than itself. Null, non-string and empty values give nullptr, as does a
// standard exception; the bool test only asks whether an expression came back.
std::unique_ptr<TZEMExpression> ParseDefaultValueExpression(const TZEMVariant& value) {
    if (value.IsNull() || !value.IsString()) return nullptr;
    const std::string text = value.GetAsString();
    if (text.empty()) return nullptr;
    auto expression = std::make_unique<TZEMExpression>();
    try {
        if (!expression->TryParse(text) || expression->HasFieldOperand()) return nullptr;
        const TZEMVariant* result = expression->GetValue(true);
        if (result == nullptr || result->GetAsString() == text) return nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
    return expression;
}

bool IsDefaultValueExpression(const TZEMVariant& value) {
    return ParseDefaultValueExpression(value) != nullptr;
}

}  // namespace orlo::engine
