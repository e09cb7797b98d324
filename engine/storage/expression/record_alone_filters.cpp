#include "engine/storage/expression/record_alone_filters.h"

#include <atomic>

namespace orlo::engine {
namespace {

std::atomic<TZEMRecordAloneCheck> registered{nullptr};

}  // namespace

void RegisterRecordAloneCheck(TZEMRecordAloneCheck check) {
    registered.store(check, std::memory_order_release);
}

bool AnswersByRecordAlone(const TZEMCursorExpression& filter) {
    const TZEMRecordAloneCheck check = registered.load(std::memory_order_acquire);
    return check != nullptr && check(filter);
}

}  // namespace orlo::engine
