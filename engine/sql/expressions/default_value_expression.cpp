// The test of a column default for an expression.
#include "engine/sql/expressions/default_value_expression.h"

#include "engine/sql/expressions/expression.h"

namespace orlo::engine {

bool IsDefaultValueExpression(const TZEMVariant& value) {
    if (value.IsNull() || !value.IsString()) return false;
    const std::string text = value.GetAsString();
    if (text.empty()) return false;
    TZEMExpression expression;
    try {
        // Fields and aggregates need rows: no default.
        if (!expression.TryParse(text) || expression.HasFieldOperand() || expression.HasAggregate())
            return false;
        const TZEMVariant* result = expression.GetValue(true);
        return result != nullptr && result->GetAsString() != text;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace orlo::engine
