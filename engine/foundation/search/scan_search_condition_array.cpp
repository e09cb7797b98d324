/*
 * Builds and trims the list of conditions of one search. Whole expressions enter through
 * AddExpression, index conditions through AddCondition as a copy or through TakeCondition by
 * moving; these two run CheckAddable before they allocate, so a refused condition leaves the list
 * as it was. RemoveUnusedConditions later shrinks the list through Delete and keeps the caller's
 * two chosen positions pointing at the same conditions.
 */
#include "engine/foundation/search/scan_search_condition_array.h"

#include <utility>

#include "engine/foundation/errors/engine_exception.h"

namespace orlo::engine {

void TZEMScanSearchConditionArray::AddExpression(TZEMCursorExpression* expression) {
    auto condition = std::make_unique<TZEMScanSearchCondition>(false);
    condition->Expression = expression;
    Items.push_back(std::move(condition));
}

namespace {

void CheckAddable(const TZEMScanSearchCondition& condition, std::int32_t count) {
    if (condition.Expression == nullptr && condition.IndexID == -1) {
        throw EZEMException::CreateFmt(10388, "Invalid scan condition - indexID = %d, count = %d",
                                       condition.IndexID, count);
    }
}

}  // namespace

void TZEMScanSearchConditionArray::AddCondition(const TZEMScanSearchCondition& condition) {
    CheckAddable(condition, Count());
    auto copy = std::make_unique<TZEMScanSearchCondition>(false);
    copy->Assign(condition);
    Items.push_back(std::move(copy));
}

void TZEMScanSearchConditionArray::TakeCondition(TZEMScanSearchCondition&& condition) {
    // A borrowed buffer is not the condition's to give away, so it is copied and the source stays
    // untouched.
    if (!TakenConditionsAllowed || condition.KeyBufferBorrowed) {
        AddCondition(condition);
        return;
    }
    CheckAddable(condition, Count());
    auto taken = std::make_unique<TZEMScanSearchCondition>(false);
    // What Assign would copy: a buffer only with a size, the size only with a buffer.
    if (condition.KeyBuffer != nullptr && condition.KeyBufferSize > 0) {
        // Clearing the source's pointer keeps its destructor from freeing the buffer that the new
        // entry now owns.
        taken->KeyBuffer = std::exchange(condition.KeyBuffer, nullptr);
        taken->KeyBufferSize = condition.KeyBufferSize;
    }
    taken->Operator = condition.Operator;
    taken->ColumnCount = condition.ColumnCount;
    taken->IndexID = condition.IndexID;
    taken->Expression = condition.Expression;
    taken->FromPredicate = condition.FromPredicate;
    taken->PartialKey = condition.PartialKey;
    taken->Expressions = std::move(condition.Expressions);
    taken->Predicates = std::move(condition.Predicates);
    Items.push_back(std::move(taken));
}

void TZEMScanSearchConditionArray::Delete(std::int32_t index) {
    if (index < 0 || index >= Count()) {
        throw EZEMException::CreateFmt(10413, "Invalid item number - ItemNo = %d, ItemCount = %d",
                                       index, Count());
    }
    if (Items[static_cast<std::size_t>(index)] == nullptr) {
        throw EZEMException(10414, "Nil pointer occured");
    }
    Items.erase(Items.begin() + index);
}

void TZEMScanSearchConditionArray::RemoveUnusedConditions(std::int32_t& index1,
                                                          std::int32_t& index2) {
    // Every entry is examined, the last one included.
    for (std::int32_t i = 0; i < Count();) {
        if (i == index1 || i == index2 || !(*this)[i]->FromPredicate) {
            ++i;
            continue;
        }
        // The next entry slides into position i, so i does not advance. With four predicate
        // conditions and 1 and 3 chosen, deleting the first makes them 0 and 2, and deleting the
        // one between them makes them 0 and 1. A choice of -1 is never above i and stays -1.
        Delete(i);
        if (index1 > i) --index1;
        if (index2 > i) --index2;
    }
}

}  // namespace orlo::engine
