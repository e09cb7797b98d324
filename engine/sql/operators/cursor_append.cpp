// TZEMCursorAppend: posting new records through a table's cursor.
#include "engine/sql/operators/cursor_append.h"

#include "engine/components/engine_error.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {

TZEMCursorAppend::TZEMCursorAppend(TZEMLocalCursor& cursor) : cursor_(cursor), record_(cursor) {}

void TZEMCursorAppend::NewRecord() {
    cursor_.InitRecord(record_.Buffer(), true);
}

void TZEMCursorAppend::Post() {
    // The outcome of the post is read from the cursor's LastResult and LastErrorMessage, so the
    // check has to follow directly, before the cursor is used again.
    cursor_.Post(true);
    CheckEngineResult(cursor_.LastResult, cursor_.LastErrorMessage);
}

}  // namespace orlo::engine
