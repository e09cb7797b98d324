// TZEMCursor: one user's view of one table: which table of which session, its record
// layout, the current record and its buffers, and the position flags. The table and
// database objects read and write these fields while they serve the cursor.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/navigation_info.h"

namespace orlo::engine {

class TZEMBaseSession;

class TZEMCursor {
  public:
    TZEMCursor() = default;
    virtual ~TZEMCursor() = default;
    TZEMCursor(const TZEMCursor&) = delete;
    TZEMCursor& operator=(const TZEMCursor&) = delete;

    std::string TableName;
    // Object id of the current index; -1 reads in physical order.
    std::int32_t IndexID = -1;
    bool ReadOnly = false;
    bool Exclusive = false;
    // The table belongs to the "MEMORY" database.
    bool InMemory = false;
    // The table belongs to the "TEMP" database.
    bool Temporary = false;
    TZEMBaseSession* Session = nullptr;
    bool TableOpen = false;
    std::uint8_t* CurrentRecord = nullptr;
    std::uint8_t* OldRecord = nullptr;
    bool MemoryOnly = false;
    bool RecoverOnOpen = false;
    // Memory offset of the first column (the null bitmap size); 0 without columns.
    std::int32_t FirstFieldOffset = 0;
    // Memory record size: null bitmap and every column.
    std::int32_t RecordSize = 0;
    // An implicit (auto-commit) change is pending: the table does not commit each step.
    bool ImplicitChange = false;
    // The table's open lock (shared or exclusive) is held for the cursor's session.
    bool TableLocked = false;
    TZEMRecordID CurrentRecordID{};
    // Before the first / after the last record (EOF itself is a C macro).
    bool Bof = true;
    bool Eof = false;
};

}  // namespace orlo::engine
