// AnswersAlikeAgain: whether an expression tree gives the same value or error when it is read
// again over the same values, so that an answer it gave may stand in for asking it again.
#pragma once

#include "engine/sql/expressions/expr_node.h"
#include "engine/storage/expression/cursor_expression.h"

namespace orlo::engine {

// Fields that fieldAllowed accepts, constants, logic, comparisons and arithmetic without
// random numbers; no system or text function, CASE, CAST or subquery.
bool AnswersAlikeAgain(const TZEMExprNode& node, bool (*fieldAllowed)(const TZEMExprNode&));
// A parsed filter whose tree answers alike again with fields of the cursor's own record only
// (parameters are copied into constants): the storage engine's record-alone check.
bool FilterAnswersByRecordAlone(const TZEMCursorExpression& filter);

}  // namespace orlo::engine
