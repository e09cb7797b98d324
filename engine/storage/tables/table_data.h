// TZEMTableData: one open table, shared by every cursor of every session that has it
// open. It owns the table's field, index, constraint and record managers and works under
// its database's lock (Lock and Unlock enter and leave it; the lock is re-entrant). The
// destructor frees the managers and takes the table out of its database's Tables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/records/base_record_manager.h"
#include "engine/storage/records/navigation_info.h"

namespace orlo::engine {

class TZEMBaseConstraintManager;
class TZEMDeferredRows;
class TZEMBaseFieldManager;
class TZEMBaseIndexManager;
class TZEMBaseSession;
class TZEMConstraintDefs;
class TZEMCursor;
class TZEMDatabaseData;
class TZEMCursorExpression;
class TZEMDiskTableData;
class TZEMFieldDefs;
class TZEMIndexDef;
class TZEMIndexDefs;
class TZEMIndexPositionCache;
class TZEMKeyPath;
class TZEMScanSearchCondition;
class TZEMLocalBLOBStream;
class TZEMPageManager;
class TZEMRecordBitmap;

// Raises `code`, "Error creating table - no fields were specified", when the definitions
// hold no field; each step that needs fields passes its own code.
void RequireFields(const TZEMFieldDefs& fieldDefs, std::int32_t code);

// The stored form of a BLOB value as a table hands it between tables unpacked: all zero
// for a NULL field.
struct TZEMBlobHeader {
    std::int32_t BlockCount = 0;
    std::int64_t UncompressedSize = 0;
    std::int64_t StoredSize = 0;
};

class TZEMTableData {
  public:
    TZEMTableData(TZEMDatabaseData* database, std::string tableName);
    virtual ~TZEMTableData();
    TZEMTableData(const TZEMTableData&) = delete;
    TZEMTableData& operator=(const TZEMTableData&) = delete;

    // The object as a table of a database file, null for every other kind: a virtual call
    // where a cursor asks on every record it posts or reads.
    virtual TZEMDiskTableData* AsDiskTable() { return nullptr; }
    // (Re)creates the record manager for the current record size.
    virtual void CreateRecordManager() = 0;
    // Gives every definition of the list a new object id and makes copies of them the
    // table's columns: layouts computed, auto-increment counters reset.
    virtual void SetFieldDefs(TZEMFieldDefs& fieldDefs);
    // Gives every definition of the list a new object id, in order.
    void GiveObjectIDs(TZEMFieldDefs& fieldDefs);
    // Tells the cursor where the first column starts and how large a record is. A table
    // without columns raises 10131 unless the designer flag is set (then the size is 0).
    virtual void InitCursorLayout(TZEMCursor* cursor);
    // Outside a transaction, commits (or drops) the session's page changes.
    virtual void CommitChanges(std::int32_t sessionId, bool inTransaction);
    virtual void RollbackChanges(std::int32_t sessionId, bool inTransaction);
    virtual void CreateTable(TZEMCursor* cursor, const TZEMFieldDefs& fieldDefs,
                             const TZEMIndexDefs& indexDefs,
                             const TZEMConstraintDefs& constraintDefs) = 0;
    // CreateTable, after the cursor's checks made checked, a copy of fieldDefs: a table
    // that would copy fieldDefs may take checked over instead (left empty then).
    virtual void CreateFromChecked(TZEMCursor* cursor, const TZEMFieldDefs& fieldDefs,
                                   TZEMFieldDefs& checked, const TZEMIndexDefs& indexDefs,
                                   const TZEMConstraintDefs& constraintDefs) {
        static_cast<void>(checked);
        CreateTable(cursor, fieldDefs, indexDefs, constraintDefs);
    }
    // Unless forced, a table with attached cursors raises 20017; cursor may be nil.
    virtual void DeleteTable(TZEMCursor* cursor, bool force);
    // Attached cursors raise 10150; otherwise the table takes the new name.
    virtual void RenameTable(const std::string& newName, TZEMCursor* cursor);
    virtual void ConnectCursor(TZEMCursor* cursor);
    virtual void DisconnectCursor(TZEMCursor* cursor);
    // Renames a column and the index columns that name it: 30343 when oldName is no
    // column, 30344 when newName already is one.
    virtual void RenameField(const std::string& oldName, const std::string& newName);
    // Copies of the definitions, each with a new object id, become the table's indexes.
    virtual void SetIndexDefs(const TZEMIndexDefs& indexDefs);
    // Copies with new object ids and the table's name, bound and named; a kind other than
    // primary key, unique, NOT NULL or CHECK raises UnsupportedConstraintCode().
    virtual void SetConstraintDefs(const TZEMConstraintDefs& constraintDefs);
    // Resets the auto-increment counters and empties every index.
    virtual void EmptyTable(TZEMCursor* cursor);
    // Builds the index (and, unless it or the table is temporary, its constraint); the
    // cursor keeps its position.
    virtual void AddIndex(TZEMIndexDef& indexDef, TZEMCursor* cursor);
    // Drops the index, and first its constraint when a cursor is given.
    virtual void DeleteIndex(std::int32_t indexId, TZEMCursor* cursor);
    // Exclusive upper bound of the physical numbers of the session's view of the table.
    virtual std::int64_t GetPageRecordLimit(std::int32_t sessionId) = 0;
    virtual std::int64_t RecordIDToPhysicalNo(const TZEMRecordID& recordId) = 0;
    virtual void PhysicalNoToRecordID(TZEMRecordID& recordId, std::int64_t physicalNo) = 0;
    // Drops what the table caches for a record buffer that is about to be freed.
    virtual void ReleaseRecordBuffer(std::uint8_t*) {}
    // Stores an edited BLOB value and writes its reference into the record buffer.
    virtual void StoreBlobStream(TZEMCursor* cursor, std::int32_t fieldNo,
                                 TZEMLocalBLOBStream* stream) = 0;
    // Drops what the cursor's record buffer holds for a BLOB column's value.
    virtual void ReleaseBlobCache(TZEMCursor*, std::uint8_t*, std::int32_t) {}
    // ReleaseBlobCache for every BLOB column.
    virtual void ReleaseAllBlobCaches(TZEMCursor* cursor, std::uint8_t* buffer);
    // A BLOB stream over a column of the cursor's current record; written from empty
    // with isInsert, mode 0 or a NULL field.
    virtual TZEMLocalBLOBStream* OpenBlobStream(TZEMCursor* cursor, bool isInsert,
                                                std::int32_t fieldNo, std::uint8_t mode) = 0;
    // OpenBlobStream in mode 1 for a cursor that keeps `spare`, a read stream of this table
    // it closed and let go (TZEMLocalBLOBStream::LetGo): a table that can reopens the spare
    // over the column's value, and takes it.
    virtual TZEMLocalBLOBStream* OpenReadStream(TZEMCursor* cursor, std::int32_t fieldNo,
                                                std::unique_ptr<TZEMLocalBLOBStream>& spare);
    // OpenBlobStream in another mode for a cursor that keeps `spare`, a write stream of this
    // table it closed and emptied (TZEMLocalBLOBStream::Empty): a table that can restarts the
    // spare for a value written from empty, and takes it.
    virtual TZEMLocalBLOBStream* OpenWriteStream(TZEMCursor* cursor, bool isInsert,
                                                 std::int32_t fieldNo, std::uint8_t mode,
                                                 std::unique_ptr<TZEMLocalBLOBStream>& spare);
    // The stored form of a BLOB column: header and a new memory block (none for NULL).
    virtual void ReadBlob(TZEMCursor* cursor, std::int32_t fieldNo, std::uint8_t* recordBuffer,
                          TZEMBlobHeader& header, void*& data) = 0;
    // Makes such a stored form the column's value; an empty one leaves the column NULL.
    virtual void WriteBlob(TZEMCursor* cursor, std::int32_t fieldNo, std::uint8_t* recordBuffer,
                           const TZEMBlobHeader& header, const void* data) = 0;
    virtual void FreeBlob(TZEMCursor* cursor, std::int32_t fieldNo, std::uint8_t* recordBuffer,
                          const TZEMBlobHeader& header, void*& data) = 0;
    // Stores the cursor's record buffer as a new record (indexes and bitmap updated).
    virtual bool InsertRecord(TZEMCursor* cursor) = 0;
    virtual bool DeleteRecord(TZEMCursor* cursor) = 0;
    virtual bool UpdateRecord(TZEMCursor* cursor) = 0;
    // 1-based record number in physical order.
    virtual void GotoPhysicalNo(TZEMCursor* cursor, std::int64_t physicalNo) = 0;
    virtual std::int64_t GetPhysicalNo(TZEMCursor* cursor) = 0;
    virtual std::int64_t GetTableRecordCount(TZEMCursor* cursor) = 0;
    // The last auto-increment value the column gave in the session; 0 in the base.
    virtual std::int64_t GetLastAutoincValue(std::int32_t fieldNo, TZEMBaseSession* session);
    // Called for every open table when a session rolls back.
    virtual void RollbackTable(std::int32_t sessionId);

    // Table operations over a cursor's restrictions (every engine shares them).
    // The next, prior or current visible record into the cursor's buffer: a navigation
    // result code (an empty table answers grEOF).
    virtual std::uint8_t GetRecord(TZEMCursor* cursor, std::uint8_t getMode);
    // The records a walk of GetRecord(grmNext) from before the first would read, in the same
    // order, from the one search that walk's first read runs: for a cursor in no index whose
    // filters an index range leads, each record is checked once by that search's plan and
    // none is read into the cursor. NotPlanned lists nothing and leaves the cursor as it was
    // (a cursor in an index, a range or a reader of deferred rows; no range leads the plan);
    // NotRead where GetRecord would answer grNoRecord for the table's read lock.
    virtual TZEMMatchListing ListMatches(TZEMCursor* cursor, std::vector<TZEMRecordID>& matches);
    // Moves to the first record that satisfies the expression (a nil one raises 10272);
    // the position stays when there is none.
    virtual bool Locate(TZEMCursor* cursor, TZEMCursorExpression* expression);
    // The first record whose key compares to the cursor's SearchKey by mode (a scan
    // operator) on the current index; none set raises 20258.
    virtual bool FindKey(TZEMCursor* cursor, std::uint8_t mode);
    // 1-based, clamped to the visible records.
    virtual void SetRecNo(TZEMCursor* cursor, std::int64_t recNo);
    // -1 off the records.
    virtual std::int64_t GetRecNo(TZEMCursor* cursor);
    std::int64_t GetRecordCount(TZEMCursor* cursor);
    // The count, or limit when the count is limit or more: a restricted cursor's search for
    // its records stops at the limit and leaves no bitmap (nor the cursor moved).
    std::int64_t CountRecordsUpTo(TZEMCursor* cursor, std::int64_t limit);
    // Whether every index condition the cursor's filters give is one of the cursor's index.
    bool FiltersLeadInOrder(TZEMCursor* cursor);
    void RefreshCursorBitmap(TZEMCursor* cursor);
    void RebuildCursorBitmap(TZEMCursor* cursor);
    std::uint8_t GetRecordFiltered(TZEMCursor* cursor, std::uint8_t getMode, bool fillBitmap);
    // The first of the cursor's next few neighbours in its order (the next one alone where a
    // complete bitmap answers), when that record passes the cursor's restrictions: then it is the
    // next one a search would find, for steps from the remembered index position. False leaves it
    // to the search, the cursor untouched or on the last neighbour it turned down.
    bool StepToAdjacentMatch(TZEMCursor* cursor, std::uint8_t getMode);
    // Whether the record, the cursor's index position remembers it, is outside the cursor's
    // complete bitmap.
    bool OutsideCompleteBitmap(TZEMCursor* cursor, const TZEMRecordID& recordId);
    // Off: a walk in index order steps to one neighbour only and searches from its current
    // record (tests compare both ways).
    static inline bool StepsOverTurnedDownAllowed = true;
    // Off: a walk in record-id order (no index) steps to one neighbour only and searches
    // from the one it turned down.
    static inline bool PhysicalStepsOverTurnedDownAllowed = true;
    static constexpr std::int32_t kStepsOverTurnedDown = 16;
    // Off: a key search of an unrestricted cursor plans and runs a table search as any
    // other search does (tests compare both ways).
    static inline bool KeyRangeFirstEntryAllowed = true;
    // Off: a key search looks its index up again for the walk of the key's range, after
    // the lookup for the test of a key the index knows it lacks (tests compare both ways).
    static inline bool IndexLookedUpOnceAllowed = true;
    // Off: a record a complete bitmap's search finds in index order leaves no index position
    // behind, and the next step finds its entry by a descent (tests compare both ways).
    static inline bool BitmapFindsRememberedAllowed = true;
    // Off: a step in index order tests the cursor's filters on its neighbour also where the
    // cursor's bounds note (TZEMCursor::BoundsNote) answers for them (tests compare both ways).
    static inline bool NotedBoundsAnswerStepsAllowed = true;
    // Notes the record as the last one the cursor took as passing its restrictions.
    void NoteTaken(TZEMCursor* cursor, const TZEMRecordID& recordId);
    // Whether the cursor's bounds note answers for its filters on the neighbour a step in
    // getMode's direction reads from its current record.
    bool NotedBoundsAnswerStep(const TZEMCursor* cursor, std::uint8_t getMode) const;
    // Through the request's index unless it reads the current record or none is named.
    void GetRecordAny(std::int32_t sessionId, TZEMNavigationInfo& request,
                      std::int32_t changeCounter, TZEMIndexPositionCache* positionCache);
    bool RangeHolds(TZEMCursor* cursor);
    bool RecordMatchesCursor(TZEMCursor* cursor);
    // Deletes the first index until none is left.
    void DeleteAllIndexes(TZEMCursor* cursor);
    void EmptyAllIndexes(std::int32_t sessionId);
    // The index serving the lists, made as a temporary one when there is none.
    void FindOrCreateIndex(TZEMCursor* cursor, const std::vector<std::string>& fieldNames,
                           const std::vector<std::string>& descFields,
                           const std::vector<std::string>& caseFields, bool& created,
                           std::string& indexName);
    // FindOrCreateIndex for a cursor that reads its filtered records once, in the index's
    // order: a missing index is made partial, over only the records the filter takes, when
    // an index range leads the filter's plan (the same plan and checks as the filtered walk
    // of a whole index would search with); otherwise as FindOrCreateIndex.
    // With trustFilter (the cursor's query filter reads the record alone and never fails),
    // the partial index remembers the filter and the table's stamps (TZEMListedMatches).
    void FindOrCreateIndexOverMatches(TZEMCursor* cursor,
                                      const std::vector<std::string>& fieldNames,
                                      const std::vector<std::string>& descFields,
                                      const std::vector<std::string>& caseFields, bool& created,
                                      std::string& indexName, bool trustFilter);
    // Whether every entry of the cursor's index is a record its restrictions take: a partial
    // index built over the records of its query filter alone, trusted by its statement,
    // while the table is as the build left it (a store no other process writes). Its
    // records are then taken without testing the filter again.
    bool ListsOnlyMatches(const TZEMCursor* cursor) const;
    // Whether ListsOnlyMatches may answer true; tests turn it off to test every record.
    static inline bool TrustListedMatches = true;
    bool IndexExists(TZEMCursor* cursor, const std::vector<std::string>& fieldNames,
                     const std::vector<std::string>& descFields,
                     const std::vector<std::string>& caseFields);
    // False when the record no longer exists.
    bool GetKeyPathOfRecord(std::int32_t sessionId, std::int32_t indexId, TZEMKeyPath& keyPath,
                            const TZEMRecordID& recordId);
    // The record id at a path of positions, which becomes the entry's full path.
    void GetRecordIDAtPath(std::int32_t sessionId, std::int32_t indexId, TZEMRecordID& recordId,
                           TZEMKeyPath& keyPath);
    // The one search: the cursor's restrictions, the expression and the key condition as
    // index range conditions, the cheapest plan run to find the nearest matching record
    // or to fill the bitmap.
    bool SearchRecords(TZEMCursor* cursor, TZEMCursorExpression* expression,
                       const TZEMScanSearchCondition* keyCondition, bool fromStart, bool forward,
                       TZEMRecordID& recordId, TZEMRecordBitmap* bitmap, bool fillBitmap);

    void Lock();
    void Unlock();

    // The cursor's session id; the internal session -2 without a cursor or session.
    static std::int32_t SessionIDOf(const TZEMCursor* cursor);
    // Whether the cursor's session is inside an explicit transaction.
    static bool InTransaction(const TZEMCursor* cursor);
    // CommitChanges for the cursor's session and transaction state.
    void CommitForCursor(const TZEMCursor* cursor);

    TZEMPageManager* PageManager = nullptr;
    TZEMDatabaseData* Database;
    std::string TableName;
    std::unique_ptr<TZEMBaseFieldManager> FieldManager;
    std::unique_ptr<TZEMBaseConstraintManager> ConstraintManager;
    std::unique_ptr<TZEMBaseIndexManager> IndexManager;
    std::unique_ptr<TZEMBaseRecordManager> RecordManager;
    std::vector<TZEMCursor*> Cursors;  // not owned
    bool MemoryOnly = false;
    // Rows of this temporary result table still to come from their source (not owned):
    // the cursors of the table fill them before they read past what is there.
    TZEMDeferredRows* Deferred = nullptr;

  protected:
    // The error code of an unsupported constraint kind, which each engine names itself.
    virtual std::int32_t UnsupportedConstraintCode() const { return 30058; }
};

}  // namespace orlo::engine
