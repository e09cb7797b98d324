/*
 * Walks an expression tree from the top and stops at the first node whose answer might change on a
 * second reading. Node kinds are accepted by list, so a new kind is refused until it is added. The
 * filter check runs the same walk with its own rule for fields.
 */
#include "engine/sql/expressions/answers_alike_again.h"

#include "engine/sql/expressions/expr_node_field.h"
#include "engine/sql/expressions/expression.h"

namespace orlo::engine {

bool AnswersAlikeAgain(const TZEMExprNode& node, bool (*fieldAllowed)(const TZEMExprNode&)) {
    switch (node.Kind) {
        case TZEMExprNodeKind::Field:
            if (!fieldAllowed(node)) return false;
            break;
        case TZEMExprNodeKind::Constant:
        case TZEMExprNodeKind::Boolean:
        case TZEMExprNodeKind::Comparison:
            break;
        case TZEMExprNodeKind::Arithmetic:
            // A random number differs when it is drawn again.
            if (node.Operator == eoRand) return false;
            break;
        default:
            return false;
    }
    // An accepted parent is not enough: a comparison with a random number below it fails here.
    for (std::int32_t i = 0; i < node.ChildCount(); ++i) {
        if (!AnswersAlikeAgain(*node.Child(i), fieldAllowed)) return false;
    }
    return true;
}

bool FilterAnswersByRecordAlone(const TZEMCursorExpression& filter) {
    const auto* expression = dynamic_cast<const TZEMExpression*>(&filter);
    return expression != nullptr && expression->Root != nullptr &&
           AnswersAlikeAgain(*expression->Root, [](const TZEMExprNode& node) {
               // The cast holds because the walk calls this only for nodes of kind Field.
               const auto& field = static_cast<const TZEMExprNodeField&>(node);
               return field.Cursor != nullptr && field.Op == nullptr && !field.IsOuter &&
                      field.OuterOperator == nullptr;
           });
}

}  // namespace orlo::engine
