/*
 * Asks a registered check whether a cursor's filters answer by the record alone, and keeps the
 * last answer in the cursor beside the two filter pointers it was found for, so that another
 * pointer in either place makes it be worked out again.
 */
#include "engine/storage/expression/record_alone_filters.h"

#include <atomic>

#include "engine/storage/records/cursor.h"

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

bool CursorFiltersAnswerByRecordAlone(TZEMCursor& cursor) {
    TZEMCursor::TRecordAloneNote& note = cursor.RecordAloneNote;
    if (TZEMCursor::RecordAloneAnswerKeptAllowed && note.Known &&
        note.QueryFilter == cursor.QueryFilter &&
        note.FilterExpression == cursor.FilterExpression) {
        return note.Answer;
    }
    bool answer = true;
    for (const TZEMCursorExpression* filter : {cursor.QueryFilter, cursor.FilterExpression}) {
        // A missing filter does not count against the cursor; with no check registered, any filter
        // present makes the answer false.
        if (filter != nullptr && !AnswersByRecordAlone(*filter)) answer = false;
    }
    note = {cursor.QueryFilter, cursor.FilterExpression, true, answer};
    return answer;
}

}  // namespace orlo::engine
