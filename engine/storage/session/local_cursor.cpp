// The local cursor: opening and closing tables, the table-level operations, the column
// lists, record buffers and column access, navigation and the record changes with their
// result codes and the multi-user lock protocol.
#include "engine/storage/session/local_cursor.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/memory_manager.h"
#include "engine/foundation/search/index_position_cache.h"
#include "engine/foundation/streams/discard_stream.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/variant.h"
#include "engine/storage/expression/cursor_expression.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/index/index_key_set.h"
#include "engine/storage/index/index_manager.h"
#include "engine/storage/metadata/meta_object_def.h"
#include "engine/storage/records/disk_record_manager.h"
#include "engine/storage/records/field_manager.h"
#include "engine/storage/records/record_bitmap.h"
#include "engine/storage/records/record_buffer.h"
#include "engine/storage/session/deferred_rows.h"
#include "engine/storage/session/local_blob_stream.h"
#include "engine/storage/session/local_session.h"
#include "engine/storage/tables/constraint_manager.h"
#include "engine/storage/tables/disk_database_data.h"
#include "engine/storage/tables/disk_table_data.h"
#include "engine/storage/tables/table_data.h"
#include "engine/storage/tables/volatile_database_data.h"

namespace orlo::engine {
namespace {

// Table lock types of the cursor's changes.
constexpr std::uint8_t kEditLock = 2;
// Takes the place of both the edit lock and the post lock while the session is in a transaction.
// Post, Delete and Cancel leave it held when they finish; an Edit that fails after taking it, and
// a Delete that cannot lock its record, give it back at once.
constexpr std::uint8_t kTransactionLock = 3;
// Held outside a transaction for the length of one Post or Delete, and given back by the release
// step of either, also when the change throws.
constexpr std::uint8_t kPostLock = 4;
// The flag byte behind the bookmark after an insert.
constexpr std::uint8_t kInsertedFlag = 3;

// Points the cursor's current record at another buffer for a scope: the record reads and the
// BLOB streams work on the current record.
class CurrentRecordSwap {
  public:
    // Keeps a plain pointer to the record and copies nothing, so the buffer must outlive the
    // scope.
    CurrentRecordSwap(TZEMCursor& cursor, std::uint8_t* record)
        : cursor_(cursor), held_(cursor.CurrentRecord) {
        cursor.CurrentRecord = record;
    }
    // Runs on exceptions too, so a failing read cannot leave the cursor pointing at a scratch
    // buffer that is about to go.
    ~CurrentRecordSwap() { cursor_.CurrentRecord = held_; }
    CurrentRecordSwap(const CurrentRecordSwap&) = delete;
    CurrentRecordSwap& operator=(const CurrentRecordSwap&) = delete;

  private:
    TZEMCursor& cursor_;
    std::uint8_t* const held_;
};

// The text is the same for each operation; the code tells them apart: 20132 comes from deleting,
// 20133 from emptying and 20134 from renaming.
[[noreturn]] void RaiseNotFound(std::int32_t code, const std::string& tableName) {
    throw EZEMException::CreateFmt(code, "Table '%s' not found", tableName);
}

// Raised where a lookup gave no table object, which includes a table that the existence check had
// just reported as present.
[[noreturn]] void RaiseNoTable(std::int32_t code, const std::string& tableName) {
    throw EZEMException::CreateFmt(code, "Table not found, table name = %s", tableName);
}

[[noreturn]] void RaiseNil(std::int32_t code) {
    throw EZEMException(code, "Nil pointer occured");
}

[[noreturn]] void RaiseFieldNo(std::int32_t code, std::int32_t fieldNo, std::int32_t count) {
    throw EZEMException::CreateFmt(code, "Invalid field number - FieldNo = %d, FieldCount = %d",
                                   fieldNo, count);
}

// A copy of a record buffer that is put back into it when the scope ends.
class SavedBuffer {
  public:
    // Copies the whole size given. Callers pass RecordBufferSize, so the bookmark and the flag
    // byte behind the columns are saved along with the values.
    SavedBuffer(std::uint8_t* buffer, std::int32_t size)
        : buffer_(buffer), copy_(buffer, buffer + size) {}
    // Puts the bytes back on every way out of the scope. Whatever was read into the buffer
    // meanwhile is lost here, so it has to be compared before the scope closes.
    ~SavedBuffer() { std::memcpy(buffer_, copy_.data(), copy_.size()); }
    SavedBuffer(const SavedBuffer&) = delete;
    SavedBuffer& operator=(const SavedBuffer&) = delete;
    const std::uint8_t* data() const { return copy_.data(); }

  private:
    std::uint8_t* buffer_;
    std::vector<std::uint8_t> copy_;
};

// Every definition list is checked the way the table will store it, before anything of
// an existing table is touched. fields: the checked copy of fieldDefs, layouts computed; or
// fieldDefs itself, made in place what its copy would be.
void ValidateDefinitions(const TZEMDatabaseData& database, const TZEMFieldDefs& fieldDefs,
                         const TZEMIndexDefs& indexDefs, const TZEMConstraintDefs& constraintDefs,
                         TZEMFieldDefs& fields) {
    RequireFields(fieldDefs, database.NoFieldsCode());
    // The CreateTable that takes an rvalue hands the same list in as source and as result. The two
    // cases are told apart by address, because then there is no second list to assign from.
    if (&fields == &fieldDefs) {
        fields.BecomeOwnCopy();
    } else {
        fields.Assign(fieldDefs);
    }
    fields.ComputeLayout();
    // Shortcut for a table that has columns but neither indexes nor constraints: the columns are
    // checked where they are and nothing is written. With an index or a constraint to check, the
    // full path below runs.
    if (TZEMLocalCursor::StoredFormsCheckedInPlaceAllowed && indexDefs.GetCount() == 0 &&
        constraintDefs.GetCount() == 0) {
        // Written to the stream below, such lists fail only on a name that their stored form
        // cannot hold, or where the writes would pass its 32-bit positions; the empty index
        // and constraint lists write their counts alone.
        fields.CheckAllStorable();
        // Two counts of four bytes, 8 in all. Columns whose stored size is at most 2147483647 - 8
        // = 2147483639 are done here; larger ones go on to the real writes, which then meet the
        // position limit themselves.
        constexpr std::int64_t kEmptyListsSize = 4 + 4;
        if (fields.StoredSize() + kEmptyListsSize <= std::numeric_limits<std::int32_t>::max()) {
            return;
        }
    }
    // Indexes and constraints are checked on copies, so the caller's lists stay as they were
    // given.
    TZEMIndexDefs indexes;
    indexes.Assign(indexDefs);
    TZEMConstraintDefs constraints;
    constraints.Assign(constraintDefs);
    // The stored forms are written where nothing keeps them: only their checks matter.
    TZEMDiscardStream scratch;
    // All three lists go into one stream, so its position adds up over them: lists that would each
    // fit can still be too long together.
    fields.SaveToStream(scratch);
    indexes.SaveToStream(scratch);
    constraints.SaveToStream(scratch);
}

// Whether each name is, byte for byte, that of the column in its place, with no alias or
// the name itself for alias. A cursor's columns come from a copy whose Assign refused two
// names equal after upper-casing: a search finds each such name in its place, and each
// alias is a name no column before it bears.
bool NamesInPlace(const TZEMFieldDefs& columns, const std::vector<std::string>& fieldNames,
                  const std::vector<std::string>& aliases) {
    // More names than columns cannot match place by place, and the test also keeps the column
    // lookups below in range. The aliases are read by the same index, so that list must be at
    // least as long as the names; SetProjection checks this first.
    if (fieldNames.size() > static_cast<std::size_t>(columns.GetCount())) return false;
    for (std::size_t i = 0; i < fieldNames.size(); ++i) {
        // With columns A, B, C, the names A, B with an empty alias and the alias B pass. The names
        // B, A fail at once, and so does the name a, since the comparison minds case.
        if (columns.GetFieldDef(static_cast<std::int32_t>(i))->Name != fieldNames[i] ||
            (!aliases[i].empty() && aliases[i] != fieldNames[i])) {
            return false;
        }
    }
    return true;
}

// The object ids of the table's columns.
std::vector<std::int32_t> ColumnIds(const TZEMTableData& table) {
    // Read from the table's own field manager rather than from the cursor's FieldDefs, so it works
    // on a cursor for which InitFieldDefs has not run.
    const TZEMFieldDefs& columns = table.FieldManager->FieldDefs;
    std::vector<std::int32_t> ids;
    ids.reserve(static_cast<std::size_t>(columns.GetCount()));
    for (std::int32_t i = 0; i < columns.GetCount(); ++i) {
        ids.push_back(columns.GetFieldDef(i)->ObjectID);
    }
    return ids;
}

// A buffer the cursor lends one call: the one it kept from the last call (while it keeps
// them), given back on every way out. The call sets its contents.
template <typename T>
class LentBuffer {
  public:
    // The kept vector is moved out, so its storage has one user at a time; a second loan taken
    // meanwhile would start from an empty vector. What the last call left in it is still there, so
    // the borrower must assign or clear it before use.
    explicit LentBuffer(std::vector<T>& kept) : kept_(kept) {
        if (TZEMLocalCursor::BlobScratchKeptAllowed) buffer = std::move(kept);
    }
    // Handing the vector back keeps its capacity, so the next call of similar size needs no
    // allocation.
    ~LentBuffer() {
        if (TZEMLocalCursor::BlobScratchKeptAllowed) kept_ = std::move(buffer);
    }
    LentBuffer(const LentBuffer&) = delete;
    LentBuffer& operator=(const LentBuffer&) = delete;

    std::vector<T> buffer;

  private:
    std::vector<T>& kept_;
};

}  // namespace

// One set of tries and delays shared by all local cursors. Edit, Post, Delete and OpenBlob read it
// at the moment they ask for a lock, so a change takes effect at the next request.
TZEMLocalCursor::LockWaits TZEMLocalCursor::Waits;

TZEMLocalCursor::TZEMLocalCursor() = default;

// Works for a cursor that was never opened as well: CloseTable then finds no table and only resets
// empty members.
TZEMLocalCursor::~TZEMLocalCursor() {
    try {
        CloseTable();
    } catch (...) {
        // A destructor never throws; the table object has let the cursor go all the same.
    }
}

// An unchecked cast: the Session given to this cursor has to be a TZEMLocalSession or null.
TZEMLocalSession* TZEMLocalCursor::LocalSession() const {
    return static_cast<TZEMLocalSession*>(Session);
}

// Takes the database from the session anew at each call and stores it in DatabaseData. A cursor
// without a session gets error 20151 here, even if OpenOnTableData has attached it to a table.
TZEMDatabaseData& TZEMLocalCursor::Database() {
    if (Session == nullptr || LocalSession()->DatabaseData == nullptr) {
        throw EZEMException(20151, "Pointer is nil");
    }
    DatabaseData = LocalSession()->DatabaseData;
    return *DatabaseData;
}

// The code is the caller's, so the one message for a missing table still tells which operation was
// tried on a closed cursor.
TZEMTableData& TZEMLocalCursor::Table(std::int32_t code) const {
    if (TableData == nullptr) RaiseNil(code);
    return *TableData;
}

// Null has two meanings, no table at all or a table that is not on disk. Callers that must tell
// them apart call Table first.
TZEMDiskTableData* TZEMLocalCursor::DiskTable() const {
    return TableData != nullptr ? TableData->AsDiskTable() : nullptr;
}

bool TZEMLocalCursor::IsDiskTable() const {
    return DiskTable() != nullptr;
}

// Returns a reference, hence the static empty string for a closed cursor. With a table open the
// reference points into the table object and lasts no longer than that object.
const std::string& TZEMLocalCursor::TableDataName() const {
    static const std::string none;
    return TableData != nullptr ? TableData->TableName : none;
}

// Decides whether the lock protocol runs: where it is false, Edit, Post, Delete, Insert and Cancel
// take and release no table or record locks.
bool TZEMLocalCursor::MultiUserDisk() const {
    return Session != nullptr && Session->MultiUser && IsDiskTable();
}

bool TZEMLocalCursor::InTransaction() const {
    return Session != nullptr && Session->InTransaction;
}

// Prefers the database and name of the open table and falls back on the session's database and the
// cursor's TableName, so a change to a table that is not open yet is announced too. With neither
// at hand a null database is passed on.
void TZEMLocalCursor::BeforeChange() {
    TZEMDatabaseData* database = TableData != nullptr ? TableData->Database : nullptr;
    if (database == nullptr && Session != nullptr) database = LocalSession()->DatabaseData;
    BeforeTableChange(database, TableData != nullptr ? TableData->TableName : TableName);
}

// Brings in every row still to come. Called before work that needs the whole table, such as
// building an index, locating a record or counting record numbers.
void TZEMLocalCursor::FillDeferred() {
    if (TableData != nullptr && TableData->Deferred != nullptr) TableData->Deferred->FillAll();
}

// Adds just enough deferred rows for the coming read. The caller has made sure that there is a
// table and that rows are still deferred.
void TZEMLocalCursor::FillForRead(std::uint8_t getMode) {
    TZEMTableData& table = *TableData;
    // A filter or range may skip any number of rows, an index needs all of them for its order, and
    // a step back from the end needs the last one. In these cases no part of the rows would be
    // enough.
    if (IsRestricted() || IndexID != -1 || (getMode == grmPrior && Eof)) {
        FillDeferred();
        return;
    }
    // Reading the current record or stepping back from within the table touches rows that are
    // already there, and a step forward from the end yields none. Before the first record one row
    // is wanted; on record number 0 the next one is number 1, so 0 + 2 = 2 rows must exist.
    if (getMode != grmNext || Eof) return;
    // A temporary table numbers its records from 0 in the order they came.
    const std::int64_t wanted = Bof ? 1 : table.RecordIDToPhysicalNo(CurrentRecordID) + 2;
    constexpr std::int64_t kLargestStep = 4096;
    // Deferred is tested again in each turn because it can be cleared once the rows are used up;
    // following the old pointer then would be wrong.
    while (table.Deferred != nullptr && table.RecordManager->RecordCount < wanted) {
        // Each step asks for as many rows as the table already holds: 1, 1, 2, 4 and so on, up to
        // 4096 at a time. A short look at the table thus fetches little, while a long walk needs
        // few steps.
        const std::int64_t step =
            std::clamp<std::int64_t>(table.RecordManager->RecordCount, 1, kLargestStep);
        // No more rows came, so the table may still hold fewer than wanted; the read that follows
        // then meets the real end.
        if (!table.Deferred->FillMore(step)) break;
    }
}

// False inside a transaction even if the file is held exclusively. The dynamic_cast also yields
// null for any other kind of page manager, which counts as not exclusive.
bool TZEMLocalCursor::ReadsExclusiveDiskTable() const {
    const TZEMDiskTableData* disk = DiskTable();
    if (disk == nullptr || InTransaction()) return false;
    const auto* pages = dynamic_cast<const TZEMDiskPageManager*>(disk->PageManager);
    return pages != nullptr && pages->Exclusive();
}

// Asks the database's MultiUser flag, whereas MultiUserDisk asks the session's; the two questions
// are not interchangeable.
bool TZEMLocalCursor::ReadsDiskTableWithoutLocks() const {
    const TZEMDiskTableData* disk = DiskTable();
    return disk != nullptr && !disk->Database->MultiUser;
}

// The table keeps a bare pointer, so it has to be cleared before the rows object goes;
// StopDeferring does that.
void TZEMLocalCursor::DeferRows(TZEMDeferredRows* rows) {
    Table(20151).Deferred = rows;
}

void TZEMLocalCursor::WatchChanges(const std::shared_ptr<TZEMDeferredRows>& rows) {
    TZEMTableData& table = Table(20151);
    WatchTableChanges(table.Database, table.TableName, rows);
}

// Clears the pointer only if it still names these rows, so a source that ends late cannot cut off
// another one set after it. A null table is accepted.
void TZEMLocalCursor::StopDeferring(TZEMTableData* table, const TZEMDeferredRows* rows) {
    if (table != nullptr && table->Deferred == rows) table->Deferred = nullptr;
}

// ---- tables ----

void TZEMLocalCursor::ReleaseTableData() noexcept {
    if (TableData == nullptr) return;
    // The members are cleared before the table is told, so the cursor no longer refers to an
    // object that may be freed below. BrowsedTable goes too: a later table object could lie at the
    // same address and make an old note look valid.
    TZEMTableData* table = TableData;
    TableData = nullptr;
    BrowsedTable = nullptr;
    try {
        // A cursor whose attach failed, or one that merely found the table through ExistingTable,
        // may not be on the list, so it is looked up before it is disconnected.
        if (std::find(table->Cursors.begin(), table->Cursors.end(), this) != table->Cursors.end()) {
            table->DisconnectCursor(this);
        }
    } catch (...) {
        // The table object has taken the cursor off its list before it failed.
    }
    // The disk table object may be gone after this call, so nothing below uses it again.
    if (auto* disk = table->AsDiskTable()) {
        disk->FreeIfNoCursors();
    } else if (CreateIfMissing && (InMemory || Temporary)) {
        // A table the designer made on opening goes with its cursor.
        try {
            table->DeleteTable(this, true);
        } catch (...) {
            // Closing never fails; the table stays in its database.
        }
    }
}

// Finds the table without opening the cursor on it: TableData is set, TableOpen is left alone. The
// callers therefore end with CloseTable on each way out. The first code is for a table that does
// not exist, the second for one that exists but gave no object.
TZEMTableData& TZEMLocalCursor::ExistingTable(std::int32_t missingCode, std::int32_t nilCode) {
    if (!Database().TableExists(TableName)) RaiseNotFound(missingCode, TableName);
    TZEMTableData* table = Database().GetTableData(this);
    if (table == nullptr) RaiseNoTable(nilCode, TableName);
    TableData = table;
    return *table;
}

// The caller's column list stays untouched: checking and layout happen in a local copy.
void TZEMLocalCursor::CreateTable(const TZEMFieldDefs& fieldDefs, const TZEMIndexDefs& indexDefs,
                                  const TZEMConstraintDefs& constraintDefs) {
    TZEMFieldDefs checked;
    CreateChecked(fieldDefs, checked, indexDefs, constraintDefs);
}

// The handed-over list is itself checked and laid out, which saves the copy. The caller must
// expect it to be changed afterwards, also when creating fails.
void TZEMLocalCursor::CreateTable(TZEMFieldDefs&& fieldDefs, const TZEMIndexDefs& indexDefs,
                                  const TZEMConstraintDefs& constraintDefs) {
    if (!HandedFieldDefsCheckedInPlaceAllowed) {
        CreateTable(static_cast<const TZEMFieldDefs&>(fieldDefs), indexDefs, constraintDefs);
        return;
    }
    CreateChecked(fieldDefs, fieldDefs, indexDefs, constraintDefs);
}

// Replaces any table of the same name and leaves the cursor closed, so it must be opened
// afterwards. The order protects the old table: the definitions are checked first, and only when
// they hold is the existing table deleted.
void TZEMLocalCursor::CreateChecked(const TZEMFieldDefs& fieldDefs, TZEMFieldDefs& checked,
                                    const TZEMIndexDefs& indexDefs,
                                    const TZEMConstraintDefs& constraintDefs) {
    BeforeChange();
    // DeleteTable and CloseTable take the same lock again further down, so it has to allow nested
    // locking by one thread.
    TZEMDatabaseLock lock(Database());
    CloseTable();
    ValidateDefinitions(Database(), fieldDefs, indexDefs, constraintDefs, checked);
    if (Database().TableExists(TableName)) DeleteTable();
    TZEMTableData* table = Database().GetTableData(this);
    if (table == nullptr) throw EZEMException(20151, "Pointer is nil");
    TableData = table;
    try {
        if (CheckedFieldDefsTakenAllowed) {
            // Hands over the list that ValidateDefinitions has already laid out, next to the list
            // it was made from.
            table->CreateFromChecked(this, fieldDefs, checked, indexDefs, constraintDefs);
        } else {
            table->CreateTable(this, fieldDefs, indexDefs, constraintDefs);
        }
    } catch (...) {
        // Lets go of the table object before the error travels on, so the cursor is closed on this
        // way out too.
        CloseTable();
        throw;
    }
    CloseTable();
}

// Works by name and closes whatever the cursor had open. The usual way opens the table once to
// learn its column ids, closes it and then finds it again for the deletion itself.
void TZEMLocalCursor::DeleteTable() {
    BeforeChange();
    TZEMDatabaseLock lock(Database());
    CloseTable();
    // A cursor with CreateIfMissing takes the long way, because closing it has an effect of its
    // own: ReleaseTableData deletes the MEMORY or TEMP table of such a cursor.
    if (VolatileDeletesFoundOnceAllowed && !CreateIfMissing &&
        dynamic_cast<TZEMVolatileDatabaseData*>(&Database()) != nullptr) {
        DeleteVolatileTable();
        return;
    }
    if (!Database().TableExists(TableName)) RaiseNotFound(20132, TableName);
    // The session forgets the last auto-increment values of the table's columns; a table
    // too damaged to open is deleted all the same.
    std::vector<std::int32_t> columnIds;
    // A failed opening leaves the list of ids empty and the deletion goes on; the session then
    // simply has no ids to forget. Errors of other kinds than the engine's still go out.
    try {
        OpenTable(TZEMFieldDefs(), TZEMIndexDefs(), TZEMConstraintDefs());
        // Read from the table's own definitions: the cursor needs no copy to be deleted.
        columnIds = ColumnIds(Table(10260));
    } catch (const EZEMException&) {
    }
    CloseTable();
    DeleteFoundTable(ExistingTable(20132, 10027), columnIds);
}

// TableData must already point at this table, since CloseTable at the end works through it. The
// column ids are passed in because the definitions they come from go away with the table.
void TZEMLocalCursor::DeleteFoundTable(TZEMTableData& table,
                                       const std::vector<std::int32_t>& columnIds) {
    for (const std::int32_t id : columnIds) Session->DeleteNamedObject(id);
    // Asked before the call: a MEMORY or TEMP table object frees itself in it.
    const bool disk = IsDiskTable();
    try {
        table.DeleteTable(this, false);
    } catch (...) {
        // After a failed deletion the table is let go in the normal way, and the cursor is left
        // closed.
        CloseTable();
        throw;
    }
    // With the pointer cleared, CloseTable skips locking and releasing an object that no longer
    // exists. The object of a disk table still lives and is let go there.
    if (!disk) TableData = nullptr;
    CloseTable();
}

// Such a table is listed by its object alone, and opening a cursor on it only names it as
// the cursor does and lists the cursor: the table found once serves for the check, the
// column ids and the deletion, as opening, closing and finding it again would.
void TZEMLocalCursor::DeleteVolatileTable() {
    TZEMTableData* table = Database().FindTableData(this);
    if (table == nullptr) RaiseNotFound(20132, TableName);
    // An error of the deletion names the table as this cursor does, as after an opening.
    table->TableName = TableName;
    TableData = table;
    // The ids are gathered before the call begins, while the table object still holds its
    // definitions.
    DeleteFoundTable(*table, ColumnIds(*table));
}

// Removes the rows but keeps the table. The cursor is left closed whether or not this succeeds.
void TZEMLocalCursor::EmptyTable() {
    BeforeChange();
    TZEMDatabaseLock lock(Database());
    CloseTable();
    // Called for its effect: it sets TableData, which the next step uses.
    ExistingTable(20133, 10073);
    try {
        TableData->EmptyTable(this);
    } catch (...) {
        CloseTable();
        throw;
    }
    CloseTable();
}

// Needs no open cursor and leaves it closed. The checks come before the table object is fetched,
// so a refused name has changed nothing in the table.
void TZEMLocalCursor::RenameTable(const std::string& newName) {
    BeforeChange();
    TZEMDatabaseLock lock(Database());
    CloseTable();
    if (!Database().TableExists(TableName)) RaiseNotFound(20134, TableName);
    // When SameMetaName takes both names for the same, the existing table found would be this very
    // one, so it does not count as a clash. Only a new name equal byte for byte is refused by the
    // next test.
    if (!SameMetaName(newName, TableName) && Database().TableExists(newName)) {
        throw EZEMException::CreateFmt(30451, "Table %s already exists", newName);
    }
    if (newName == TableName) {
        throw EZEMException::CreateFmt(30452, "Cannot rename table '%s' into itself", TableName);
    }
    TZEMTableData& table = ExistingTable(20134, 10151);
    try {
        table.RenameTable(newName, this);
    } catch (...) {
        CloseTable();
        throw;
    }
    CloseTable();
    // Changed after the rename has succeeded; after a failure the cursor still names the table as
    // before.
    TableName = newName;
}

// Opening an open cursor does nothing. The definitions are used only where the table is created
// here; an existing table brings its own. FieldDefs and the buffer sizes are not set by this call,
// so InitFieldDefs must follow before buffers are allocated or columns read.
void TZEMLocalCursor::OpenTable(const TZEMFieldDefs& fieldDefs, const TZEMIndexDefs& indexDefs,
                                const TZEMConstraintDefs& constraintDefs) {
    if (TableOpen) return;
    TZEMDatabaseLock lock(Database());
    TZEMTableData* table = Database().FindTableData(this);
    const bool diskDatabase = dynamic_cast<TZEMDiskDatabaseData*>(&Database()) != nullptr;
    // In a disk database a table not found so far only gets its object here, and ConnectCursor has
    // to succeed on it. Elsewhere the table itself is missing: without CreateIfMissing that is
    // error 10028, with it the table is created from the definitions given.
    if (table == nullptr) {
        if (!diskDatabase && !CreateIfMissing) RaiseNoTable(10028, TableName);
        table = Database().CreateTableData(this);
        if (table == nullptr) RaiseNoTable(10028, TableName);
        if (!diskDatabase) {
            TableData = table;
            try {
                table->CreateTable(this, fieldDefs, indexDefs, constraintDefs);
            } catch (...) {
                ReleaseTableData();
                throw;
            }
        }
    }
    TableData = table;
    // Set before the cursor is attached, so the table has the setting in place when it opens.
    if (auto* disk = DiskTable()) disk->IntegrityCheck = RecoverOnOpen;
    try {
        table->ConnectCursor(this);
    } catch (...) {
        // A table object whose attach failed does not stay behind.
        ReleaseTableData();
        throw;
    }
    FinishOpen(*table);
}

// Shared last step of both ways to open. It places the cursor before the first record and gives it
// its own record bitmap and position cache, so cursors on the same table do not share them.
void TZEMLocalCursor::FinishOpen(TZEMTableData& table) {
    Bof = true;
    Eof = false;
    IndexDefs = table.IndexManager->SharedIndexDefs(!SharesDefinitions);
    OpenBlobs.clear();
    OwnRecordBitmap = std::make_unique<TZEMRecordBitmap>(&table);
    RecordBitmap = OwnRecordBitmap.get();
    OwnPositionCache = std::make_unique<TZEMIndexPositionCache>();
    PositionCache = OwnPositionCache.get();
    // Set last: if one of the steps above throws, the cursor does not count as open.
    TableOpen = true;
}

// Attaches the cursor to a table object the caller already has. No session is needed, since the
// database is taken from the table, and unlike OpenTable it prepares the column lists and sizes as
// well.
void TZEMLocalCursor::OpenOnTableData(TZEMTableData* tableData) {
    if (TableOpen) return;
    if (tableData == nullptr) RaiseNil(20151);
    TZEMDatabaseLock lock(*tableData->Database);
    DatabaseData = tableData->Database;
    TableData = tableData;
    try {
        tableData->ConnectCursor(this);
    } catch (...) {
        // Only the pointer is dropped. The table object was handed in, so a failed attach must not
        // free it as ReleaseTableData might.
        TableData = nullptr;
        throw;
    }
    FinishOpen(*tableData);
    InitFieldDefs();
}

// Works out the record layout: null bitmap, column slots, bookmark, flag byte. With the first
// column at offset 1 and the last at offset 5 with 4 bytes, RecordSize is 9; the bookmark starts
// at 9 and the flag byte follows it. Buffers allocated before a change of layout no longer fit.
void TZEMLocalCursor::InitFieldDefs() {
    TZEMTableData& table = Table(10260);
    TZEMDatabaseLock lock(*table.Database);
    FieldDefs = table.FieldManager->SharedFieldDefs(!SharesDefinitions);
    const std::int32_t count = FieldDefs->GetCount();
    FirstFieldOffset = count == 0 ? 0 : FieldDefs->GetFieldDef(0)->MemoryOffset;
    RecordSize = 0;
    // The end of the last column is the end of the record, so the columns must lie in memory in
    // the order of the list. A table without columns keeps size 0.
    if (count != 0) {
        const TZEMFieldDef& last = *FieldDefs->GetFieldDef(count - 1);
        RecordSize = last.MemoryOffset + last.MemorySize;
    }
    // A key buffer has the columns and the bookmark but not the flag byte, so it is one byte
    // shorter than a record buffer and cannot stand in for one.
    KeyBufferSize = RecordSize + kRecordIDSize;
    KeyDataSize = RecordSize;
    RecordBufferSize = RecordCompareSize = CalcFieldsOffset = RecordSize + kRecordIDSize + 1;
    // A projection that was set stays across closing and opening; CloseTable keeps it under the
    // same condition.
    if (!ProjectionSet) VisibleFieldDefs = FieldDefs;
    ConstraintDefs = table.ConstraintManager->SharedConstraintDefs();
}

// May be called on a closed cursor and repeatedly. The order matters: the partial index and the
// open BLOB streams need the table, so they are dealt with before it is released, and the cursor's
// own lists and caches go after that.
void TZEMLocalCursor::CloseTable() {
    // Kept in a local because ReleaseTableData clears TableData, yet the same database must be
    // unlocked afterwards.
    TZEMDatabaseData* database = TableData != nullptr ? TableData->Database : nullptr;
    if (database != nullptr) database->Lock();
    DropOwnPartialIndex();
    try {
        FreeBlobs(false);
    } catch (...) {
        // The streams are freed all the same; closing goes on.
        OpenBlobs.clear();
    }
    ReleaseTableData();
    if (database != nullptr) database->Unlock();
    RecordBitmap = nullptr;
    OwnRecordBitmap.reset();
    PositionCache = nullptr;
    OwnPositionCache.reset();
    KeySet.reset();
    // The plain pointer is cleared before its owner frees the expression, so it does not point at
    // freed memory. ClearFilter keeps the same order.
    FilterExpression = nullptr;
    OwnFilter.reset();
    FieldDefs.reset();
    if (!ProjectionSet) VisibleFieldDefs.reset();
    IndexDefs.reset();
    ConstraintDefs.reset();
    TableOpen = false;
}

// Drops the partial index that FindOrCreateIndex made for this cursor. The id is taken out first,
// so neither a failure nor a second closing tries the same index again.
void TZEMLocalCursor::DropOwnPartialIndex() noexcept {
    const std::int32_t indexId = std::exchange(OwnPartialIndexID, -1);
    if (indexId == -1 || TableData == nullptr) return;
    try {
        // Made whole by a change, it is still this cursor's to drop.
        if (TableData->IndexManager->IndexDefs.FindByObjectID(indexId) != nullptr) {
            TableData->DeleteIndex(indexId, this);
        }
    } catch (...) {
        // Closing never fails; a partial index left behind serves no other cursor and is
        // made whole at the table's next change.
    }
}

// Not tied to a scope: each call needs its UnlockTableData, also when something fails in between.
void TZEMLocalCursor::LockTableData() {
    Table(10260).Lock();
}

void TZEMLocalCursor::UnlockTableData() {
    Table(10261).Unlock();
}

// A table that is not on disk has nothing to lock and reports success, so callers need not ask for
// the kind of table. False means the lock was not obtained within the given tries.
bool TZEMLocalCursor::LockTable(std::uint8_t lockType, std::int32_t tries, std::int32_t delayMs) {
    Table(20221);
    TZEMDiskTableData* disk = DiskTable();
    return disk == nullptr || disk->LockTable(Session->SessionID, lockType, tries, delayMs);
}

// ifHeld is for callers that may not hold the lock, such as Cancel, or Post inside a transaction,
// where Edit took the transaction lock instead of the edit lock.
bool TZEMLocalCursor::UnlockTable(std::uint8_t lockType, bool ifHeld) {
    Table(20222);
    TZEMDiskTableData* disk = DiskTable();
    return disk == nullptr || disk->UnlockTable(Session->SessionID, lockType, ifHeld);
}

void TZEMLocalCursor::RenameField(const std::string& oldName, const std::string& newName) {
    BeforeChange();
    Table(20151).RenameField(oldName, newName);
}

// Takes the index and constraint lists from the table again after a change. It does no locking of
// its own, so callers hold the database lock, and references into the former lists must not be
// used afterwards.
void TZEMLocalCursor::RefreshDefinitions() {
    TZEMTableData& table = Table(20151);
    IndexDefs = table.IndexManager->SharedIndexDefs(!SharesDefinitions);
    ConstraintDefs = table.ConstraintManager->SharedConstraintDefs();
}

// The reference returned belongs to the cursor's current list and is good until the next refresh
// or until the table is closed.
const TZEMIndexDefs& TZEMLocalCursor::GetIndexDefs() {
    TZEMDatabaseLock lock(*Table(20151).Database);
    RefreshDefinitions();
    return *IndexDefs;
}

void TZEMLocalCursor::AddIndex(TZEMIndexDef& indexDef) {
    BeforeChange();
    // The index is built from the rows in the table, so those still to come are brought in first.
    FillDeferred();
    TZEMTableData& table = Table(20151);
    TZEMDatabaseLock lock(*table.Database);
    if (IndexDefs != nullptr && IndexDefs->FindIndexDef(indexDef.Name) != nullptr) {
        throw EZEMException::CreateFmt(20022, "Cannot create index '%s'. Index already exists",
                                       indexDef.Name);
    }
    table.AddIndex(indexDef, this);
    RefreshDefinitions();
}

void TZEMLocalCursor::DeleteIndex(const std::string& name) {
    BeforeChange();
    TZEMTableData& table = Table(20151);
    TZEMDatabaseLock lock(*table.Database);
    const TZEMIndexDef* index = IndexDefs != nullptr ? IndexDefs->FindIndexDef(name) : nullptr;
    if (index == nullptr) {
        throw EZEMException::CreateFmt(20021, "Cannot delete index '%s'. Index not found", name);
    }
    // Copied now because the definition lives in a list that the deletion and the refresh may
    // replace.
    const std::int32_t indexId = index->ObjectID;
    table.DeleteIndex(indexId, this);
    // The cursor must not go on reading by the id of an index that is gone.
    if (IndexID == indexId) SetIndexName("");
    RefreshDefinitions();
}

// An unknown name is no error: the name is stored and IndexID stays -1, which the reading code
// takes as no index. The id is resolved just once here, so the index list has to be in place
// before the call.
void TZEMLocalCursor::SetIndexName(const std::string& name) {
    IndexName = name;
    IndexID = -1;
    if (IndexDefs == nullptr) return;
    if (const TZEMIndexDef* index = IndexDefs->FindIndexDef(name)) IndexID = index->ObjectID;
}

// Sets which columns are visible, in which order and under which names. The new list is built
// aside and replaces the old one at the very end, so an unknown field leaves the former projection
// in force.
void TZEMLocalCursor::SetProjection(const std::vector<std::string>& fieldNames,
                                    const std::vector<std::string>& aliases) {
    // Has to come first: from here on names and aliases are read by the same index.
    if (fieldNames.size() != aliases.size()) {
        throw EZEMException::CreateFmt(10321, "Error - different list lengths. L1 = %d, L2 = %d",
                                       static_cast<std::int32_t>(fieldNames.size()),
                                       static_cast<std::int32_t>(aliases.size()));
    }
    if (fieldNames.empty()) {
        throw EZEMException(10322, "No fields were specified while setting projection");
    }
    if (FieldDefs == nullptr) RaiseNil(10323);
    const bool namesInPlace = NamesInPlace(*FieldDefs, fieldNames, aliases);
    // The whole table as it is: its visible columns are its columns, which no one changes.
    if (namesInPlace && WholeProjectionsSharedAllowed &&
        fieldNames.size() == static_cast<std::size_t>(FieldDefs->GetCount())) {
        VisibleFieldDefs = FieldDefs;
        return;
    }
    // If the names are the leading columns in their order, the position of each is its index and
    // no search by name is needed.
    const bool inPlace = InPlaceProjectionsAllowed && namesInPlace;
    auto visible = std::make_unique<TZEMFieldDefs>();
    for (std::size_t i = 0; i < fieldNames.size(); ++i) {
        const std::int32_t position =
            inPlace ? static_cast<std::int32_t>(i) : FieldDefs->IndexOfName(fieldNames[i]);
        if (position < 0) {
            throw EZEMException::CreateFmt(10323, "Cannot find field %s", fieldNames[i]);
        }
        TZEMFieldDef* column = visible->AddFieldDef();
        column->Assign(*FieldDefs->GetFieldDef(position));
        // The link from a visible column back to the stored one. Projecting C, A from the columns
        // A, B, C gives visible 0 to stored 2 and visible 1 to stored 0; Column and OpenBlobStream
        // follow it.
        column->PhysicalFieldNo = position;
        if (aliases[i].empty() || inPlace) continue;
        // The alias, else alias_1, alias_2 ...: the first that no visible column bears.
        column->Name.clear();
        std::string candidate;
        // If X and X_1 are taken, n = 0 and n = 1 fail and n = 2 gives X_2. For k columns there
        // are k + 1 candidates, while at most k - 1 other columns can each block one of them, so
        // the loop ends on a free name.
        for (std::size_t n = 0; n <= fieldNames.size(); ++n) {
            candidate = n == 0 ? aliases[i] : aliases[i] + "_" + std::to_string(n);
            if (visible->IndexOfName(candidate) < 0) break;
        }
        column->Name = candidate;
    }
    VisibleFieldDefs = std::move(visible);
}

// ---- record buffers and columns ----

std::uint8_t* TZEMLocalCursor::AllocRecordBuffer() {
    // The size comes from InitFieldDefs, which must have run. The buffer belongs to the caller and
    // goes back through FreeRecordBuffer.
    return static_cast<std::uint8_t*>(MemoryManager().AllocMem(RecordBufferSize));
}

std::uint8_t* TZEMLocalCursor::AllocKeyBuffer() {
    // Sized for columns and bookmark without the flag byte. InitKeyBuffer must set the contents
    // before the key is used.
    return static_cast<std::uint8_t*>(MemoryManager().GetMem(KeyBufferSize));
}

// The first fill covers the bookmark as well, which InitRecord leaves alone. Defaults are not
// applied: a key should hold just the values the caller puts into it.
void TZEMLocalCursor::InitKeyBuffer(std::uint8_t* buffer) {
    std::memset(buffer, 0, static_cast<std::size_t>(KeyBufferSize));
    InitRecord(buffer, false);
}

// The table is told before the memory goes, because it may hold cached BLOB values for this
// buffer. A null buffer is accepted, and the caller's pointer is passed by reference so that it
// can be reset.
void TZEMLocalCursor::FreeRecordBuffer(std::uint8_t*& buffer) {
    if (buffer == nullptr) return;
    if (TableData != nullptr) TableData->ReleaseRecordBuffer(buffer);
    MemoryManager().FreeAndNillMem(buffer);
}

// Sets all bits of the null bitmap and clears the column slots. With a bitmap of 1 byte and
// RecordSize 9, byte 0 becomes 0xFF and bytes 1 to 8 become 0; the bookmark and flag behind them
// are not touched. Temporary tables get no default values even when asked for.
void TZEMLocalCursor::InitRecord(std::uint8_t* buffer, bool applyDefaults) {
    const std::int32_t bitmap = FirstFieldOffset;
    std::memset(buffer, 0xFF, static_cast<std::size_t>(bitmap));
    std::memset(buffer + bitmap, 0, static_cast<std::size_t>(RecordSize - bitmap));
    if (applyDefaults && !Temporary) {
        TZEMTableData& table = Table(20151);
        TZEMDatabaseLock lock(*table.Database);
        table.FieldManager->ApplyDefaultValues(Session, buffer);
    }
}

// Resolves a column number in one of two numberings, visible or stored, and gives back the stored
// number. The definition returned comes from FieldDefs in both cases, since offsets and null bits
// follow the stored order.
const TZEMFieldDef& TZEMLocalCursor::Column(std::int32_t fieldNo, bool byPhysicalNo,
                                            std::int32_t physicalCode, std::int32_t visibleCode,
                                            std::int32_t& physicalNo) const {
    const TZEMFieldDefs* defs = byPhysicalNo ? FieldDefs.get() : VisibleFieldDefs.get();
    // With no list, as on a closed cursor, the count is 0 and each number is refused with the
    // field error instead of reaching a null list.
    const std::int32_t count = defs == nullptr ? 0 : defs->GetCount();
    if (fieldNo < 0 || fieldNo >= count) {
        RaiseFieldNo(byPhysicalNo ? physicalCode : visibleCode, fieldNo, count);
    }
    physicalNo = byPhysicalNo ? fieldNo : defs->GetFieldDef(fieldNo)->PhysicalFieldNo;
    return *FieldDefs->GetFieldDef(physicalNo);
}

// Takes a visible column number and reads from the buffer passed in, not from CurrentRecord, so it
// serves any record of this layout.
bool TZEMLocalCursor::GetFieldData(std::int32_t fieldNo, void* dest,
                                   const std::uint8_t* buffer) const {
    std::int32_t physicalNo = 0;
    Column(fieldNo, false, 10005, 10005, physicalNo);
    return GetRecordFieldData(physicalNo, *FieldDefs, dest, buffer);
}

// The counterpart of GetFieldData: a visible number, resolved to the stored column, and a write
// into the buffer passed in.
void TZEMLocalCursor::SetFieldData(std::int32_t fieldNo, const void* source, std::uint8_t* buffer) {
    std::int32_t physicalNo = 0;
    Column(fieldNo, false, 10006, 10006, physicalNo);
    SetRecordFieldData(physicalNo, *FieldDefs, source, buffer);
}

// Lets a caller resolve a column once and then copy many records without looking it up again. On
// false the slot is left unset and the value has to go the general way. A slot is good as long as
// neither the layout nor the projection changes.
bool TZEMLocalCursor::SlotOf(std::int32_t fieldNo, Slot& slot) const {
    std::int32_t physicalNo = 0;
    const TZEMFieldDef& column = Column(fieldNo, false, 10005, 10005, physicalNo);
    if (!SlotIsDatasetValue(column)) return false;
    slot = {physicalNo, column.MemoryOffset, column.MemorySize, column.BaseType,
            column.AdvancedType};
    return true;
}

// Copies as many bytes as the target slot has, so the caller must pair slots of the same type and
// the source slot must be no smaller. For a null value just the null bit is set and the old bytes
// stay in the slot.
void TZEMLocalCursor::CopySlot(const Slot& from, const std::uint8_t* fromRecord, const Slot& to,
                               std::uint8_t* record) {
    const bool isNull = IsRecordFieldNull(fromRecord, from.physicalNo);
    SetRecordFieldNull(record, to.physicalNo, isNull);
    if (!isNull) {
        std::memcpy(record + to.offset, fromRecord + from.offset,
                    static_cast<std::size_t>(to.size));
    }
}

// Accepts narrow text columns of the plain string and char types alone; wide text and the other
// string types are refused, because CopyTextSlot works byte by byte up to the first zero.
bool TZEMLocalCursor::TextSlotOf(std::int32_t fieldNo, Slot& slot) const {
    std::int32_t physicalNo = 0;
    const TZEMFieldDef& column = Column(fieldNo, false, 10005, 10005, physicalNo);
    if (!IsStringBaseType(column.BaseType) || IsWideStringBaseType(column.BaseType) ||
        (column.AdvancedType != aftString && column.AdvancedType != aftChar)) {
        return false;
    }
    slot = {physicalNo, column.MemoryOffset, column.MemorySize, column.BaseType,
            column.AdvancedType};
    return true;
}

// Copies text between slots of different sizes and cuts it at longest. With the text abcd and
// longest 3, abc is stored and the rest of the slot is cleared. longest must not exceed the target
// size, as the clearing below subtracts the length from it.
void TZEMLocalCursor::CopyTextSlot(const Slot& from, const std::uint8_t* fromRecord, const Slot& to,
                                   std::uint8_t* record, std::size_t longest) {
    const auto* text = reinterpret_cast<const char*>(fromRecord + from.offset);
    const std::size_t length =
        IsRecordFieldNull(fromRecord, from.physicalNo)
            ? 0
            : std::min(strnlen(text, static_cast<std::size_t>(from.size)), longest);
    // Empty text and a null source are both stored as null; the copy ends there.
    SetRecordFieldNull(record, to.physicalNo, length == 0);
    if (length == 0) return;
    std::memcpy(record + to.offset, text, length);
    // Clears what a longer earlier value may have left behind the new text.
    std::memset(record + to.offset + length, 0, static_cast<std::size_t>(to.size) - length);
}

void TZEMLocalCursor::GetFieldValue(TZEMVariant& value, std::int32_t fieldNo,
                                    bool byPhysicalNo) const {
    std::int32_t physicalNo = 0;
    const TZEMFieldDef& column = Column(fieldNo, byPhysicalNo, 20191, 10317, physicalNo);
    // With no current record the column reads as null instead of raising an error. The variant is
    // first cleared to the column's type and then marked null.
    if (CurrentRecord == nullptr || IsRecordFieldNull(CurrentRecord, physicalNo)) {
        value.Clear(column.BaseType);
        value.SetNull();
        return;
    }
    value.SetData(CurrentRecord + column.MemoryOffset, column.MemorySize, column.BaseType, true);
}

void TZEMLocalCursor::SetFieldValue(const TZEMVariant& value, std::int32_t fieldNo,
                                    bool byPhysicalNo, std::uint8_t* buffer) {
    std::int32_t physicalNo = 0;
    const TZEMFieldDef& column = Column(fieldNo, byPhysicalNo, 20192, 20193, physicalNo);
    // Without a buffer the current record is written. If that is missing too, error 20192 is
    // raised before anything is changed.
    std::uint8_t* record = buffer != nullptr ? buffer : CurrentRecord;
    if (record == nullptr) RaiseNil(20192);
    if (value.IsNull()) {
        SetRecordFieldNull(record, physicalNo, true);
        return;
    }
    WriteFieldValue(column, physicalNo, value, record);
}

// Clears what lies behind the end of each text value, so that records with equal values have equal
// bytes there. In a narrow slot of 6 bytes, ab, a zero and three leftovers become ab and four
// zeros. Columns that are not text are skipped.
void TZEMLocalCursor::ClearUnusedFieldBytes(std::uint8_t* buffer) const {
    if (FieldDefs == nullptr) return;
    for (std::int32_t i = 0; i < FieldDefs->GetCount(); ++i) {
        const TZEMFieldDef& column = *FieldDefs->GetFieldDef(i);
        if (!IsStringBaseType(column.BaseType)) continue;
        std::uint8_t* slot = buffer + column.MemoryOffset;
        const auto size = static_cast<std::size_t>(column.MemorySize);
        if (IsRecordFieldNull(buffer, i)) {
            std::memset(slot, 0, size);
            continue;
        }
        const std::size_t unit = IsWideStringBaseType(column.BaseType) ? 2 : 1;
        std::size_t end = 0;
        // Wide text ends at a unit of two zero bytes, so a single zero byte within a character
        // does not end it. Text that fills its slot leaves end equal to size and nothing is
        // cleared; in a wide slot of 5 bytes with two characters, end is 4 and the odd last byte
        // is cleared.
        while (end + unit <= size && !(slot[end] == 0 && (unit == 1 || slot[end + 1] == 0))) {
            end += unit;
        }
        if (end < size) std::memset(slot + end, 0, size - end);
    }
}

// ---- navigation ----

std::int64_t TZEMLocalCursor::GetRecordCount() {
    TZEMTableData& table = Table(20151);
    if (table.Deferred != nullptr) {
        // Without a filter or range the count needs no filling: 100 rows in the table and 900
        // still to come make 1000. A restricted cursor must have the rows first to know which of
        // them count.
        if (!IsRestricted()) {
            TZEMDatabaseLock lock(*table.Database);
            return table.GetTableRecordCount(this) + table.Deferred->RowsLeft();
        }
        FillDeferred();
    }
    return table.GetRecordCount(this);
}

// For callers who need to know only whether there are at least so many records. With rows still
// deferred the full count is taken and cut at the limit.
std::int64_t TZEMLocalCursor::CountRecordsUpTo(std::int64_t limit) {
    TZEMTableData& table = Table(20151);
    if (table.Deferred != nullptr) return std::min(GetRecordCount(), limit);
    return table.CountRecordsUpTo(this, limit);
}

bool TZEMLocalCursor::FiltersLeadInItsOrder() {
    TZEMTableData& table = Table(20151);
    return table.Deferred == nullptr && table.FiltersLeadInOrder(this);
}

// Reads into CurrentRecord, which must point at a buffer of RecordBufferSize. Deferred rows are
// brought in before the database lock is taken here. The result code tells whether a record came;
// the position members are updated by the table.
std::uint8_t TZEMLocalCursor::GetRecord(std::uint8_t getMode, TStampedRead* stamp) {
    TZEMTableData& table = Table(20151);
    if (table.Deferred != nullptr) FillForRead(getMode);
    TZEMDatabaseLock lock(*table.Database);
    const std::uint8_t result = table.GetRecord(this, getMode);
    // Noting a read copies the whole buffer, so it is done only once OpenBlob has shown that BLOBs
    // of browsed records are opened on this cursor.
    if (BrowsesBlobs) NoteBrowsedRead(result);
    if (stamp == nullptr) return result;
    *stamp = {};
    // The stamp has been emptied by now, so after a failed read, or on a table that is not on
    // disk, the caller holds an empty stamp and not one of an earlier read.
    if (result != grOK) return result;
    if (const TZEMDiskTableData* disk = DiskTable()) {
        *stamp = disk->StampRead(CurrentRecord, CurrentRecordID);
    }
    return result;
}

TZEMMatchListing TZEMLocalCursor::ListMatches(std::vector<TZEMRecordID>& matches) {
    // Cleared before anything else, so the caller finds an empty list also where no listing was
    // planned.
    matches.clear();
    if (!MatchesListedAtOnceAllowed) return TZEMMatchListing::NotPlanned;
    TZEMTableData& table = Table(20151);
    TZEMDatabaseLock lock(*table.Database);
    return table.ListMatches(this, matches);
}

// Reads records that follow the current one on its page into the caller's buffers, without moving
// the cursor. It returns 0 where the next records cannot be told this way: a shared or deferred
// table, either end of the table, an index order, a filter or range. StepToReadAhead then moves
// onto such a record.
std::int32_t TZEMLocalCursor::ReadAheadOnPage(std::uint8_t* buffers, std::size_t stride,
                                              std::int32_t most, TZEMRecordID* ids,
                                              std::int32_t& stamp) {
    TZEMDiskTableData* disk = DiskTable();
    if (disk == nullptr || disk->Database->MultiUser || disk->Deferred != nullptr || Bof || Eof ||
        IndexID != -1 || IsRestricted()) {
        return 0;
    }
    TZEMDatabaseLock lock(*disk->Database);
    TZEMDiskRecordManager* records = disk->DiskRecords();
    // Taken under the same lock as the reads, so it stands for the state the buffers were read
    // from.
    stamp = records->ChangeCounter;
    return records->ReadOnPageAfter(TZEMTableData::SessionIDOf(this), CurrentRecordID, buffers,
                                    stride, most, ids);
}

// False means the table has changed since the read-ahead; the position is untouched, and the
// caller must drop the buffers and read in the normal way. On true only the position moves, so the
// caller has to use the buffer it already holds.
bool TZEMLocalCursor::StepToReadAhead(const TZEMRecordID& id, std::int32_t stamp) {
    TZEMDiskTableData* disk = DiskTable();
    if (disk == nullptr) return false;
    TZEMDatabaseLock lock(*disk->Database);
    if (disk->RecordManager->ChangeCounter != stamp) return false;
    RestorePosition(Position{false, false, id});
    return true;
}

void TZEMLocalCursor::SetRecNo(std::int64_t recNo) {
    // Record numbers refer to the table's full set of rows, so none may be missing. GetRecNo does
    // the same.
    FillDeferred();
    Table(20151).SetRecNo(this, recNo);
}

std::int64_t TZEMLocalCursor::GetRecNo() {
    FillDeferred();
    return Table(20151).GetRecNo(this);
}

void TZEMLocalCursor::First() {
    // Only marks the place before the first record and reads nothing; the next forward read
    // fetches it. CurrentRecordID keeps its old value, which has no meaning while Bof is set.
    Bof = true;
    Eof = false;
}

void TZEMLocalCursor::Last() {
    // Marks the place behind the last record; a backward read then fetches it. On a table with
    // deferred rows that read brings in all of them.
    Bof = false;
    Eof = true;
}

// Sets the position without a read: the current buffer still holds whatever was in it, so the
// caller must see to it that the two agree.
void TZEMLocalCursor::RestorePosition(const Position& position) {
    Bof = position.Bof;
    Eof = position.Eof;
    CurrentRecordID = position.RecordID;
}

// ---- changes ----

TZEMRecordID TZEMLocalCursor::Bookmark(const std::uint8_t* buffer) const {
    TZEMRecordID id{};
    // The bookmark lies right behind the columns, at RecordSize, where an insert or a read put it.
    // The buffer must be a full record buffer of this cursor.
    std::memcpy(id.data(), buffer + RecordSize, id.size());
    return id;
}

// Reads the record named by CurrentRecordID over the contents of CurrentRecord, so callers that
// need the old bytes save them first. Both end marks are dropped, because the read is to go to
// that id.
TZEMLocalCursor::ReadResult TZEMLocalCursor::ReadCurrent() {
    Bof = false;
    Eof = false;
    if (GetRecord(grmCurrent) == grOK) return ReadResult::Read;
    // A shared table that could not be read is locked, not changed.
    const TZEMDiskTableData* disk = DiskTable();
    return disk != nullptr && disk->LastReadLockFailed ? ReadResult::Locked : ReadResult::Gone;
}

// Reads the record into a scratch buffer first. If the values are unchanged, the held buffer stays
// as it is and the note of the read is moved over to it; if they differ, the record is read once
// more into the held buffer itself.
TZEMLocalCursor::ReadResult TZEMLocalCursor::ReadBrowsedRecordAgain() {
    LentBuffer<std::uint8_t> scratch(BrowsedRecordScratch);
    std::vector<std::uint8_t>& stored = scratch.buffer;
    stored.assign(static_cast<std::size_t>(RecordBufferSize), 0);
    std::uint8_t* const held = CurrentRecord;
    ReadResult read;
    {
        const CurrentRecordSwap swap(*this, stored.data());
        read = ReadCurrent();
        // Releases what the table keeps for the scratch buffer, because that memory will be used
        // again for another record.
        ReleaseRecordCaches(stored.data());
    }
    if (read != ReadResult::Read) return read;
    if (TableData->FieldManager->RecordsEqual(held, stored.data())) {
        // The read just noted stands for held as well, whose stored slots it gave.
        BrowsedRead.Buffer = held;
        BrowsedReadBytes.assign(held, held + RecordBufferSize);
        return read;
    }
    return ReadCurrent();
}

void TZEMLocalCursor::NoteBrowsedRead(std::uint8_t result) {
    // Cleared first, so a failed read or a table that is not on disk leaves no note that could be
    // taken for this one.
    BrowsedTable = nullptr;
    const TZEMDiskTableData* disk = DiskTable();
    if (result != grOK || disk == nullptr || !BrowsedReadKeptAllowed) return;
    BrowsedRead = disk->StampRead(CurrentRecord, CurrentRecordID);
    BrowsedTable = disk;
    BrowsedReadBytes.assign(CurrentRecord, CurrentRecord + RecordBufferSize);
}

bool TZEMLocalCursor::BrowsedReadStands() const {
    // The stamp answers for the stored record, the bytes for the buffer: together, a read
    // now would give the buffer's stored slots as they are. The whole buffer is compared,
    // BLOB handles too: a memcmp is cheaper than a walk of the slots.
    const TZEMDiskTableData* disk = DiskTable();
    // The restricted cursor is left out, since a fresh read would also apply its filter or range.
    // The size is compared before the bytes, because the note may date from a layout with other
    // buffer sizes.
    return BrowsedReadKeptAllowed && disk != nullptr && BrowsedTable == disk && !IsRestricted() &&
           disk->Deferred == nullptr && BrowsedRead.Buffer == CurrentRecord &&
           disk->StampStands(BrowsedRead, CurrentRecordID) &&
           BrowsedReadBytes.size() == static_cast<std::size_t>(RecordBufferSize) &&
           std::memcmp(CurrentRecord, BrowsedReadBytes.data(), BrowsedReadBytes.size()) == 0;
}

// The check read of Edit, Post and Delete. A record the filter no longer lets through also reads
// as gone, so in that case it is read again without filters and counts as read if its stored
// values equal the held ones. Any other outcome of that second read stays Gone. Without held
// values there is no second read.
TZEMLocalCursor::ReadResult TZEMLocalCursor::ReadCurrentToCheck(const std::uint8_t* held) {
    const ReadResult read = ReadCurrent();
    if (read != ReadResult::Gone || held == nullptr || !HasFilters()) return read;
    // Takes the three filters off while it is being set up and puts them back in its destructor,
    // also when the read throws. The range is not among them and stays in force.
    struct FiltersSetAside {
        TZEMCursor& cursor;
        TZEMCursorExpression* query = std::exchange(cursor.QueryFilter, nullptr);
        TZEMCursorExpression* expression = std::exchange(cursor.FilterExpression, nullptr);
        std::function<bool(void*, std::uint8_t*)> event =
            std::exchange(cursor.FilterRecordEvent, nullptr);
        ~FiltersSetAside() {
            cursor.QueryFilter = query;
            cursor.FilterExpression = expression;
            cursor.FilterRecordEvent = std::move(event);
        }
    } aside{*this};
    const bool storedAsHeld = ReadCurrent() == ReadResult::Read &&
                              TableData->FieldManager->RecordsEqual(held, CurrentRecord);
    return storedAsHeld ? ReadResult::Read : ReadResult::Gone;
}

// Must be entered with the database lock held: it is given up during each sleep and taken back
// after. The caller has to treat the record as possibly changed once this returns, which is why
// the stored record is checked after the lock and not before.
bool TZEMLocalCursor::WaitForTableLock(std::uint8_t lockType, std::int32_t tries,
                                       std::int32_t delayMs) {
    TZEMDatabaseData& database = *TableData->Database;
    for (std::int32_t attempt = 0; attempt < tries; ++attempt) {
        if (LockTable(lockType, 1, 0)) return true;
        // No sleep after the last try: 3 tries with a delay of 100 ms make three requests and two
        // sleeps, 200 ms in all.
        if (attempt + 1 == tries) break;
        // Other threads of the process may use the table meanwhile.
        database.Unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        database.Lock();
    }
    return false;
}

// Begins editing the current record and reports through LastResult rather than by exceptions. In
// multi-user mode it takes the table lock, then the record lock, then checks that the stored
// record is still the one shown; on success both locks stay until Post or Cancel.
void TZEMLocalCursor::Edit() {
    TZEMTableData& table = Table(20151);
    TZEMDatabaseLock lock(*table.Database);
    LastResult = crOK;
    if (Temporary) {
        LastResult = crTemporaryUpdate;
        return;
    }
    // Without other users there is nothing to lock here; whether the record has changed is checked
    // when it is posted.
    if (!MultiUserDisk()) return;
    TZEMDiskTableData& disk = *DiskTable();
    const std::uint8_t lockType = InTransaction() ? kTransactionLock : kEditLock;
    if (!LockTable(lockType, Waits.EditTableTries, Waits.EditTableDelayMs)) {
        LastResult = crTableLocked;
        return;
    }
    // Kept in a local so that the unlock below names the very record that was locked, whatever the
    // check read does to the position.
    const TZEMRecordID recordId = CurrentRecordID;
    if (!disk.LockRecord(Session->SessionID, recordId, Waits.RecordTries, Waits.RecordDelayMs)) {
        UnlockTable(lockType);
        LastResult = crRecordLocked;
        return;
    }
    {
        // The check reads the stored record over CurrentRecord. The inner scope ends before the
        // result is acted on, so by then the caller's buffer has its own bytes back.
        SavedBuffer copy(CurrentRecord, RecordBufferSize);
        const ReadResult read = ReadCurrentToCheck(copy.data());
        if (read != ReadResult::Read) {
            LastResult = read == ReadResult::Locked ? crTableLocked : crUpdateDeleted;
        } else if (!table.FieldManager->RecordsEqual(copy.data(), CurrentRecord)) {
            LastResult = crUpdateModified;
        }
    }
    // A failed check gives both locks back in reverse order, so an edit that did not begin leaves
    // nothing locked by this call.
    if (LastResult != crOK) {
        disk.UnlockRecord(Session->SessionID, recordId);
        UnlockTable(lockType);
    }
}

void TZEMLocalCursor::Cancel(bool isInsert) {
    TZEMTableData& table = Table(20151);
    TZEMDatabaseLock lock(*table.Database);
    LastResult = crOK;
    // Closing a written stream still stores its value for the buffer, so the streams have to be
    // closed before those values are thrown away below.
    FreeBlobs(false);
    // Written values live in caches or blocks held for the buffer until a post stores them.
    if (TZEMDiskTableData* disk = DiskTable()) {
        disk->ReleaseRecordBlobCache(CurrentRecord);
    } else if (CurrentRecord != nullptr) {
        table.ReleaseAllBlobCaches(this, CurrentRecord);
    }
    // Inside a transaction only the record lock goes, as the table lock belongs to the
    // transaction. Outside, the edit lock is released if it is held, so a Cancel without a
    // successful Edit does no harm.
    if (!isInsert && MultiUserDisk()) {
        DiskTable()->UnlockRecord(Session->SessionID, CurrentRecordID);
        if (!InTransaction()) UnlockTable(kEditLock, true);
    }
}

// Prepares for a new record and stores nothing. Streams open for reading stay open; those open for
// writing are closed, and what they stored for the buffer is then dropped on a disk table.
void TZEMLocalCursor::Insert(bool isInsertState) {
    TZEMTableData& table = Table(20151);
    TZEMDatabaseLock lock(*table.Database);
    LastResult = crOK;
    FreeBlobs(true);
    // A disk table drops what it caches for the buffer, modified values too: the record
    // they were meant for is left or not yet begun.
    if (TZEMDiskTableData* disk = DiskTable()) disk->ReleaseRecordBlobCache(CurrentRecord);
    // Outside the insert state the locks are those of the record being left, so they are given
    // back here; no Post or Cancel will follow for it.
    if (!isInsertState && MultiUserDisk()) {
        DiskTable()->UnlockRecord(Session->SessionID, CurrentRecordID);
        if (!InTransaction()) UnlockTable(kEditLock);
    }
}

void TZEMLocalCursor::NoteOldRecordRead(const std::uint8_t* buffer) {
    TZEMDiskTableData* disk = DiskTable();
    if (disk == nullptr) return;
    TZEMDatabaseLock lock(*disk->Database);
    // Records that the buffer holds the stored record as of now. Call it while that is true:
    // PostProper may rely on the stamp instead of reading the record again.
    OldRecordRead = disk->StampRead(buffer, CurrentRecordID);
}

void TZEMLocalCursor::NoteOldRecordRead(const std::uint8_t* buffer, const TStampedRead& read) {
    OldRecordRead = read;
    // For a buffer copied from one that was just read: the stamp of that read is kept and only its
    // address is changed. An empty stamp is left empty, since it answers for no read at all.
    if (read.Buffer != nullptr) OldRecordRead.Buffer = buffer;
}

// The stamp must name OldRecord's own buffer and still hold for the current record. With BLOB
// columns it counts only if EditReadKeptAllowed is set.
bool TZEMLocalCursor::OldRecordReadStands(const TStampedRead& read) const {
    const TZEMDiskTableData* disk = DiskTable();
    return OldRecordReadKeptAllowed && disk != nullptr && OldRecord != nullptr &&
           read.Buffer == OldRecord && disk->StampStands(read, CurrentRecordID) &&
           (EditReadKeptAllowed || !disk->FieldManager->HasBlobFields());
}

// Stores the current record, with the locks already taken by Post. Automatic numbers come first,
// then constraints, then the streams, then the write, so the constraints see the record with its
// numbers. Outcomes are left in LastResult; engine errors from the first two steps become
// crPostError with their message.
void TZEMLocalCursor::PostProper(bool isInsert) {
    TZEMTableData& table = *TableData;
    LastResult = crOK;
    // The note is used up by this post, whatever its outcome, so a later one cannot rely on it by
    // mistake.
    const TStampedRead oldRead = std::exchange(OldRecordRead, {});
    try {
        if (isInsert) {
            if (TZEMDiskTableData* disk = DiskTable()) {
                // Brings in the newest header before numbers are given out, so that numbers used
                // up by other users are taken into account.
                disk->ReadMostUpdatedHeader(Session->SessionID);
            }
            table.FieldManager->ApplyAutoincValues(Session, CurrentRecord);
        }
        if (!Temporary) {
            table.ConstraintManager->CheckConstraints(Session->SessionID, CurrentRecord, OldRecord,
                                                      isInsert, CurrentRecordID, true);
        }
    } catch (const EZEMException& e) {
        LastResult = crPostError;
        LastErrorMessage = e.what();
        return;
    }
    // Done after the constraints have passed, so a refused record keeps its streams open, and
    // before the write, since closing a changed stream is what hands its value to the record.
    FreeBlobs(true);
    if (isInsert) {
        if (!table.InsertRecord(this)) {
            LastResult = crInsertFailed;
            return;
        }
        // The new record's id is written behind its columns, so the buffer can be edited or
        // deleted at once: Bookmark reads it from there.
        std::memcpy(CurrentRecord + RecordSize, CurrentRecordID.data(), CurrentRecordID.size());
        CurrentRecord[RecordSize + kRecordIDSize] = kInsertedFlag;
        return;
    }
    // The record to change is the one the buffer came from, which need not be where the cursor
    // stands by now.
    CurrentRecordID = Bookmark(CurrentRecord);
    // The read OldRecord holds stands for reading the record again: a read now would give
    // those bytes.
    bool update = OldRecordReadStands(oldRead);
    if (!update) {
        // The check needs CurrentRecord for the stored values, so the new ones are set aside and
        // come back at the end of this block, before UpdateRecord stores them.
        SavedBuffer newValues(CurrentRecord, RecordBufferSize);
        const ReadResult read = ReadCurrentToCheck(OldRecord);
        // Three outcomes block the write: a table that could not be read counts as locked, a
        // missing record as deleted, and one that differs from OldRecord as modified by someone
        // else. Without an OldRecord there is nothing to compare with, and that too counts as
        // modified.
        if (read != ReadResult::Read) {
            LastResult = read == ReadResult::Locked ? crTableLocked : crUpdateDeleted;
        } else if (OldRecord == nullptr ||
                   !table.FieldManager->RecordsEqual(CurrentRecord, OldRecord)) {
            LastResult = crUpdateModified;
        } else {
            update = true;
        }
    }
    if (!update) return;
    // The table may take the check for its own.
    if (const TZEMDiskTableData* disk = DiskTable())
        CheckedRecord = disk->StampRead(CurrentRecord, CurrentRecordID);
    // The check holds for this one update. It is wiped on each way out, so a later update cannot
    // take it for its own.
    struct Forget {
        TZEMCursor& cursor;
        ~Forget() { cursor.CheckedRecord = {}; }
    } forget{*this};
    LastResult = table.UpdateRecord(this) ? crOK : crUpdateFailed;
}

// Stores an inserted or edited record. A multi-user disk table is locked around the work; the
// outcome is in LastResult, though errors of the write itself can still be thrown.
void TZEMLocalCursor::Post(bool isInsert) {
    BeforeChange();
    TZEMTableData& table = Table(20151);
    TZEMDatabaseLock lock(*table.Database);
    if (!MultiUserDisk()) {
        PostProper(isInsert);
        return;
    }
    const bool inTransaction = InTransaction();
    const std::uint8_t lockType = inTransaction ? kTransactionLock : kPostLock;
    // If the table stays locked by others, the method returns before any release, so the locks
    // from Edit are still held and the post can be tried again.
    if (!WaitForTableLock(lockType, Waits.PostTries, Waits.PostDelayMs)) {
        LastResult = crTableLocked;
        return;
    }
    // Taken before the work begins, so the release unlocks the record Edit locked even if the
    // position moves meanwhile.
    const TZEMRecordID recordId = isInsert ? CurrentRecordID : Bookmark(CurrentRecord);
    // After crPostError an edited record keeps its record and edit locks, so the user can correct
    // the values and post again. Otherwise both go. The post lock goes in each case outside a
    // transaction; inside one, the transaction lock stays.
    auto release = [&] {
        if (!isInsert && LastResult != crPostError) {
            DiskTable()->UnlockRecord(Session->SessionID, recordId);
            UnlockTable(kEditLock, inTransaction);
        }
        if (!inTransaction) UnlockTable(kPostLock);
    };
    try {
        PostProper(isInsert);
    } catch (...) {
        release();
        throw;
    }
    release();
}

void TZEMLocalCursor::BeginHeaderRun() {
    TZEMDiskTableData* disk = DiskTable();
    // Does nothing for a multi-user session, where other users work with the same header, nor for
    // a table that is not on disk.
    if (disk == nullptr || Session == nullptr || Session->MultiUser) return;
    TZEMDatabaseLock lock(*disk->Database);
    disk->BeginHeaderRun(Session->SessionID);
}

// May be called whether or not BeginHeaderRun did anything, since it makes no use of the session.
void TZEMLocalCursor::EndHeaderRun() {
    TZEMDiskTableData* disk = DiskTable();
    if (disk == nullptr) return;
    TZEMDatabaseLock lock(*disk->Database);
    disk->EndHeaderRun();
}

// Deletes the record whose bookmark is in the buffer, with the locks already taken by Delete. The
// stored record must still have the values held in the buffer; otherwise LastResult says whether
// it was locked, deleted or modified.
void TZEMLocalCursor::DeleteProper() {
    TZEMTableData& table = *TableData;
    if (Temporary) {
        LastResult = crTemporaryDelete;
        return;
    }
    CurrentRecordID = Bookmark(CurrentRecord);
    // Decided within the block and acted on after it, when the buffer has its own bytes back.
    bool remove = false;
    {
        // Compared by column values: bytes that are only in-memory handles of BLOB
        // columns never make a record look changed.
        SavedBuffer copy(CurrentRecord, RecordBufferSize);
        const ReadResult read = ReadCurrentToCheck(copy.data());
        if (read != ReadResult::Read) {
            LastResult = read == ReadResult::Locked ? crTableLocked : crDeleteDeleted;
        } else if (!table.FieldManager->RecordsEqual(copy.data(), CurrentRecord)) {
            LastResult = crDeleteModified;
        } else {
            remove = true;
        }
    }
    if (!remove) return;
    // The table may take the record just read for what it would read again.
    ReadForDelete = {CurrentRecord, CurrentRecordID, table.RecordManager->ChangeCounter};
    // What was noted for the deletion names a buffer and a change counter that hold only for this
    // call, so it is wiped on each way out.
    struct Forget {
        TZEMCursor& cursor;
        ~Forget() { cursor.ReadForDelete = {}; }
    } forget{*this};
    LastResult = table.DeleteRecord(this) ? crOK : crDeleteFailed;
}

// Unlike Post it follows no Edit, so it takes the record lock itself, after the table lock as Edit
// does. Both go at the end, except the table lock of a transaction.
void TZEMLocalCursor::Delete() {
    BeforeChange();
    TZEMTableData& table = Table(20151);
    TZEMDatabaseLock lock(*table.Database);
    LastResult = crOK;
    if (!MultiUserDisk()) {
        DeleteProper();
        return;
    }
    const bool inTransaction = InTransaction();
    const std::uint8_t lockType = inTransaction ? kTransactionLock : kPostLock;
    if (!WaitForTableLock(lockType, Waits.DeleteTries, Waits.DeleteDelayMs)) {
        LastResult = crTableLocked;
        return;
    }
    TZEMDiskTableData& disk = *DiskTable();
    const TZEMRecordID recordId = Bookmark(CurrentRecord);
    // The table lock just taken goes back when another user holds the record, so a refused
    // deletion keeps nothing that it took.
    if (!disk.LockRecord(Session->SessionID, recordId, Waits.RecordTries, Waits.RecordDelayMs)) {
        UnlockTable(lockType);
        LastResult = crRecordLocked;
        return;
    }
    auto release = [&] {
        disk.UnlockRecord(Session->SessionID, recordId);
        if (!inTransaction) UnlockTable(kPostLock);
    };
    try {
        DeleteProper();
    } catch (...) {
        release();
        throw;
    }
    release();
}

std::int64_t TZEMLocalCursor::GetLastAutoincValue(std::int32_t fieldNo) {
    return Table(20151).GetLastAutoincValue(fieldNo, Session);
}

// Marks a change made outside a transaction, so that one commit or rollback follows it. Inside a
// transaction it does nothing, because the transaction decides about the change.
void TZEMLocalCursor::BeginImplicitChange() {
    if (!InTransaction()) ImplicitChange = true;
}

void TZEMLocalCursor::CommitImplicitChange() {
    if (InTransaction() || !ImplicitChange) return;
    // Cleared before the commit is tried, so a commit that throws is not repeated by the next
    // call. The rollback does the same.
    ImplicitChange = false;
    if (IsDiskTable()) TableData->CommitChanges(Session->SessionID, false);
}

void TZEMLocalCursor::RollbackImplicitChange() {
    BeforeChange();
    if (InTransaction() || !ImplicitChange) return;
    ImplicitChange = false;
    if (IsDiskTable()) TableData->RollbackChanges(Session->SessionID, false);
}

bool TZEMLocalCursor::CheckConstraints(bool isInsert) {
    FillDeferred();
    TZEMTableData& table = Table(20151);
    TZEMDatabaseLock lock(*table.Database);
    return table.ConstraintManager->CheckConstraints(Session->SessionID, CurrentRecord, OldRecord,
                                                     isInsert, CurrentRecordID, false);
}

// ---- indexes, ranges and filters ----

void TZEMLocalCursor::ReplaceAliases(std::vector<std::string>& fieldNames) const {
    // Turns visible names into the table's own, in place. With the column Price shown as Cost, the
    // name Cost becomes Price. A name that is also a real column keeps its meaning, since real
    // names are tried first, and an unknown name is left for the later search to report.
    if (FieldDefs == nullptr || VisibleFieldDefs == nullptr) return;
    for (std::string& name : fieldNames) {
        if (FieldDefs->IndexOfName(name) >= 0) continue;
        const std::int32_t visible = VisibleFieldDefs->IndexOfName(name);
        if (visible < 0) continue;
        name =
            FieldDefs->GetFieldDef(VisibleFieldDefs->GetFieldDef(visible)->PhysicalFieldNo)->Name;
    }
}

void TZEMLocalCursor::DeleteAllIndexes() {
    BeforeChange();
    TZEMTableData& table = Table(20151);
    TZEMDatabaseLock lock(*table.Database);
    // Takes the first index of the table's live list until none is left; counting upwards would
    // skip entries as the list shrinks.
    while (table.IndexManager->IndexDefs.GetCount() != 0) {
        table.DeleteIndex(table.IndexManager->IndexDefs.GetItem(0)->ObjectID, this);
    }
    SetIndexName("");
    RefreshDefinitions();
}

// Finds an index for the given columns or has the table make one, and hands back its name.
// fieldNames is changed in place: aliases in it become column names. It does not switch the cursor
// to the index; SetIndexFieldNames does that.
void TZEMLocalCursor::FindOrCreateIndex(std::vector<std::string>& fieldNames,
                                        const std::vector<std::string>& descFields,
                                        std::string& indexName, bool& created,
                                        const std::vector<std::string>& caseFields,
                                        bool overMatches, bool trustFilter) {
    FillDeferred();
    TZEMTableData& table = Table(20151);
    TZEMDatabaseLock lock(*table.Database);
    ReplaceAliases(fieldNames);
    if (overMatches) {
        table.FindOrCreateIndexOverMatches(this, fieldNames, descFields, caseFields, created,
                                           indexName, trustFilter);
    } else {
        table.FindOrCreateIndex(this, fieldNames, descFields, caseFields, created, indexName);
    }
    RefreshDefinitions();
    const TZEMIndexDef* made = created ? IndexDefs->FindIndexDef(indexName) : nullptr;
    // A partial index serves just this cursor, so its id is remembered and CloseTable drops it.
    if (made != nullptr && made->Partial) OwnPartialIndexID = made->ObjectID;
}

// The names are taken by value, so replacing the aliases does not show in the caller's list.
bool TZEMLocalCursor::IndexExists(std::vector<std::string> fieldNames,
                                  const std::vector<std::string>& descFields,
                                  const std::vector<std::string>& caseFields) {
    FillDeferred();
    TZEMTableData& table = Table(20151);
    TZEMDatabaseLock lock(*table.Database);
    ReplaceAliases(fieldNames);
    return table.IndexExists(this, fieldNames, descFields, caseFields);
}

void TZEMLocalCursor::SetIndexFieldNames(std::vector<std::string> fieldNames,
                                         const std::vector<std::string>& descFields,
                                         const std::vector<std::string>& caseFields) {
    // The lock spans both finding the index and switching to it, so no other thread can delete it
    // in between. FindOrCreateIndex takes the same lock again inside.
    TZEMTableData& table = Table(20151);
    TZEMDatabaseLock lock(*table.Database);
    std::string indexName;
    bool created = false;
    FindOrCreateIndex(fieldNames, descFields, indexName, created, caseFields);
    SetIndexName(indexName);
    IndexFieldCount = static_cast<std::int32_t>(fieldNames.size());
    // What the bitmap gathered was for the former order, so it starts afresh.
    ResetRecordBitmap();
}

void TZEMLocalCursor::SetRange(std::uint8_t* startKey, std::uint8_t* endKey,
                               std::int32_t startKeyFieldCount, std::int32_t endKeyFieldCount,
                               bool startExclusive, bool endExclusive) {
    // The keys are not copied: both buffers stay the caller's and must remain valid until the
    // range is cancelled or replaced.
    RangeStartKey = startKey;
    RangeEndKey = endKey;
    RangeStartKeyFieldCount = startKeyFieldCount;
    RangeEndKeyFieldCount = endKeyFieldCount;
    RangeStartExclusive = startExclusive;
    RangeEndExclusive = endExclusive;
    ResetRecordBitmap();
}

void TZEMLocalCursor::CancelRange() {
    // Only the key pointers are cleared; the counts and flags are set anew by the next SetRange.
    // After this call the key buffers may be freed.
    RangeStartKey = nullptr;
    RangeEndKey = nullptr;
    ResetRecordBitmap();
}

void TZEMLocalCursor::ResetRecordBitmap() {
    // The bitmap exists only while the table is open, so filters and ranges may be changed on a
    // closed cursor as well.
    if (RecordBitmap != nullptr) RecordBitmap->Reset();
}

void TZEMLocalCursor::SetFilter(const std::string& text, bool caseInsensitive,
                                bool partialCompare) {
    // If the text does not parse, the exception comes before the assignment, and the former filter
    // stays in force.
    OwnFilter = ExpressionParser().ParseFilter(this, text, caseInsensitive, partialCompare);
    FilterExpression = OwnFilter.get();
    ForgetFilterNotes();
    ResetRecordBitmap();
}

void TZEMLocalCursor::ClearFilter() {
    FilterExpression = nullptr;
    OwnFilter.reset();
    ForgetFilterNotes();
    ResetRecordBitmap();
}

// Sets the filter of a query, kept apart from the one set by SetFilter. The expression is not
// owned and must stay alive while it is set; null takes it off.
void TZEMLocalCursor::SetFilterExpression(TZEMCursorExpression* expression,
                                          std::uint8_t comparisonOperator,
                                          TZEMCursor* outerCursor) {
    QueryFilter = expression;
    ForgetFilterNotes();
    if (expression != nullptr) {
        expression->BindToCursor(this, comparisonOperator, outerCursor);
    }
}

template <typename Build>
bool TZEMLocalCursor::SearchWith(Build build) {
    // Shared course of both searches: bring in deferred rows, let build make the condition, then
    // search under the database lock. The condition lives until the search returns and is freed
    // here.
    FillDeferred();
    TZEMTableData& table = Table(20151);
    const std::unique_ptr<TZEMCursorExpression> condition = build(ExpressionParser());
    TZEMDatabaseLock lock(*table.Database);
    return table.Locate(this, condition.get());
}

bool TZEMLocalCursor::Locate(const std::string& fieldNames,
                             const std::vector<TZEMVariant*>& keyValues, bool caseInsensitive,
                             bool partialKey) {
    // The lambda holds references to the arguments, which is sound because SearchWith calls it
    // before returning.
    return SearchWith([&](TZEMExpressionParser& parser) {
        return parser.BuildLocateCondition(this, fieldNames, caseInsensitive, partialKey,
                                           keyValues);
    });
}

bool TZEMLocalCursor::LocateCompare(const std::string& fieldName, std::uint8_t comparisonOperator,
                                    const TZEMVariant& value) {
    return SearchWith([&](TZEMExpressionParser& parser) {
        return parser.BuildComparison(this, fieldName, value, comparisonOperator);
    });
}

bool TZEMLocalCursor::FindKey(std::uint8_t mode) {
    FillDeferred();
    TZEMTableData& table = Table(20151);
    TZEMDatabaseLock lock(*table.Database);
    return table.FindKey(this, mode);
}

bool TZEMLocalCursor::AnswerFromKeySet(std::int32_t indexId, std::int64_t key, bool& holds) {
    FillDeferred();
    TZEMTableData& table = Table(20151);
    TZEMDatabaseLock lock(*table.Database);
    // Made at the first question and kept until CloseTable, so cursors that never ask pay nothing.
    if (KeySet == nullptr) KeySet = std::make_unique<TZEMIndexKeySet>();
    return KeySet->Answer(table, TZEMTableData::SessionIDOf(this), indexId, key, holds);
}

// ---- BLOBs ----

TZEMLocalBLOBStream* TZEMLocalCursor::OpenBlobStream(bool isInsert, std::int32_t fieldNo,
                                                     std::uint8_t mode) {
    const std::int32_t count = VisibleFieldDefs == nullptr ? 0 : VisibleFieldDefs->GetCount();
    if (fieldNo < 0 || fieldNo >= count) RaiseFieldNo(10110, fieldNo, count);
    if (!TableOpen) RaiseNil(10113);
    // Streams are registered under the stored column number, so the same column is recognised
    // whatever the projection calls it.
    const std::int32_t physicalNo = VisibleFieldDefs->GetFieldDef(fieldNo)->PhysicalFieldNo;
    const bool writable = mode != bomRead;
    // A column may have several streams open for reading but one for writing, since two writers
    // would each store their own value over the other's.
    if (writable) {
        for (const auto& open : OpenBlobs) {
            if (open == nullptr) RaiseNil(10114);
            if (open->FieldNo == physicalNo && open->Mode != bomRead) {
                throw EZEMException::CreateFmt(10115,
                                               "BLOB field already opened. FieldNo = %d, "
                                               "FieldName = %s",
                                               physicalNo,
                                               FieldDefs->GetFieldDef(physicalNo)->Name);
            }
        }
    }
    // Outside an insert, a read may reuse the stream kept from the last read; other openings may
    // reuse the kept write stream, or get a new one if keeping is switched off.
    TZEMLocalBLOBStream* stream =
        mode == bomRead && !isInsert ? TableData->OpenReadStream(this, physicalNo, SpareReadStream)
        : WriteStreamsKeptAllowed
            ? TableData->OpenWriteStream(this, isInsert, physicalNo, mode, SpareWriteStream)
            : TableData->OpenBlobStream(this, isInsert, physicalNo, mode);
    // OpenBlobs owns the stream. The pointer returned is on loan and must not be used once
    // CloseStream, CloseBlob or CloseTable has dealt with it.
    if (stream != nullptr) OpenBlobs.emplace_back(stream);
    return stream;
}

std::unique_ptr<TZEMLocalBLOBStream> TZEMLocalCursor::OpenRecordBlob(std::uint8_t* record,
                                                                     std::int32_t physicalNo) {
    if (TableData == nullptr) RaiseNil(10113);
    // The table opens BLOBs of the current record, so the given record takes that place for the
    // opening alone. The stream belongs to the caller and is not in OpenBlobs: closing the cursor
    // does not close it.
    const CurrentRecordSwap swap(*this, record);
    return std::unique_ptr<TZEMLocalBLOBStream>(
        TableData->OpenBlobStream(this, false, physicalNo, bomRead));
}

void TZEMLocalCursor::ReleaseRecordCaches(std::uint8_t* record) {
    if (TableData != nullptr) TableData->ReleaseRecordBuffer(record);
}

// Returns null when the table lock was not obtained or when the browsed record could not be read
// again, so callers must test the result. Opening for writing is announced as a change first.
TZEMLocalBLOBStream* TZEMLocalCursor::OpenBlob(bool isInsert, bool isEdit, std::int32_t fieldNo,
                                               std::uint8_t mode, bool isBrowse) {
    if (mode != bomRead) BeforeChange();
    TZEMTableData& table = Table(20151);
    TZEMDatabaseLock lock(*table.Database);
    if (!IsDiskTable()) return OpenBlobStream(isInsert, fieldNo, mode);
    constexpr std::uint8_t kBlobReadLock = 1;
    const bool shared = Session->MultiUser;
    if (shared && !LockTable(kBlobReadLock, Waits.PostTries, Waits.PostDelayMs)) return nullptr;
    // Declared after the database lock and so destroyed before it: the table lock is given back
    // while the database is still locked.
    struct Unlock {
        TZEMLocalCursor& cursor;
        bool locked;
        ~Unlock() {
            if (!locked) return;
            try {
                cursor.UnlockTable(kBlobReadLock);
            } catch (...) {
                // The lock byte goes with the file's descriptor at the latest.
            }
        }
    } unlock{*this, shared};
    // Applies to plain browsing with no stream open. With one open, reading the record again could
    // change the reference beneath it.
    if (!isInsert && !isEdit && isBrowse && OpenBlobs.empty()) {
        // The BLOB reference of a record being browsed is read fresh: another cursor, of
        // this process too, may have replaced or deleted the value it named since, and the
        // freed entry may hold another record's value by now. A read that still stands
        // answers for it.
        BrowsesBlobs = true;
        if (BrowsedReadStands()) return OpenBlobStream(isInsert, fieldNo, mode);
        // The read drops the marks for the start and the end of the table, so the position is put
        // back whether it succeeds or not.
        const Position saved = SavePosition();
        const ReadResult read = ReadBrowsedRecordAgain();
        RestorePosition(saved);
        if (read != ReadResult::Read) return nullptr;
    }
    return OpenBlobStream(isInsert, fieldNo, mode);
}

// Closes one stream of this cursor. A pointer that is not in the list is ignored, so closing twice
// does nothing the second time. A changed stream is stored, any other on a disk table gives up its
// cached value, and the stream is then kept for reuse or freed.
void TZEMLocalCursor::CloseStream(TZEMLocalBLOBStream* stream) {
    std::unique_ptr<TZEMLocalBLOBStream> owned;
    for (auto& open : OpenBlobs) {
        if (open.get() == stream) owned = std::move(open);
    }
    // The stream leaves the list before it is stored. If storing throws, it is freed on the way
    // out, and the list holds no empty entry.
    std::erase(OpenBlobs, nullptr);
    if (owned == nullptr) return;
    if (owned->Mode != bomRead && owned->Modified) {
        TableData->StoreBlobStream(this, owned->FieldNo, owned.get());
    } else if (IsDiskTable()) {
        TableData->ReleaseBlobCache(this, CurrentRecord, owned->FieldNo);
    }
    // The data-access layer's owner stream detaches itself (Owner) before it closes the
    // BLOB; a stream still owned here is freed, and its owner no longer reaches it. Only a
    // stream no owner knows may come back (at the same address) for another read.
    if (owned->Owner == nullptr && owned->ReadsCache() && ReadStreamsKeptAllowed) {
        // Detached from its value before it is put aside. The kept one is replaced, so one read
        // stream at most waits for reuse.
        owned->LetGo();
        SpareReadStream = std::move(owned);
        return;
    }
    if (owned->Owner == nullptr && WriteStreamsKeptAllowed &&
        owned->Restartable(owned->RecordBuffer, owned->FieldNo, TableData->MemoryOnly)) {
        owned->Empty();
        SpareWriteStream = std::move(owned);
        return;
    }
    owned->Owner = nullptr;
}

void TZEMLocalCursor::CloseBlob(std::int32_t fieldNo) {
    TZEMTableData& table = Table(20151);
    TZEMDatabaseLock lock(*table.Database);
    const std::int32_t count = VisibleFieldDefs == nullptr ? 0 : VisibleFieldDefs->GetCount();
    if (fieldNo < 0 || fieldNo >= count) RaiseFieldNo(10118, fieldNo, count);
    const std::int32_t physicalNo = VisibleFieldDefs->GetFieldDef(fieldNo)->PhysicalFieldNo;
    // The pointers are gathered first, because CloseStream removes entries from OpenBlobs and
    // would upset a loop running over it.
    LentBuffer<TZEMLocalBLOBStream*> scratch(ClosedStreamsScratch);
    std::vector<TZEMLocalBLOBStream*>& streams = scratch.buffer;
    streams.clear();
    for (const auto& open : OpenBlobs) {
        if (open == nullptr) RaiseNil(10120);
        if (open->FieldNo == physicalNo) streams.push_back(open.get());
    }
    for (TZEMLocalBLOBStream* stream : streams) CloseStream(stream);
}

// Closes all streams, or just those open for writing. Before a post or an insert the readers may
// stay; Cancel and CloseTable close everything. Without a table there is nowhere to store a value,
// so nothing is done.
void TZEMLocalCursor::FreeBlobs(bool writableOnly) {
    if (OpenBlobs.empty() || TableData == nullptr) return;
    TZEMDatabaseLock lock(*TableData->Database);
    // Each stream is closed once: the list is taken apart before any stream goes.
    std::vector<TZEMLocalBLOBStream*> streams;
    for (const auto& open : OpenBlobs) {
        if (open == nullptr) RaiseNil(10121);
        if (!writableOnly || open->Mode != bomRead) streams.push_back(open.get());
    }
    for (TZEMLocalBLOBStream* stream : streams) CloseStream(stream);
}

// Copies one value from the current record of this cursor into that of dest, by the cheapest way
// the two columns allow. The source number may be visible or stored, the target number is a
// visible one. Both cursors need a current record.
void TZEMLocalCursor::CopyFieldValue(std::int32_t fieldNo, bool byPhysicalNo,
                                     std::int32_t destFieldNo, TZEMLocalCursor& dest) {
    std::int32_t physicalNo = 0;
    const TZEMFieldDef& source = Column(fieldNo, byPhysicalNo, 10501, 10501, physicalNo);
    std::int32_t destPhysicalNo = 0;
    const TZEMFieldDef& target = dest.Column(destFieldNo, false, 10502, 10502, destPhysicalNo);
    if (IsRecordFieldNull(CurrentRecord, physicalNo)) {
        SetRecordFieldNull(dest.CurrentRecord, destPhysicalNo, true);
        return;
    }
    if (source.IsBlob() && target.IsBlob()) {
        // The stored form travels as it is, between BLOB columns only.
        TZEMBlobHeader header;
        void* data = nullptr;
        // The data read here is held until FreeBlob, which therefore runs both after a successful
        // write and before a failure is passed on.
        TableData->ReadBlob(this, physicalNo, CurrentRecord, header, data);
        try {
            dest.Table(20151).WriteBlob(&dest, destPhysicalNo, dest.CurrentRecord, header, data);
        } catch (...) {
            TableData->FreeBlob(this, physicalNo, CurrentRecord, header, data);
            throw;
        }
        TableData->FreeBlob(this, physicalNo, CurrentRecord, header, data);
        return;
    }
    // Same base type and same slot size: the bytes can be copied as they are. Two text columns
    // with slots of 21 and 31 bytes do not qualify and go through a variant below.
    if (!source.IsBlob() && !target.IsBlob() && source.BaseType == target.BaseType &&
        source.MemorySize == target.MemorySize) {
        SetRecordFieldNull(dest.CurrentRecord, destPhysicalNo, false);
        std::memcpy(dest.CurrentRecord + target.MemoryOffset, CurrentRecord + source.MemoryOffset,
                    static_cast<std::size_t>(source.MemorySize));
        return;
    }
    // The general way converts through a variant, including between a BLOB and a plain column. The
    // source number is already a stored one, hence true; the target still goes by its visible
    // number, hence false.
    TZEMVariant value;
    GetFieldValue(value, physicalNo, true);
    dest.SetFieldValue(value, destFieldNo, false);
}

}  // namespace orlo::engine
