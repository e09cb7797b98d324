// TZEMLocalCursor: one user's view of one table through its session: opening and closing,
// the table-level operations, the column lists, the record buffers, navigation and the
// record changes with their result codes (LastResult, 0 = success, -1 to -13 as the
// dataset layer words them). Rules:
// (1) every operation on the table runs under the database lock, left on every path;
// (2) a record buffer is RecordSize bytes of record, a 6-byte bookmark and a flag byte;
//     the bookmark and flag are written only after a successful insert;
// (3) outside an explicit transaction every change is committed when it is done, or at
//     CommitImplicitChange when an implicit change brackets several steps;
// (4) in multi-user mode a change is bracketed by table and record locks whose waits are
//     bounded (the retry counts below), and a record changed or deleted by another
//     process since it was read is reported, never overwritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/metadata/constraint_def.h"
#include "engine/storage/metadata/field_def.h"
#include "engine/storage/metadata/index_def.h"
#include "engine/storage/records/cursor.h"
#include "engine/storage/records/record_buffer.h"

namespace orlo::engine {

class TZEMDatabaseData;
class TZEMDiskTableData;
class TZEMCursorExpression;
class TZEMDeferredRows;
class TZEMIndexKeySet;
class TZEMIndexPositionCache;
class TZEMLocalBLOBStream;
class TZEMRecordBitmap;
class TZEMLocalSession;
class TZEMTableData;
class TZEMVariant;

// Result codes of the record operations.
enum TZEMCursorResult : std::int32_t {
    crOK = 0,
    crInsertFailed = -1,
    crUpdateFailed = -2,
    crDeleteFailed = -3,
    crUpdateModified = -4,
    crDeleteModified = -5,
    crUpdateDeleted = -6,
    crDeleteDeleted = -7,
    crPostError = -8,
    crTemporaryUpdate = -9,
    crTemporaryDelete = -10,
    crRecordLocked = -12,
    crTableLocked = -13,
};

// Open BLOB modes.
enum TZEMBlobOpenMode : std::uint8_t { bomWrite = 0, bomRead = 1, bomReadWrite = 2 };

class TZEMLocalCursor : public TZEMCursor {
  public:
    // Waits of the multi-user lock protocol (tests shorten them).
    struct LockWaits {
        std::int32_t EditTableTries = 900, EditTableDelayMs = 100;
        std::int32_t RecordTries = 15, RecordDelayMs = 100;
        std::int32_t PostTries = 2250, PostDelayMs = 40;
        std::int32_t DeleteTries = 900, DeleteDelayMs = 100;
    };
    static LockWaits Waits;
    // Tests turn the sharing of the table's definitions off to compare with cursors that copy
    // them at every open.
    static inline bool SharesDefinitions = true;
    // Off: a table made by CreateTable copies the column definitions again after their
    // checks copied them, instead of taking that copy over (tests compare both ways).
    static inline bool CheckedFieldDefsTakenAllowed = true;
    // Off: CreateTable checks definitions without indexes or constraints by writing their
    // stored forms to a stream that keeps nothing, instead of checking their names and
    // adding up their sizes (tests compare both ways).
    static inline bool StoredFormsCheckedInPlaceAllowed = true;
    // Off: CreateTable copies the column definitions handed over to it for their checks, as
    // it copies those it is lent, instead of checking them in place and making that list the
    // copy the table takes (tests compare both ways).
    static inline bool HandedFieldDefsCheckedInPlaceAllowed = true;
    // Whether a read stream over a disk table's BLOB cache that no caller holds any more is
    // kept when it closes and reopened for the cursor's next read of the same column, so
    // that such reads allocate no stream objects; tests turn it off to compare with a new
    // stream per read.
    static inline bool ReadStreamsKeptAllowed = true;
    // Whether a write stream of a column, emptied, is kept when it closes and restarted for
    // the cursor's next value written from empty into the same column, so that such writes
    // allocate no stream objects; tests turn it off to compare with a new stream per write.
    static inline bool WriteStreamsKeptAllowed = true;
    // Off: a browsed BLOB open reads its record again into a new buffer, and CloseBlob lists
    // the streams it closes in a new list, instead of in the cursor's buffer and list of the
    // last time (tests compare both ways).
    static inline bool BlobScratchKeptAllowed = true;
    // Off: a browsed BLOB open reads its record again also where the cursor's last read of
    // it still stands (a single-user file whose records did not change since, the buffer's
    // bytes as read), instead of taking that read (tests compare both ways).
    static inline bool BrowsedReadKeptAllowed = true;
    // Off: DeleteTable opens a MEMORY or TEMP table to read its column ids and looks the
    // table up twice more, as it does a disk table, instead of reading them off the table
    // object it finds once (tests compare both ways).
    static inline bool VolatileDeletesFoundOnceAllowed = true;
    // Off: SetProjection searches every name and alias among the columns even where each
    // names the column in its own place (tests compare both ways).
    static inline bool InPlaceProjectionsAllowed = true;
    // Off: a projection that names every column in its own place under its own name gets a
    // column list of its own instead of showing the cursor's columns (tests compare both
    // ways).
    static inline bool WholeProjectionsSharedAllowed = true;
    // Off: an update's post reads its record again to check it unchanged, also where OldRecord
    // holds the read noted by NoteOldRecordRead and nothing changed the table since (tests
    // compare both ways).
    static inline bool OldRecordReadKeptAllowed = true;
    // Off: a dataset's edit notes no read for its post to take, and the post of a table with
    // BLOB columns reads its record again whatever was noted (tests compare both ways).
    static inline bool EditReadKeptAllowed = true;
    // Off: ListMatches lists nothing, and the records are read one by one (tests compare
    // both ways).
    static inline bool MatchesListedAtOnceAllowed = true;

    TZEMLocalCursor();
    // Closes the table.
    ~TZEMLocalCursor() override;

    // ---- tables ----
    // Validates the definitions, then replaces a table of the same name; leaves the
    // cursor closed.
    void CreateTable(const TZEMFieldDefs& fieldDefs, const TZEMIndexDefs& indexDefs,
                     const TZEMConstraintDefs& constraintDefs);
    // The same, with column definitions the caller gives up: they are checked and laid out
    // in place, and a MEMORY or TEMP table takes them over (the list is left empty then).
    void CreateTable(TZEMFieldDefs&& fieldDefs, const TZEMIndexDefs& indexDefs,
                     const TZEMConstraintDefs& constraintDefs);
    void DeleteTable();
    void EmptyTable();
    void RenameTable(const std::string& newName);
    void OpenTable(const TZEMFieldDefs& fieldDefs, const TZEMIndexDefs& indexDefs,
                   const TZEMConstraintDefs& constraintDefs);
    // Opens the cursor on a given table object (the index builder's way) and fills the
    // column lists.
    void OpenOnTableData(TZEMTableData* tableData);
    void InitFieldDefs();
    void CloseTable();
    void LockTableData();
    void UnlockTableData();
    bool LockTable(std::uint8_t lockType, std::int32_t tries, std::int32_t delayMs);
    bool UnlockTable(std::uint8_t lockType, bool ifHeld = false);
    void RenameField(const std::string& oldName, const std::string& newName);
    // The table's index definitions, refreshed.
    const TZEMIndexDefs& GetIndexDefs();
    // A name already in IndexDefs: 20022.
    void AddIndex(TZEMIndexDef& indexDef);
    // A name not in IndexDefs: 20021.
    void DeleteIndex(const std::string& name);
    // Drops every index of the table.
    void DeleteAllIndexes();
    // An index serving the lists (a column named by a projection alias stands for its
    // table column, in the caller's list too), made as a temporary one when there is none.
    // overMatches: the cursor reads its filtered records once in that order, so a missing
    // index may be made over only the records the filter takes, the cursor's own until it
    // closes (TZEMTableData::FindOrCreateIndexOverMatches); trustFilter: the query filter
    // reads the record alone and never fails, so the index's entries may be taken as its
    // matches while the table stays as it was.
    void FindOrCreateIndex(std::vector<std::string>& fieldNames,
                           const std::vector<std::string>& descFields, std::string& indexName,
                           bool& created, const std::vector<std::string>& caseFields,
                           bool overMatches = false, bool trustFilter = false);
    bool IndexExists(std::vector<std::string> fieldNames,
                     const std::vector<std::string>& descFields,
                     const std::vector<std::string>& caseFields);
    // The index of the lists becomes current; navigation shows the first record of each
    // run of equal keys over their columns.
    void SetIndexFieldNames(std::vector<std::string> fieldNames,
                            const std::vector<std::string>& descFields,
                            const std::vector<std::string>& caseFields);
    // The current index by name (without regard to case); "" or an unknown name: physical
    // order.
    void SetIndexName(const std::string& name);
    // The key buffers are the caller's and are not copied.
    void SetRange(std::uint8_t* startKey, std::uint8_t* endKey, std::int32_t startKeyFieldCount,
                  std::int32_t endKeyFieldCount, bool startExclusive, bool endExclusive);
    void CancelRange();
    // Visible columns: the named table columns, each under its alias when one is given.
    void SetProjection(const std::vector<std::string>& fieldNames,
                       const std::vector<std::string>& aliases);

    // ---- record buffers and columns ----
    std::uint8_t* AllocRecordBuffer();
    // KeyBufferSize bytes, not cleared; InitKeyBuffer zeroes them and makes every column
    // null.
    std::uint8_t* AllocKeyBuffer();
    void InitKeyBuffer(std::uint8_t* buffer);
    void FreeRecordBuffer(std::uint8_t*& buffer);
    // All columns null, slots zeroed; with applyDefaults the column defaults.
    void InitRecord(std::uint8_t* buffer, bool applyDefaults);
    bool GetFieldData(std::int32_t fieldNo, void* dest, const std::uint8_t* buffer) const;
    void SetFieldData(std::int32_t fieldNo, const void* source, std::uint8_t* buffer);
    // A visible column's null flag and slot, for CopySlot.
    struct Slot {
        std::int32_t physicalNo, offset, size;
        std::uint8_t baseType, advancedType;
    };
    // False where GetFieldData and SetFieldData do more than move the column's slot (a text,
    // a widened integer, a converted float, a BLOB).
    bool SlotOf(std::int32_t fieldNo, Slot& slot) const;
    // What GetFieldData of one column into a value and SetFieldData of that value into another
    // do, for two columns SlotOf gave of one base type, advanced type and size: the null flag
    // and the slot's bytes.
    static void CopySlot(const Slot& from, const std::uint8_t* fromRecord, const Slot& to,
                         std::uint8_t* record);
    // False but for a single-byte text column, whose GetFieldData and SetFieldData move its
    // slot and whose SetFieldData takes an empty text as NULL.
    bool TextSlotOf(std::int32_t fieldNo, Slot& slot) const;
    // What GetFieldData of a column TextSlotOf gave into a zeroed value, the value cut to at
    // most `longest` characters with zeros after, and SetFieldData of it into a column of the
    // same slot do: the text up to its end or the cut, zeros after it; NULL where none is left.
    static void CopyTextSlot(const Slot& from, const std::uint8_t* fromRecord, const Slot& to,
                             std::uint8_t* record, std::size_t longest);
    void GetFieldValue(TZEMVariant& value, std::int32_t fieldNo, bool byPhysicalNo) const;
    // A value is converted to the column's type and cut to its slot; null sets the bit.
    void SetFieldValue(const TZEMVariant& value, std::int32_t fieldNo, bool byPhysicalNo,
                       std::uint8_t* buffer = nullptr);
    void ClearUnusedFieldBytes(std::uint8_t* buffer) const;

    // ---- navigation ----
    std::int64_t GetRecordCount();
    // GetRecordCount, or limit when that is less: a filtered count may stop at the limit.
    std::int64_t CountRecordsUpTo(std::int64_t limit);
    // Whether every index condition of the cursor's filters is one of its own index: a key
    // search then walks that index in order, never a range of another.
    bool FiltersLeadInItsOrder();
    // 0 current, 1 next, 2 prior into CurrentRecord; answers a TZEMGetRecordResult. A read
    // of a disk table's record leaves its stamp (TZEMDiskTableData::StampRead, taken under the
    // read's lock) in *stamp where one is given, and an empty one otherwise.
    std::uint8_t GetRecord(std::uint8_t getMode, TStampedRead* stamp = nullptr);
    // The records GetRecord(grmNext) would read one by one after First, listed by the one
    // search the first read runs where that serves (TZEMTableData::ListMatches); nothing is
    // read into CurrentRecord and the position stays.
    TZEMMatchListing ListMatches(std::vector<TZEMRecordID>& matches);
    // Reading ahead of a walk of GetRecord(grmNext): the records the walk reads next that lie
    // on the page of the current record, read under one hold of that page into up to `most`
    // buffers `stride` bytes apart (the record's RecordSize bytes each), their identifiers
    // into ids, and the table's change stamp into stamp. Only for a disk table read without
    // locks, in physical order, with no filter, range or deferred rows, from a record; 0
    // elsewhere and at the page's end. The position stays.
    std::int32_t ReadAheadOnPage(std::uint8_t* buffers, std::size_t stride, std::int32_t most,
                                 TZEMRecordID* ids, std::int32_t& stamp);
    // Moves to a record ReadAheadOnPage gave, as the walk's read of it leaves the cursor;
    // false, without moving, when the table has changed since the stamp (what was read ahead
    // may no longer be what the walk reads).
    bool StepToReadAhead(const TZEMRecordID& id, std::int32_t stamp);
    void SetRecNo(std::int64_t recNo);
    std::int64_t GetRecNo();
    void First();
    void Last();
    struct Position {
        bool Bof = false;
        bool Eof = false;
        TZEMRecordID RecordID{};
    };
    Position SavePosition() const { return Position{Bof, Eof, CurrentRecordID}; }
    void RestorePosition(const Position& position);

    // ---- filters and searches ----
    void SetFilter(const std::string& text, bool caseInsensitive, bool partialCompare);
    void ClearFilter();
    // A condition of the SQL processor (not owned), bound to this cursor.
    void SetFilterExpression(TZEMCursorExpression* expression, std::uint8_t comparisonOperator,
                             TZEMCursor* outerCursor);
    // The visible records are worked out again on next use.
    void ResetRecordBitmap();
    bool Locate(const std::string& fieldNames, const std::vector<TZEMVariant*>& keyValues,
                bool caseInsensitive, bool partialKey);
    // SearchKey over SearchKeyFieldCount columns of the current index, compared by mode.
    bool FindKey(std::uint8_t mode);
    // Whether index indexId holds key as its leading integer column's value, answered by
    // the cursor's key set (TZEMIndexKeySet, made on first use and dropped when the table
    // closes) without a search, in holds; false when the set cannot tell, and the caller
    // searches with FindKey. The cursor does not move.
    bool AnswerFromKeySet(std::int32_t indexId, std::int64_t key, bool& holds);
    bool LocateCompare(const std::string& fieldName, std::uint8_t comparisonOperator,
                       const TZEMVariant& value);

    // ---- BLOBs ----
    // A stream over visible column fieldNo of CurrentRecord (mode: TZEMBlobOpenMode); nil
    // when a shared table's read lock cannot be had, or when a browsed disk record read
    // fresh for its BLOB reference is gone or locked.
    TZEMLocalBLOBStream* OpenBlob(bool isInsert, bool isEdit, std::int32_t fieldNo,
                                  std::uint8_t mode, bool isBrowse);
    // A read stream over physical column physicalNo of a record buffer other than
    // CurrentRecord (a row an SQL operator kept), outside the list of open streams and without
    // locks; nil when the table gives none. Once the stream is freed, ReleaseRecordCaches
    // drops what the table cached for the buffer.
    std::unique_ptr<TZEMLocalBLOBStream> OpenRecordBlob(std::uint8_t* record,
                                                        std::int32_t physicalNo);
    void ReleaseRecordCaches(std::uint8_t* record);
    // Whether physical column physicalNo is NULL in a record buffer of this cursor's layout,
    // and its flag set or cleared.
    static bool IsFieldNull(const std::uint8_t* record, std::int32_t physicalNo) {
        return IsRecordFieldNull(record, physicalNo);
    }
    static void SetFieldNull(std::uint8_t* record, std::int32_t physicalNo, bool isNull) {
        SetRecordFieldNull(record, physicalNo, isNull);
    }
    // Closes every stream of the column: written ones are stored into CurrentRecord.
    void CloseBlob(std::int32_t fieldNo);
    // Closes every open stream (or only the writable ones).
    void FreeBlobs(bool writableOnly);
    // Copies one column of CurrentRecord into visible column destFieldNo of dest's
    // CurrentRecord: bytes between equal slots, stored forms between BLOB columns, else a
    // converted value.
    void CopyFieldValue(std::int32_t fieldNo, bool byPhysicalNo, std::int32_t destFieldNo,
                        TZEMLocalCursor& dest);

    // ---- changes ----
    void Edit();
    // Notes that `buffer`, which the next post of an update passes as OldRecord, holds the
    // current record as GetRecord(grmCurrent) has just read it, so that the post may take that
    // read for its check while nothing changes the table in between. The next post forgets it.
    void NoteOldRecordRead(const std::uint8_t* buffer);
    // Notes that `buffer` holds the record as the read stamped `read` gave it (an empty stamp
    // notes nothing and forgets what was noted), on the same terms.
    void NoteOldRecordRead(const std::uint8_t* buffer, const TStampedRead& read);
    // Abandons the record being edited or inserted: its BLOB streams close and every value
    // they wrote for CurrentRecord is dropped (a new record's BLOBs never reach the table);
    // after an edit in multi-user mode the record lock and edit lock of Edit are released.
    void Cancel(bool isInsert);
    void Insert(bool isInsertState);
    void Post(bool isInsert);
    void Delete();
    std::int64_t GetLastAutoincValue(std::int32_t fieldNo);
    // A run of posts through this cursor in which its disk table keeps the counters it
    // saves after each change in memory and writes them once: before its session commits
    // or rolls back, and at EndHeaderRun (disk_table_data.h). Outside multi-user mode only;
    // elsewhere both do nothing. Nothing but this cursor's own changes may come between.
    void BeginHeaderRun();
    void EndHeaderRun();
    void BeginImplicitChange();
    void CommitImplicitChange();
    void RollbackImplicitChange();
    // The constraints of the table against CurrentRecord; a violation answers false.
    bool CheckConstraints(bool isInsert);

    bool IsDiskTable() const;
    // A disk table of a file this process has open exclusively, read outside a transaction:
    // no other process can change it, and every change from this one passes the watch of
    // deferred rows (deferred_rows.h) first.
    bool ReadsExclusiveDiskTable() const;
    // A disk table of a database this process opened alone (not multi-user): a read of it
    // takes no lock and reads no header again, in a transaction or not.
    bool ReadsDiskTableWithoutLocks() const;
    // The rows still to come into this temporary table (not owned; nil: none). Its cursors
    // fill them before they read past the rows there, and every row before anything that
    // needs them all (a count of a restricted cursor, a search, an index, a record number).
    void DeferRows(TZEMDeferredRows* rows);
    // Before this cursor's table changes, rows are filled (deferred_rows.h).
    void WatchChanges(const std::shared_ptr<TZEMDeferredRows>& rows);
    // The table's rows still to come are no longer those rows (table may be nil).
    static void StopDeferring(TZEMTableData* table, const TZEMDeferredRows* rows);
    TZEMLocalSession* LocalSession() const;
    // The stored name of the table the cursor is on; empty when it is on none.
    const std::string& TableDataName() const;

    std::string IndexName;
    // The table's constraints when the columns were read: a copy shared with the table's
    // other cursors, which no one changes.
    std::shared_ptr<const TZEMConstraintDefs> ConstraintDefs;
    // The table's columns and indexes when the cursor opened or last read them: copies
    // shared with the table's other cursors, which no one changes. Without a projection the
    // visible columns are the columns.
    std::shared_ptr<const TZEMFieldDefs> FieldDefs;
    std::shared_ptr<const TZEMFieldDefs> VisibleFieldDefs;
    std::shared_ptr<const TZEMIndexDefs> IndexDefs;
    bool ProjectionSet = false;
    // The partial index made for this cursor, dropped when it closes; -1 for none.
    std::int32_t OwnPartialIndexID = -1;
    bool CreateIfMissing = false;
    std::int32_t LastResult = crOK;
    std::string LastErrorMessage;
    std::int32_t RecordBufferSize = 0;
    std::int32_t RecordCompareSize = 0;
    std::int32_t CalcFieldsOffset = 0;
    std::int32_t KeyBufferSize = 0;
    std::int32_t KeyDataSize = 0;
    std::unique_ptr<TZEMCursorExpression> OwnFilter;  // FilterExpression when set by SetFilter
    std::vector<std::unique_ptr<TZEMLocalBLOBStream>> OpenBlobs;
    // The read stream last closed, let go of its value, for the next read (see above).
    std::unique_ptr<TZEMLocalBLOBStream> SpareReadStream;
    // The write stream last closed, emptied, for the next value written from empty.
    std::unique_ptr<TZEMLocalBLOBStream> SpareWriteStream;
    // The buffers of ReadBrowsedRecordAgain and CloseBlob, kept for their next call.
    std::vector<std::uint8_t> BrowsedRecordScratch;
    // Once the cursor has opened a browsed BLOB, each read into CurrentRecord leaves its
    // stamp, its table and the buffer's bytes then, by which the next browsed open knows the
    // record stored as the buffer holds it without reading it again.
    bool BrowsesBlobs = false;
    TStampedRead BrowsedRead;
    const TZEMTableData* BrowsedTable = nullptr;
    std::vector<std::uint8_t> BrowsedReadBytes;
    std::vector<TZEMLocalBLOBStream*> ClosedStreamsScratch;
    std::unique_ptr<TZEMRecordBitmap> OwnRecordBitmap;         // RecordBitmap
    std::unique_ptr<TZEMIndexPositionCache> OwnPositionCache;  // PositionCache
    std::unique_ptr<TZEMIndexKeySet> KeySet;                   // AnswerFromKeySet's
    TZEMTableData* TableData = nullptr;
    TZEMDatabaseData* DatabaseData = nullptr;

  private:
    // Before the cursor changes its table: the deferred results over it take their rows.
    void BeforeChange();
    // Every row still to come into this temporary table.
    void FillDeferred();
    // The rows a read in getMode reaches, and all of them when it may reach any.
    void FillForRead(std::uint8_t getMode);
    TZEMDatabaseData& Database();
    TZEMTableData& Table(std::int32_t code) const;
    TZEMDiskTableData* DiskTable() const;
    bool MultiUserDisk() const;
    bool InTransaction() const;
    // Detaches from the table object and frees an unused disk table object.
    void ReleaseTableData() noexcept;
    // Drops OwnPartialIndexID's index, if any, and forgets it.
    void DropOwnPartialIndex() noexcept;
    // CreateTable over checked, either a copy of fieldDefs that the checks fill or fieldDefs
    // itself, checked in place.
    void CreateChecked(const TZEMFieldDefs& fieldDefs, TZEMFieldDefs& checked,
                       const TZEMIndexDefs& indexDefs, const TZEMConstraintDefs& constraintDefs);
    // The table object of TableName, which must exist (missingCode) and be made
    // (nilCode).
    TZEMTableData& ExistingTable(std::int32_t missingCode, std::int32_t nilCode);
    const TZEMFieldDef& Column(std::int32_t fieldNo, bool byPhysicalNo, std::int32_t physicalCode,
                               std::int32_t visibleCode, std::int32_t& physicalNo) const;
    // Re-reads the current record into CurrentRecord.
    enum class ReadResult { Read, Gone, Locked };
    ReadResult ReadCurrent();
    // ReadCurrent for a check that the stored record is still the one held: a record the
    // cursor's filters turn down is there all the same when it is stored as held, for a
    // filter may answer otherwise when asked again (RAND does). Without held, ReadCurrent.
    ReadResult ReadCurrentToCheck(const std::uint8_t* held);
    // ReadCurrent for a record being browsed: one stored as CurrentRecord holds it stays,
    // with the BLOB values the buffer holds in memory; one stored otherwise replaces it.
    ReadResult ReadBrowsedRecordAgain();
    // Notes a read into CurrentRecord for a later browsed BLOB open (BrowsedRead).
    void NoteBrowsedRead(std::uint8_t result);
    // Whether the record browsed is stored as CurrentRecord holds it by its last read: a
    // single-user file whose records did not change since, no filter or range that could turn
    // it down now, and the buffer's bytes still as read.
    bool BrowsedReadStands() const;
    // Up to `tries` attempts of a table lock, the table data lock released between them.
    bool WaitForTableLock(std::uint8_t lockType, std::int32_t tries, std::int32_t delayMs);
    void PostProper(bool isInsert);
    // Whether an update's post may take `read`, its OldRecord's noted read, for its check.
    bool OldRecordReadStands(const TStampedRead& read) const;
    void DeleteProper();
    TZEMRecordID Bookmark(const std::uint8_t* buffer) const;
    // The copies of the table's index and constraint definitions.
    void RefreshDefinitions();
    // The state of a cursor just attached to the table.
    void FinishOpen(TZEMTableData& table);
    // DeleteTable of a table of a MEMORY or TEMP database opened by no cursor of this one.
    void DeleteVolatileTable();
    // Forgets the columns' last auto-increment values and deletes the table the cursor has
    // found (TableData); a failure closes the cursor and raises.
    void DeleteFoundTable(TZEMTableData& table, const std::vector<std::int32_t>& columnIds);
    // Names of projection aliases in the list become their table columns' names.
    void ReplaceAliases(std::vector<std::string>& fieldNames) const;
    // Opens the stream without locks; fieldNo counts visible columns.
    TZEMLocalBLOBStream* OpenBlobStream(bool isInsert, std::int32_t fieldNo, std::uint8_t mode);
    // Stores a written stream, drops the cache of an unwritten one, and frees it or keeps
    // it as the spare read stream.
    void CloseStream(TZEMLocalBLOBStream* stream);
    // Runs a search with a temporary expression that build makes.
    template <typename Build>
    bool SearchWith(Build build);
};

}  // namespace orlo::engine
