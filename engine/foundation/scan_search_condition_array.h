// TZEMScanSearchConditionArray: the conditions of one search: expression entries (a whole
// WHERE condition or filter) and the index conditions collected from their predicates,
// extended over further index columns, then trimmed to the one or two the search uses.
// The array owns its conditions; each holds its own copy of its key buffer.
// The operations that work through the SQL processor's expressions (ExtractConditions,
// ExtendCondition, DetachUsedPredicates, ReattachUsedPredicates) live in their own object
// file, so that code which only holds conditions does not pull in the SQL processor.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/scan_search_condition.h"

namespace orlo::engine {

class TZEMIndexDef;
class TZEMIndexDefs;

class TZEMScanSearchConditionArray {
  public:
    TZEMScanSearchConditionArray() = default;
    TZEMScanSearchConditionArray(const TZEMScanSearchConditionArray&) = delete;
    TZEMScanSearchConditionArray& operator=(const TZEMScanSearchConditionArray&) = delete;

    std::int32_t Count() const { return static_cast<std::int32_t>(Items.size()); }
    TZEMScanSearchCondition* operator[](std::int32_t index) const {
        return Items[static_cast<std::size_t>(index)].get();
    }

    void AddExpression(TZEMExpression* expression);
    // Appends an independent copy; a condition with neither an expression nor an index
    // raises 10388.
    void AddCondition(const TZEMScanSearchCondition& condition);
    // An index outside 0 .. Count - 1 raises 10413, an empty slot 10414.
    void Delete(std::int32_t index);
    // Deletes every condition made from a predicate except the two chosen ones (-1: none),
    // whose positions follow the deletions.
    void RemoveUnusedConditions(std::int32_t& index1, std::int32_t& index2);

    void ExtractConditions(TZEMIndexDefs* indexDefs, std::int32_t sessionId);
    void ExtendCondition(std::int32_t index, TZEMIndexDef* indexDef,
                         const std::vector<TZEMExpression*>& expressions);
    void DetachUsedPredicates(std::int32_t index1, std::int32_t index2);
    // Puts back every predicate the two conditions took, each once even when both
    // conditions were built from it.
    void ReattachUsedPredicates(std::int32_t index1, std::int32_t index2);

    std::vector<std::unique_ptr<TZEMScanSearchCondition>> Items;
};

}  // namespace orlo::engine
