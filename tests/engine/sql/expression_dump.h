// Helpers of the SQL expression tests: a one-line dump of an expression tree (kind,
// operator, flags and children) for golden comparisons, and parsing a text as the
// statement parser would (a condition or a value expression without a query).
#pragma once

#include <memory>
#include <string>

#include "engine/foundation/values/data_types.h"
#include "engine/sql/expressions/expr_node_boolean.h"
#include "engine/sql/expressions/expr_node_comparison.h"
#include "engine/sql/expressions/expr_node_field.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/parsing/lexer.h"

namespace orlo::engine::testing {

// Operators without a name of their own in messages.
inline std::string UnnamedOperator(std::uint8_t op) {
    switch (op) {
        case eoIn:
            return "IN";
        case eoNotIn:
            return "NOT IN";
        case eoBetween:
            return "BETWEEN";
        case eoNotBetween:
            return "NOT BETWEEN";
        case eoLastAutoinc:
            return "LASTAUTOINC";
        case eoRowNum:
            return "ROWNUM";
        case eoNow:
            return "NOW";
        default:
            return "op" + std::to_string(op);
    }
}

// Fields by name (with table), constants as TYPE:text (NULL for a null one), comparisons
// as op[flags] with n null-aware, p partial (prefix), i case-insensitive, other nodes as
// their operator name; children in parentheses.
inline std::string Dump(const TZEMExprNode* node) {
    if (node == nullptr) return "<none>";
    std::string text;
    switch (node->Kind) {
        case TZEMExprNodeKind::Field: {
            const auto* field = static_cast<const TZEMExprNodeField*>(node);
            return field->TableName.empty() ? field->FieldName
                                            : field->TableName + "." + field->FieldName;
        }
        case TZEMExprNodeKind::Constant: {
            const TZEMVariant& value = node->Value;
            std::string shown = value.IsNull()       ? "NULL"
                                : value.IsDateTime() ? std::to_string(value.GetAsFloat())
                                                     : value.GetAsString();
            return std::string(BaseTypeToName(value.DataType())) + ":" + shown;
        }
        case TZEMExprNodeKind::Comparison: {
            const auto* comparison = static_cast<const TZEMExprNodeComparison*>(node);
            text = std::string(GetOperatorName(node->Operator)) + "[" +
                   (comparison->NullAware ? "n" : "") + (node->Partial ? "p" : "") +
                   (node->CaseInsensitive ? "i" : "") + "]";
            break;
        }
        default:
            text = GetOperatorName(node->Operator);
            if (text == "unknown") text = UnnamedOperator(node->Operator);
            if (node->Kind == TZEMExprNodeKind::Boolean &&
                !static_cast<const TZEMExprNodeBoolean*>(node)->EscapeText.empty()) {
                text += "{" + static_cast<const TZEMExprNodeBoolean*>(node)->EscapeText + "}";
            }
    }
    text += "(";
    for (std::int32_t i = 0; i < node->ChildCount(); ++i) {
        if (i > 0) text += ", ";
        text += Dump(node->Child(i));
    }
    return text + ")";
}

// The condition of a whole text, the expression left where the parse stopped.
inline std::unique_ptr<TZEMExpression> ParseConditionText(const std::string& text,
                                                          TZEMLocalCursor* cursor = nullptr) {
    auto expression = std::make_unique<TZEMExpression>();
    expression->Cursor = cursor;
    TZEMLexer lexer(text, nullptr);
    lexer.NextCommand();
    expression->ParseCondition(nullptr, &lexer);
    expression->Lexer = nullptr;
    return expression;
}

}  // namespace orlo::engine::testing
