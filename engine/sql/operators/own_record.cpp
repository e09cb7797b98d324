// TZEMOwnRecord: a cursor's own record buffer for a scope.
#include "engine/sql/operators/own_record.h"

#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {

TZEMOwnRecord::TZEMOwnRecord(TZEMLocalCursor& cursor)
    : cursor_(cursor), before_(cursor.CurrentRecord) {
    buffer_ = cursor.AllocRecordBuffer();
    cursor.CurrentRecord = buffer_;
}

TZEMOwnRecord::~TZEMOwnRecord() {
    cursor_.CurrentRecord = before_;
    cursor_.FreeRecordBuffer(buffer_);
}

}  // namespace orlo::engine
