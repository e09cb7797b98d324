#include "engine/foundation/search/scan_search_condition_array.h"

#include "engine/foundation/errors/engine_exception.h"

namespace orlo::engine {

void TZEMScanSearchConditionArray::AddExpression(TZEMCursorExpression* expression) {
    auto condition = std::make_unique<TZEMScanSearchCondition>(false);
    condition->Expression = expression;
    Items.push_back(std::move(condition));
}

void TZEMScanSearchConditionArray::AddCondition(const TZEMScanSearchCondition& condition) {
    if (condition.Expression == nullptr && condition.IndexID == -1) {
        throw EZEMException::CreateFmt(10388, "Invalid scan condition - indexID = %d, count = %d",
                                       condition.IndexID, Count());
    }
    auto copy = std::make_unique<TZEMScanSearchCondition>(false);
    copy->Assign(condition);
    Items.push_back(std::move(copy));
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
        Delete(i);
        if (index1 > i) --index1;
        if (index2 > i) --index2;
    }
}

}  // namespace orlo::engine
