/*
 * Turns the expression entries of a search into index conditions and manages which predicates
 * still need testing. ExtractConditions lets each expression append conditions to the shared
 * array, then widens the added ones over further columns of their index. Once at most two
 * conditions are chosen by position, DetachUsedPredicates takes their predicates out of the
 * expressions, and ReattachUsedPredicates needs the same array and positions to put them back. A
 * separate process-wide counter tallies tested records.
 */
#include "engine/storage/index/scan_condition_extraction.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "engine/foundation/search/scan_search_condition_array.h"
#include "engine/storage/expression/cursor_expression.h"
#include "engine/storage/metadata/index_def.h"

namespace orlo::engine {
namespace {

// Relaxed order is enough for this counter: it is a plain tally, and no other data is published
// through it.
std::atomic<std::int64_t> recordsTested{0};

// Starts over from the first expression after each success, because a widened condition may now
// accept one that refused before. If A refuses and B extends, A is asked again; the loop ends when
// a whole pass extends nothing.
void ExtendCondition(TZEMScanSearchCondition* condition, TZEMIndexDef* indexDef,
                     const std::vector<TZEMCursorExpression*>& expressions) {
    if (indexDef->GetColumnCount() < 2) return;
    for (bool extended = true; extended;) {
        extended = false;
        for (TZEMCursorExpression* expression : expressions) {
            if (expression->ExtendScanCondition(condition, indexDef)) {
                extended = true;
                break;
            }
        }
    }
}

}  // namespace

void ExtractConditions(TZEMScanSearchConditionArray& conditions, TZEMIndexDefs* indexDefs,
                       std::int32_t sessionId) {
    std::vector<TZEMCursorExpression*> expressions;
    // The count is taken before collecting, since the expressions append to this same array; only
    // the original entries are visited.
    const std::int32_t entries = conditions.Count();
    for (std::int32_t i = 0; i < entries; ++i) {
        TZEMCursorExpression* expression = conditions[i]->Expression;
        if (expression == nullptr) continue;
        expressions.push_back(expression);
        expression->CollectScanConditions(indexDefs, &conditions, sessionId);
    }
    if (expressions.empty()) return;
    for (std::int32_t i = 0; i < conditions.Count(); ++i) {
        TZEMScanSearchCondition* condition = conditions[i];
        // Entries with an expression are the search's own input, not index conditions, so they are
        // not extended.
        if (condition->Expression != nullptr) continue;
        for (std::int32_t d = 0; d < indexDefs->GetCount(); ++d) {
            TZEMIndexDef* indexDef = indexDefs->GetIndexDef(d);
            if (indexDef->ObjectID == condition->IndexID) {
                ExtendCondition(condition, indexDef, expressions);
                break;
            }
        }
    }
}

void DetachUsedPredicates(TZEMScanSearchConditionArray& conditions, std::int32_t index1,
                          std::int32_t index2) {
    for (std::int32_t i = 0; i < conditions.Count(); ++i) {
        TZEMCursorExpression* expression = conditions[i]->Expression;
        if (expression != nullptr)
            expression->RemoveScanConditionNodes(&conditions, index1, index2);
    }
}

void ReattachUsedPredicates(TZEMScanSearchConditionArray& conditions, std::int32_t index1,
                            std::int32_t index2) {
    std::vector<std::pair<TZEMCursorExpression*, TZEMExprNode*>> used;
    for (std::int32_t index : {index1, index2}) {
        // A position outside the array, such as -1 for an unused second condition, is skipped.
        if (index < 0 || index >= conditions.Count()) continue;
        const TZEMScanSearchCondition* condition = conditions[index];
        for (std::size_t p = 0; p < condition->Predicates.size(); ++p) {
            // Expressions and Predicates run in parallel: position p names the expression that
            // predicate p goes back to.
            const std::pair pair{condition->Expressions[p], condition->Predicates[p]};
            if (std::find(used.begin(), used.end(), pair) == used.end()) used.push_back(pair);
        }
    }
    for (const auto& [expression, node] : used) expression->AddToRoot(node);
}

void CountScanRecordTested() {
    recordsTested.fetch_add(1, std::memory_order_relaxed);
}

std::int64_t ScanRecordsTested() {
    return recordsTested.load(std::memory_order_relaxed);
}

}  // namespace orlo::engine
