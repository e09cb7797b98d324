// TZEMCursorAppend: posting new records through a table's cursor.
#include "engine/sql/operators/cursor_append.h"

#include "engine/components/engine_error.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {

TZEMCursorAppend::TZEMCursorAppend(TZEMLocalCursor& cursor)
    : cursor_(cursor), before_(cursor.CurrentRecord) {
    buffer_ = cursor.AllocRecordBuffer();
    cursor.CurrentRecord = buffer_;
}

TZEMCursorAppend::~TZEMCursorAppend() {
    cursor_.CurrentRecord = before_;
    cursor_.FreeRecordBuffer(buffer_);
}

void TZEMCursorAppend::NewRecord() {
    cursor_.InitRecord(buffer_, true);
}

void TZEMCursorAppend::Post() {
    cursor_.Post(true);
    CheckEngineResult(cursor_.LastResult, cursor_.LastErrorMessage);
}

}  // namespace orlo::engine
