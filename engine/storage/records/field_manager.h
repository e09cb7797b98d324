// TZEMBaseFieldManager: a table's column definitions, one auto-increment counter per
// column, default values for new records, the conversion of records between the memory
// and the disk layout, and the comparison of two memory records. Every engine uses this
// one class. Invariants: the layouts are computed whenever the definitions are set or
// loaded; a generated auto-increment value always fits its column's type; every change to
// the definitions drops the copy the cursors share, so a cursor made after it copies them
// again; a list set through a checked copy is copied for the cursors without looking its
// names up again, one loaded or changed from outside with them. No lock of its own: callers
// hold the owning database's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/streams/stream.h"
#include "engine/storage/metadata/field_def.h"

namespace orlo::engine {

class TZEMBaseSession;
class TZEMTableData;

class TZEMBaseFieldManager {
  public:
    explicit TZEMBaseFieldManager(TZEMTableData* table);
    virtual ~TZEMBaseFieldManager() = default;
    TZEMBaseFieldManager(const TZEMBaseFieldManager&) = delete;
    TZEMBaseFieldManager& operator=(const TZEMBaseFieldManager&) = delete;

    // Advances the column's counter and returns the new value: 30402 for a column number
    // out of range, 30403 beyond the counters, 20160 past the maximum unless cycled.
    virtual std::int64_t GetNextAutoincValue(std::int32_t fieldNo);
    // Writes the default of every non-BLOB column that has one and clears its null bit;
    // an expression default that gives NULL leaves the column NULL.
    virtual void ApplyDefaultValues(TZEMBaseSession* session, std::uint8_t* recordBuffer);
    // For each auto-increment column: a NULL one takes the next value; a given one raises
    // the counter when the counter is below it.
    virtual void ApplyAutoincValues(TZEMBaseSession* session, std::uint8_t* recordBuffer);
    // GetNextAutoincValue, remembered as the session's last value of the column.
    virtual std::int64_t TakeNextAutoincValue(TZEMBaseSession* session, std::int32_t fieldNo);
    // The session's last value of the column; without one 30012 in a multi-user session,
    // else the counter (0 for a column that is no auto-increment one).
    virtual std::int64_t GetSessionLastAutoincValue(TZEMBaseSession* session, std::int32_t fieldNo);

    // Off: the copy the cursors share checks a list set through a checked copy for repeated
    // names again (tests compare both ways).
    static inline bool DistinctNamesCopiedUncheckedAllowed = true;
    // Off: an insert walks the columns for auto-increment and BLOB ones even in a table known
    // to have none (tests compare both ways).
    static inline bool AbsentKindsSkippedAllowed = true;
    // Off: every conversion between the layouts works out both record sizes again to see
    // whether its copy plan still stands, also while the copy the cursors share stands
    // (tests compare both ways).
    static inline bool RunsKeptWithSharedAllowed = true;
    // Off: RecordsEqual compares the null bitmap and then each slot on its own instead of
    // each run of slots that lie back to back (tests compare both ways).
    static inline bool EqualByRunsAllowed = true;

    // Copies the definitions, computes both layouts and resets the counters.
    void SetFieldDefs(const TZEMFieldDefs& fieldDefs);
    // The same with the definitions taken over (fieldDefs is left empty): a list already
    // copied, and so checked for repeated names, needs no second copy.
    void TakeFieldDefs(TZEMFieldDefs& fieldDefs);
    // One counter per column: its initial value for auto-increment columns, else 0.
    void ResetAutoincCounters();
    // The definitions' stream form; loading also computes the layouts and resets the
    // counters.
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;

    // The columns as a cursor reads them (layouts computed, PhysicalFieldNo its position): a
    // copy shared by the table's cursors instead of one per open, which no one changes.
    // `fresh` makes it again all the same (tests compare with a copy per open).
    std::shared_ptr<const TZEMFieldDefs> SharedFieldDefs(bool fresh = false);
    // For a change made to FieldDefs from outside (a renamed column): the next copy checks
    // the names again.
    void DropSharedFieldDefs() {
        shared_.reset();
        namesDistinct_ = false;
        kinds_ = {};
        runsShared_ = false;
        runsFieldCount_ = -1;  // a reordered layout may keep the count and both sizes
    }
    // Whether the definitions surely hold no auto-increment (BLOB) column: worked out when the
    // copy the cursors share is made and forgotten with it, so that no change to them is
    // missed; false while no copy stands.
    bool KnownWithoutAutoinc() const {
        return AbsentKindsSkippedAllowed && kinds_.known && !kinds_.autoinc;
    }
    bool KnownWithoutBlobs() const {
        return AbsentKindsSkippedAllowed && kinds_.known && !kinds_.blob;
    }

    // Counter stream form at position in a buffer of bufferSize bytes: Count (i32), then
    // Count Int64 values, little-endian; position advances past it. Loading sets the number
    // of counters to Count; a Count that is negative or runs past the buffer raises 10423.
    void LoadAutoincCounters(const std::uint8_t* buffer, std::int64_t bufferSize,
                             std::int64_t& position);
    // Raises 10423 when the form does not fit the buffer.
    void SaveAutoincCounters(std::uint8_t* buffer, std::int64_t bufferSize,
                             std::int64_t& position) const;
    // Bytes of the counter stream form.
    std::int64_t AutoincCountersSize() const;

    // Both move the null bitmap and the first disk-size bytes of every slot; the target
    // record is zeroed first, so the engine bytes of a BLOB slot never travel.
    void DiskToMemory(const std::uint8_t* diskRecord, std::uint8_t* memoryRecord) const;
    void MemoryToDisk(const std::uint8_t* memoryRecord, std::uint8_t* diskRecord) const;
    // Same null bitmap and same first disk-size bytes of every slot.
    bool RecordsEqual(const std::uint8_t* buffer1, const std::uint8_t* buffer2) const;
    // Whether a BLOB column exists; the first one must have a block size above 0 (10421).
    bool HasBlobFields() const;

    TZEMFieldDefs FieldDefs;
    TZEMTableData* Table;
    std::vector<std::int64_t> AutoincCounters;

  private:
    std::shared_ptr<const TZEMFieldDefs> shared_;
    // Whether FieldDefs holds no name twice: a copy SetFieldDefs made, or the checked copy
    // TakeFieldDefs took, that nothing has changed since.
    bool namesDistinct_ = false;
    // The kinds of column the definitions hold, while shared_ stands.
    struct ColumnKinds {
        bool known = false, autoinc = false, blob = false;
    };
    ColumnKinds kinds_;
    // One memcpy of the conversion: a run of slots (the null bitmap included) that lie
    // back to back in both layouts.
    struct CopyRun {
        std::int32_t memoryOffset;
        std::int32_t diskOffset;
        std::int32_t size;
    };
    // The runs of the current layout, rebuilt when the column count or a record size
    // no longer matches the one they were made for.
    const std::vector<CopyRun>& CopyRuns() const;
    // Zeroes the target record, then copies every run.
    void CopyRecord(const std::uint8_t* from, std::uint8_t* to, bool toDisk) const;

    mutable std::vector<CopyRun> copyRuns_;
    mutable std::int32_t runsFieldCount_ = -1;
    mutable std::int32_t runsMemorySize_ = -1;
    mutable std::int32_t runsDiskSize_ = -1;
    // Set when the runs were found standing while shared_ stood: they stand until it is
    // dropped, as nothing changes the definitions without dropping it.
    mutable bool runsShared_ = false;

    void RememberForSession(TZEMBaseSession* session, const TZEMFieldDef& field,
                            std::int64_t value);
};

}  // namespace orlo::engine
