// TZEMCursorAppend: new records posted into a table through its cursor as a dataset's insert
// and post make them: the new record with its column defaults, the values the caller sets
// into the cursor's current record, the post; a failing post raises its error. For its scope
// the cursor works on a record buffer of its own; its buffer before is put back after.
#pragma once

#include "engine/sql/operators/own_record.h"

namespace orlo::engine {

class TZEMLocalCursor;

class TZEMCursorAppend {
  public:
    explicit TZEMCursorAppend(TZEMLocalCursor& cursor);
    TZEMCursorAppend(const TZEMCursorAppend&) = delete;
    TZEMCursorAppend& operator=(const TZEMCursorAppend&) = delete;

    // The cursor's current record becomes a new one with the column defaults.
    void NewRecord();
    void Post();

  private:
    TZEMLocalCursor& cursor_;
    TZEMOwnRecord record_;
};

}  // namespace orlo::engine
