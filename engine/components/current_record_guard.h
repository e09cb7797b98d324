// Puts a cursor's record buffer back, on every path, to the one it had when the guard began.
#pragma once

#include <cstdint>

#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {

struct CurrentRecordGuard {
    TZEMLocalCursor& cursor;
    std::uint8_t* previous = cursor.CurrentRecord;
    ~CurrentRecordGuard() { cursor.CurrentRecord = previous; }
};

}  // namespace orlo::engine
