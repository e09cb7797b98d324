// The rows a data-changing statement's query found, listed before the statement changes
// them, and its query condition lifted while it does: a row changed or deleted is neither
// asked again nor looked for again.
#pragma once

#include <vector>

#include "engine/components/framework/data_set.h"

namespace orlo::engine {

class TZEMCursorExpression;
class TZEMLocalCursor;
class TZEMTable;

// The bookmarks of the query's rows in its order: read through its cursor, or with
// !throughCursor by a walk of its dataset, with the same rows and errors.
std::vector<TBookmark> FoundRows(TZEMTable& rows, bool throughCursor);

// Lifts the cursor's query condition for a scope (a null cursor lifts nothing); it comes
// back with a fresh bitmap, so the next search works out its set of records afresh.
class TZEMLiftedCondition {
  public:
    explicit TZEMLiftedCondition(TZEMLocalCursor* cursor);
    ~TZEMLiftedCondition();
    TZEMLiftedCondition(const TZEMLiftedCondition&) = delete;
    TZEMLiftedCondition& operator=(const TZEMLiftedCondition&) = delete;

  private:
    TZEMLocalCursor* cursor_;
    TZEMCursorExpression* condition_ = nullptr;
};

}  // namespace orlo::engine
