// TZEMScanSearchConditionArray: the conditions of one search: expression entries (a whole
// WHERE condition or filter) and the index conditions collected from their predicates,
// extended over further index columns, then trimmed to the one or two the search uses.
// The array owns its conditions; each holds its own copy of its key buffer (a condition
// taken over keeps the buffer it owned; a borrowed one is copied).
// The operations that work through the expressions (collecting, extending, detaching and
// reattaching predicates) belong to the storage engine's scan-condition extraction.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/search/scan_search_condition.h"

namespace orlo::engine {

class TZEMScanSearchConditionArray {
  public:
    TZEMScanSearchConditionArray() = default;
    TZEMScanSearchConditionArray(const TZEMScanSearchConditionArray&) = delete;
    TZEMScanSearchConditionArray& operator=(const TZEMScanSearchConditionArray&) = delete;

    std::int32_t Count() const { return static_cast<std::int32_t>(Items.size()); }
    TZEMScanSearchCondition* operator[](std::int32_t index) const {
        return Items[static_cast<std::size_t>(index)].get();
    }

    void AddExpression(TZEMCursorExpression* expression);
    // Appends an independent copy; a condition with neither an expression nor an index
    // raises 10388.
    void AddCondition(const TZEMScanSearchCondition& condition);
    // AddCondition of a condition made for the array: its key buffer and lists move in
    // instead of being copied, unless the buffer is borrowed.
    void TakeCondition(TZEMScanSearchCondition&& condition);
    // An index outside 0 .. Count - 1 raises 10413, an empty slot 10414.
    void Delete(std::int32_t index);
    // Deletes every condition made from a predicate except the two chosen ones (-1: none),
    // whose positions follow the deletions.
    void RemoveUnusedConditions(std::int32_t& index1, std::int32_t& index2);

    std::vector<std::unique_ptr<TZEMScanSearchCondition>> Items;
    // Test switch: false copies every condition handed over, as AddCondition does.
    static inline bool TakenConditionsAllowed = true;
    // Test switch: false intersects a search's conditions into a new list also where at most
    // one of them is an index condition, which then only moves ahead of the others.
    static inline bool LoneIndexConditionMovedAllowed = true;
};

}  // namespace orlo::engine
