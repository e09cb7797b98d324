// TZEMCursor: one user's view of one table: which table of which session, its record
// layout, the current record and its buffers, and the position flags. The table and
// database objects read and write these fields while they serve the cursor.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/records/navigation_info.h"

namespace orlo::engine {

class TZEMBaseSession;
class TZEMCursorExpression;
class TZEMIndexPositionCache;
class TZEMRecordBitmap;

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

    // What restricts the records the cursor shows (none of them owned here).
    TZEMCursorExpression* QueryFilter = nullptr;
    TZEMCursorExpression* FilterExpression = nullptr;
    // The dataset's record filter: asked with Owner and a record buffer whose bookmark
    // bytes (at RecordSize) hold the record's identifier.
    std::function<bool(void* owner, std::uint8_t* recordBuffer)> FilterRecordEvent;
    void* Owner = nullptr;
    // Key range on the current index: memory record buffers holding the bounds in their
    // leading index columns.
    std::uint8_t* RangeStartKey = nullptr;
    std::int32_t RangeStartKeyFieldCount = 0;
    bool RangeStartExclusive = false;
    std::uint8_t* RangeEndKey = nullptr;
    std::int32_t RangeEndKeyFieldCount = 0;
    bool RangeEndExclusive = false;
    // Above 0: only the first record of every run of equal keys over that many columns.
    std::int32_t IndexFieldCount = 0;
    // The current key of a cursor with IndexFieldCount above 0 while it steps.
    std::uint8_t* KeyBuffer = nullptr;
    // The key FindKey looks for, its size in bytes and its number of index columns.
    std::uint8_t* SearchKey = nullptr;
    std::int32_t SearchKeySize = 0;
    std::int32_t SearchKeyFieldCount = 0;
    TZEMIndexPositionCache* PositionCache = nullptr;
    // The set of visible records of a restricted cursor.
    TZEMRecordBitmap* RecordBitmap = nullptr;
    // The current record as it stood before a step that the cursor's restrictions may turn
    // down (the table's StepToAdjacentMatch), kept for the next step so that a step copies
    // the record without allocating.
    std::vector<std::uint8_t> SavedRecord;
    // The record a delete has just read from its table into a buffer to check it unchanged,
    // with the table's change counter then. While the cursor's current record, its buffer and
    // the counter are still these, the buffer holds the stored record as a read would give it.
    struct TReadForDelete {
        const std::uint8_t* Buffer = nullptr;
        TZEMRecordID RecordID{};
        std::int32_t ChangeCounter = 0;
    };
    TReadForDelete ReadForDelete;
    // A record read from the table and found stored, with the stamp of the table's records
    // then (TZEMDiskTableData::StampRead): while the cursor's current record and that stamp
    // are still these, the record is stored as it was read. OldRecordRead: the buffer
    // OldRecord points to holds the record as read (TZEMLocalCursor::NoteOldRecordRead),
    // which an update's post takes for its check read. CheckedRecord: the record an update's
    // post has just checked unchanged, which the table takes for its existence check.
    struct TStampedRead {
        const std::uint8_t* Buffer = nullptr;
        TZEMRecordID RecordID{};
        std::int32_t ChangeCounter = 0;
        std::uint64_t LayoutVersion = 0;
    };
    TStampedRead OldRecordRead;
    TStampedRead CheckedRecord;
    // What a step in index order may take from the searches (TZEMTableData::
    // StepToAdjacentMatch). Side: the last search with the cursor's restrictions alone in
    // IndexID's order answered every predicate of these two filters (which answer by the
    // record alone) by bounds of that index on one side, -1 lower or 1 upper; 0 knows
    // nothing. Taken: the last record the cursor took as passing its restrictions, with the
    // table's stamps then. Its neighbour away from the bounds passes them as it did.
    struct TBoundsNote {
        const TZEMCursorExpression* QueryFilter = nullptr;
        const TZEMCursorExpression* FilterExpression = nullptr;
        std::int32_t IndexID = -1;
        std::int32_t Side = 0;
        bool HasTaken = false;
        TZEMRecordID Taken{};
        std::int32_t ChangeCounter = 0;
        std::uint64_t LayoutVersion = 0;
    };
    TBoundsNote BoundsNote;
    // Whether the two filters answer by the record alone, asked once for the filter objects
    // named here (a step answered by a complete bitmap asks on every step). The filter
    // setters drop it, as a new filter may take a freed one's address.
    struct TRecordAloneNote {
        const TZEMCursorExpression* QueryFilter = nullptr;
        const TZEMCursorExpression* FilterExpression = nullptr;
        bool Known = false;
        bool Answer = false;
    };
    TRecordAloneNote RecordAloneNote;
    // Off: the filters are asked again each time (tests compare both ways).
    static inline bool RecordAloneAnswerKeptAllowed = true;
    // Drops what was learnt of the filters (BoundsNote, RecordAloneNote) when they change: a
    // new filter may take a freed one's address.
    void ForgetFilterNotes() {
        BoundsNote = {};
        RecordAloneNote = {};
    }

    bool HasFilters() const {
        return QueryFilter != nullptr || FilterExpression != nullptr || FilterRecordEvent;
    }
    bool IsRestricted() const {
        return HasFilters() || RangeStartKey != nullptr || RangeEndKey != nullptr ||
               IndexFieldCount > 0;
    }
};

}  // namespace orlo::engine
