// The condition array's work through the SQL processor's expressions: collecting index
// conditions from predicates, extending them over further key columns, and taking the
// predicates that the chosen conditions answer out of their expressions and back.
#include <algorithm>
#include <utility>

#include "engine/foundation/scan_search_condition_array.h"
#include "engine/sql/expression.h"
#include "engine/storage/index_def.h"

namespace orlo::engine {

void TZEMScanSearchConditionArray::ExtractConditions(TZEMIndexDefs* indexDefs,
                                                     std::int32_t sessionId) {
    std::vector<TZEMExpression*> expressions;
    // Counted before the loop because CollectScanConditions receives this array and may append to
    // it; only the entries present at the start are visited.
    const std::int32_t entries = Count();
    for (std::int32_t i = 0; i < entries; ++i) {
        TZEMExpression* expression = (*this)[i]->Expression;
        if (expression == nullptr) continue;
        expressions.push_back(expression);
        expression->CollectScanConditions(indexDefs, this, sessionId);
    }
    if (expressions.empty()) return;
    // Counted again so that the conditions just collected are included. Entries with an expression
    // are skipped below, which leaves the index conditions.
    const std::int32_t conditions = Count();
    for (std::int32_t i = 0; i < conditions; ++i) {
        const TZEMScanSearchCondition* condition = (*this)[i];
        if (condition->Expression != nullptr) continue;
        for (std::int32_t d = 0; d < indexDefs->GetCount(); ++d) {
            TZEMIndexDef* indexDef = indexDefs->GetIndexDef(d);
            if (indexDef->ObjectID == condition->IndexID) {
                // The first definition whose ObjectID matches the condition's IndexID is used, and
                // the search stops there.
                ExtendCondition(i, indexDef, expressions);
                break;
            }
        }
    }
}

void TZEMScanSearchConditionArray::ExtendCondition(
    std::int32_t index, TZEMIndexDef* indexDef, const std::vector<TZEMExpression*>& expressions) {
    // A one-column index has no further column to extend over.
    if (indexDef->GetColumnCount() < 2) return;
    TZEMScanSearchCondition* condition = (*this)[index];
    // After each success the scan restarts at the first expression, since one extension may make
    // room for another. If expression 0 can only add column 3 and expression 1 only column 2, pass
    // 1 adds column 2, pass 2 column 3, and pass 3 finds nothing and ends the loop.
    for (bool extended = true; extended;) {
        extended = false;
        for (TZEMExpression* expression : expressions) {
            if (expression->ExtendScanCondition(condition, indexDef)) {
                extended = true;
                break;
            }
        }
    }
}

void TZEMScanSearchConditionArray::DetachUsedPredicates(std::int32_t index1, std::int32_t index2) {
    for (std::int32_t i = 0; i < Count(); ++i) {
        TZEMExpression* expression = (*this)[i]->Expression;
        if (expression != nullptr) expression->RemoveScanConditionNodes(this, index1, index2);
    }
}

void TZEMScanSearchConditionArray::ReattachUsedPredicates(std::int32_t index1,
                                                          std::int32_t index2) {
    // Expressions and Predicates run in parallel: entry p names a predicate and the expression it
    // goes back to. With (E, a) and (E, b) in one condition and (E, a) in the other, two pairs
    // remain and AddToRoot runs twice.
    std::vector<std::pair<TZEMExpression*, TZEMExpressionNode*>> used;
    for (std::int32_t index : {index1, index2}) {
        // Skips -1, which stands for no condition, and positions past the end.
        if (index < 0 || index >= Count()) continue;
        const TZEMScanSearchCondition* condition = (*this)[index];
        for (std::size_t p = 0; p < condition->Predicates.size(); ++p) {
            const std::pair pair{condition->Expressions[p], condition->Predicates[p]};
            if (std::find(used.begin(), used.end(), pair) == used.end()) used.push_back(pair);
        }
    }
    for (const auto& [expression, node] : used) expression->AddToRoot(node);
}

}  // namespace orlo::engine
