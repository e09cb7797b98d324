// The table component: opening its cursor, the order by index name or field list, the
// definition lists while closed, key searches and ranges over the key buffers, master and
// detail, BLOB defaults of a new record and the index helpers of the SQL processor.
#include "engine/components/table.h"

#include <cstring>
#include <utility>

#include "engine/components/definition_conversions.h"
#include "engine/components/engine_error.h"
#include "engine/components/framework/database_error.h"
#include "engine/components/framework/field.h"
#include "engine/components/framework/names.h"
#include "engine/components/remembered_conversion_checks.h"
#include "engine/components/session.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/search/scan_search_condition.h"
#include "engine/foundation/values/data_types.h"
#include "engine/storage/expression/cursor_expression.h"
#include "engine/storage/session/local_blob_stream.h"
#include "engine/storage/session/local_session.h"

namespace orlo::engine {

namespace {

constexpr std::uint8_t kReadLock = 1;

// Callers in this file pass a code of their own, so the number in the exception tells which
// operation found no cursor.
TZEMLocalCursor& CheckedCursor(TZEMLocalCursor* cursor, std::int32_t code) {
    if (cursor == nullptr) throw EZEMException(code, "Nil pointer occured");
    return *cursor;
}

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Text of blanks only has no first character to cut from, so it gives an empty string; " a b "
    // gives "a b".
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The key buffer's bytes after the record data: modified, exclusive, key field count.
struct KeyFlags {
    std::uint8_t* Modified;
    std::uint8_t* Exclusive;
    std::uint8_t* FieldCount;
};

// With a record size of 100, Modified is byte 100, Exclusive is byte 101 and the field count
// starts at byte 102. The pointers lead into the key buffer itself, so writing through them
// changes the key.
KeyFlags FlagsOf(std::uint8_t* key, std::int32_t recordSize) {
    return {key + recordSize, key + recordSize + 1, key + recordSize + 2};
}

std::int32_t FieldCountOf(std::uint8_t* key, std::int32_t recordSize) {
    std::int32_t count = 0;
    // The count follows two single bytes, at whatever alignment the record size gives, so it is
    // copied out instead of being read through an integer pointer.
    std::memcpy(&count, FlagsOf(key, recordSize).FieldCount, sizeof(count));
    return count;
}

}  // namespace

TZEMTable::LockWaits TZEMTable::Waits;

TZEMTable::TZEMTable(TComponent* owner)
    : TZEMDataSet(owner),
      masterLink_(std::make_unique<TMasterDataLink>(this)),
      exportToSqlOptions_(std::make_unique<TZEMExportToSqlOptions>()) {
    // Both handlers capture this table. The link belongs to the table, so they go away together
    // with it.
    masterLink_->OnMasterChange = [this] { MasterChanged(); };
    masterLink_->OnMasterDisable = [this] { MasterDisabled(); };
}

TZEMTable::~TZEMTable() {
    try {
        Close();
    } catch (...) {
        // A close that fails while the component dies leaves nothing to report to.
    }
    masterLink_->SetDataSource(nullptr);
}

// ---- properties ----

void TZEMTable::SetTableName(const std::string& value) {
    // While the component is loading, the name is only stored: no check that the table is closed
    // and no notification.
    if (Loading()) {
        tableName_ = value;
        return;
    }
    // The same name returns before CheckInactive, so assigning it again to an open table does not
    // raise.
    if (tableName_ == value) return;
    CheckInactive();
    tableName_ = value;
    // The event passes through this class's DataEvent, which marks the index definitions of the
    // former table as out of date.
    DataEvent(dePropertyChange, 0);
}

void TZEMTable::SetTemporary(bool value) {
    CheckInactive();
    temporary_ = value;
    // Only true touches the database name. Turning the flag off does not bring an earlier name
    // back, and while the name is still "TEMP" IsTemporaryTable goes on answering true.
    if (value) SetDatabaseName("TEMP");
}

void TZEMTable::SetMasterSource(TDataSource* value) {
    // The check comes before the link is made, since a table that already feeds this source would
    // end up as its own master. Null skips the check and detaches the table.
    if (value != nullptr && IsLinkedTo(value)) {
        DatabaseError("Circular datalinks are not allowed", this);
    }
    masterLink_->SetDataSource(value);
}

bool TZEMTable::GetExistsChecked() {
    if (GetDatabaseName().empty()) return false;
    if (Database() != nullptr) return Database()->TableExists(tableName_);
    // Without a database at hand one is opened just for this lookup, and it is closed again
    // whether the lookup answers or raises.
    TZEMDatabase* database = OpenDatabase();
    try {
        const bool exists = database->TableExists(tableName_);
        CloseDatabase(database);
        return exists;
    } catch (...) {
        CloseDatabase(database);
        throw;
    }
}

bool TZEMTable::GetExists() {
    try {
        return GetExistsChecked();
    } catch (...) {
        return false;
    }
}

bool TZEMTable::IsTemporaryTable() const {
    return temporary_ || SameText(GetDatabaseName(), "TEMP");
}

void TZEMTable::CheckTableName() const {
    // Trimming serves the check only: a name of blanks counts as missing, while any other name is
    // used as it was given.
    if (Trimmed(tableName_).empty()) DatabaseError("Missing TableName property", this);
}

// ---- opening ----

std::unique_ptr<TZEMLocalCursor> TZEMTable::NewCursor(bool forOperation) const {
    TZEMDatabase* database = Database();
    if (database == nullptr || database->Handle() == nullptr) {
        throw EZEMException(10286, "Nil pointer occured");
    }
    auto cursor = std::make_unique<TZEMLocalCursor>();
    cursor->Session = database->Handle();
    cursor->TableName = tableName_;
    cursor->InMemory = GetInMemory();
    cursor->Temporary = IsTemporaryTable();
    cursor->Exclusive = forOperation || Exclusive;
    // A reading cursor is read-only as soon as either the table or its database is; an operation's
    // cursor ignores both settings.
    cursor->ReadOnly = !forOperation && (ReadOnly || database->GetReadOnly());
    // Temporary results stay in memory for in-memory tables; a temporary database
    // component defers to the table.
    if (cursor->InMemory) {
        cursor->MemoryOnly = true;
    } else if (database->Temporary) {
        cursor->MemoryOnly = DisableTempFiles;
    } else {
        cursor->MemoryOnly = database->DisableTempFiles;
    }
    cursor->RecoverOnOpen = repairing_;
    return cursor;
}

void TZEMTable::AddPersistentFieldDefs() {
    for (std::int32_t i = 0; i < FieldCount(); ++i) {
        TField& field = Fields(i);
        // Fields that are not data fields get no definition, and a name already defined keeps the
        // one it has, so a second opening adds nothing twice.
        if (field.FieldKind() != fkData || FieldDefs().IndexOf(field.FieldName) >= 0) continue;
        FieldDefs().Add(field.FieldName, field.DataType(), field.Size(), field.Required);
    }
}

void TZEMTable::OpenCursor(bool infoQuery) {
    // Stored before the base class opens anything, because CreateHandle takes no argument and
    // reads the flag from here.
    infoQuery_ = infoQuery;
    TZEMDataSet::OpenCursor(infoQuery);
}

TZEMLocalCursor* TZEMTable::CreateHandle() {
    CheckTableName();
    // The list may stem from an earlier opening. It stays marked as out of date unless
    // UpdateIndexDefsFrom runs further down, so a skipped read is made up for by UpdateIndexDefs.
    IndexDefs().Updated = false;
    std::unique_ptr<TZEMLocalCursor> cursor = NewCursor(false);
    if (!DefaultFields()) AddPersistentFieldDefs();
    if (cursor->InMemory || cursor->Temporary) {
        // Without framework definitions the conversion runs the other way, from the extended
        // columns to FieldDefs, and tableFieldDefs_ is left as it is.
        if (FieldDefs().Count() == 0) {
            AdvFieldDefsToFieldDefs(AdvFieldDefs(), FieldDefs());
        } else if (VolatileOpensCheckColumnsOnlyAllowed && !cursor->CreateIfMissing) {
            // Only a cursor that creates a missing table reads the engine definitions; the
            // columns are checked as their conversion checks them.
            CheckFieldDefsToEngineFieldDefs(FieldDefs());
        } else {
            FieldDefsToEngineFieldDefs(FieldDefs(), tableFieldDefs_);
        }
        // This has to follow the field step above, because the index definitions are converted
        // against FieldDefs, which may only just have been filled.
        if (IndexDefs().Count() != 0) {
            IndexDefsToAdvIndexDefs(IndexDefs(), AdvIndexDefs);
            AdvIndexDefsToEngineIndexDefs(AdvIndexDefs, FieldDefs(), tableIndexDefs_);
        }
    }
    cursor->OpenTable(tableFieldDefs_, tableIndexDefs_, tableConstraintDefs_);
    // The property takes over the cursor's setting, so a read-only database also shows on the
    // table.
    ReadOnly = cursor->ReadOnly;
    // An information query gets the bare opened cursor: no field definitions are initialised, no
    // index definitions are read and no order is set.
    if (!infoQuery_) {
        cursor->InitFieldDefs();
        handleDefsFresh_ = true;
        // From here on no smart pointer guards the cursor, so the handler below has to delete it
        // before passing an error on.
        TZEMLocalCursor* raw = cursor.release();
        // The definitions are read through the cursor the dataset now holds.
        try {
            if (ReadsIndexDefsOpening()) UpdateIndexDefsFrom(*raw, true);
            // ReadsIndexDefsOpening is true whenever an order is set, so the definitions needed
            // here were loaded one step earlier. An empty result leaves the cursor's order alone.
            const std::string name = ResolveIndexName();
            if (!name.empty()) raw->SetIndexName(name);
        } catch (...) {
            delete raw;
            throw;
        }
        return raw;
    }
    return cursor.release();
}

void TZEMTable::OpenCursorComplete() {
    // A detail table starts out restricted to the master's current values. ApplyRange is not used
    // here because it would also check for browse mode and move to the first record.
    if (masterLink_->Active() && !masterLink_->Fields().empty()) {
        SetLinkRanges();
        SetCursorRange();
    }
}

// The component keeps its own engine-detail columns, so the dataset's are not made.
void TZEMTable::InternalInitFieldDefs() {
    InitFrameworkFieldDefs();
    if (Cursor() == nullptr) return;
    const TZEMLocalCursor& cursor = *Cursor();
    // A conversion still pending from an earlier opening must not replace the columns of this one
    // later.
    advColumnsDue_.Drop();
    // The conversion is put off only where the check finds that it cannot raise, so a failing one
    // is reported by the opening and not by some later call of AdvFieldDefs. A table that keeps
    // restructuring copies needs the columns at once, for the Assign at the end.
    if (StatementAdvFieldDefsWhenAskedAllowed && !KeepsRestructureCopies() &&
        (ConversionChecksRememberedAllowed
             ? SharedDefsConvertToAdvFieldDefs(cursor.FieldDefs, cursor.ConstraintDefs)
             : EngineDefsConvertToAdvFieldDefs(*cursor.VisibleFieldDefs, *cursor.FieldDefs,
                                               *cursor.ConstraintDefs))) {
        advColumnsDue_.Hold(cursor.VisibleFieldDefs, cursor.FieldDefs, cursor.ConstraintDefs);
        return;
    }
    EngineDefsToAdvFieldDefs(*cursor.VisibleFieldDefs, *cursor.FieldDefs, *cursor.ConstraintDefs,
                             advColumns_);
    if (KeepsRestructureCopies()) RestructureFieldDefs.Assign(advColumns_);
}

const TZEMAdvFieldDefs& TZEMTable::AdvFieldDefs() const {
    // A pending conversion is carried out here, so even this const accessor can change the mutable
    // columns.
    advColumnsDue_.ConvertInto(advColumns_);
    return advColumns_;
}

TZEMAdvFieldDefs& TZEMTable::AdvFieldDefs() {
    // Goes through the const accessor so that both forms complete a pending conversion. The cast
    // is sound because this object is not const.
    return const_cast<TZEMAdvFieldDefs&>(std::as_const(*this).AdvFieldDefs());
}

bool TZEMTable::ReadsIndexDefsOpening() const {
    // An order of its own is resolved by name through them.
    if (!indexText_.empty()) return true;
    // Each kind of statement table has its own switch. A table with WrittenByStatement set, its
    // switch on and no order gives false, and its definitions wait until they are asked for.
    return !(WrittenByStatement && StatementWritesReadIndexDefsWhenAskedAllowed) &&
           !(CopiedWholeByStatement && StatementCopiesReadIndexDefsWhenAskedAllowed);
}

bool TZEMTable::KeepsRestructureCopies() const {
    // The copies are left out only when the table is used by a statement and the switch is on;
    // either one being off keeps them.
    return !UsedByStatement || !StatementTablesSkipRestructureCopiesAllowed;
}

void TZEMTable::UpdateIndexDefsFrom(TZEMLocalCursor& cursor, bool justOpened) {
    // A cursor just opened has read the table's indexes; one open for longer reads them again.
    EngineIndexDefsToAdvIndexDefs(justOpened ? *cursor.IndexDefs : cursor.GetIndexDefs(),
                                  AdvIndexDefs);
    // The framework list is derived from the extended one, which therefore has to be filled first.
    AdvIndexDefsToIndexDefs(AdvIndexDefs, IndexDefs());
    if (KeepsRestructureCopies()) RestructureIndexDefs.Assign(AdvIndexDefs, false);
    // Set last, so that a conversion that raises leaves the list due for another read.
    IndexDefs().Updated = true;
}

void TZEMTable::UpdateIndexDefs() {
    if (IndexDefs().Updated) return;
    WithDBFlag(dbfIndexList, [&] {
        FieldDefs().Update();
        std::unique_ptr<TZEMLocalCursor> owned;
        TZEMLocalCursor& cursor = ReadingCursor(owned);
        // owned is filled only when ReadingCursor had to open a cursor itself, so it doubles as
        // the sign that the indexes were read just now. That cursor is freed when this block ends.
        UpdateIndexDefsFrom(cursor, owned != nullptr);
    });
}

// The reference is to the dataset's cursor or to the one in owned, so the caller must keep owned
// alive for as long as it uses the result.
TZEMLocalCursor& TZEMTable::ReadingCursor(std::unique_ptr<TZEMLocalCursor>& owned) {
    if (Cursor() != nullptr) return *Cursor();
    CheckTableName();
    owned = NewCursor(false);
    owned->OpenTable(tableFieldDefs_, tableIndexDefs_, tableConstraintDefs_);
    owned->InitFieldDefs();
    return *owned;
}

// ---- order ----

// A name that no index has gives no current index (physical order).
std::string TZEMTable::ResolveIndexName() {
    if (indexText_.empty()) return "";
    // Both branches return the name held in the definition, not the text that was set.
    if (fieldsIndex_) return IndexDefs().FindIndexForFields(indexText_).Name;
    const TIndexDef* index = IndexDefs().FindDef(indexText_);
    return index != nullptr ? index->Name : "";
}

void TZEMTable::SetIndex(const std::string& value, bool fieldsIndex) {
    const bool open = GetActive();
    // Comes before the comparison below, so an open table goes through the browse mode check even
    // when the order stays the same.
    if (open) CheckBrowseMode();
    if (value == indexText_ && fieldsIndex == fieldsIndex_) return;
    if (open) {
        // ResolveIndexName reads the members, so the new order has to be stored before it can be
        // resolved. The old pair is kept to be put back if reading or resolving raises.
        const std::string oldText = indexText_;
        const bool oldKind = fieldsIndex_;
        indexText_ = value;
        fieldsIndex_ = fieldsIndex;
        std::string name;
        try {
            UpdateIndexDefs();
            name = ResolveIndexName();
        } catch (...) {
            indexText_ = oldText;
            fieldsIndex_ = oldKind;
            throw;
        }
        SwitchToIndex(name);
        // The link's range is expressed in the fields of the current index, so a new order needs
        // its bounds built again before the records are fetched.
        if (masterLink_->Active() && !masterLink_->Fields().empty()) {
            SetLinkRanges();
            SetCursorRange();
        }
        Resync(0);
        return;
    }
    // On a closed table the order is only noted; CreateHandle resolves it at the next opening, and
    // a name no index has raises nothing here.
    indexText_ = value;
    fieldsIndex_ = fieldsIndex;
}

void TZEMTable::FindOrCreateIndex(const std::vector<std::string>& fieldNames,
                                  const std::vector<std::string>& descFields,
                                  const std::vector<std::string>& caseFields, bool& created,
                                  std::string& indexName, bool overMatches, bool trustFilter) {
    std::vector<std::string> names = fieldNames;
    CheckedCursor(Cursor(), 10288)
        .FindOrCreateIndex(names, descFields, indexName, created, caseFields, overMatches,
                           trustFilter);
    // The index may be a temporary one that the loaded list does not hold yet.
    IndexDefs().Updated = false;
}

bool TZEMTable::IndexExists(const std::vector<std::string>& fieldNames,
                            const std::vector<std::string>& descFields,
                            const std::vector<std::string>& caseFields) {
    return CheckedCursor(Cursor(), 10289).IndexExists(fieldNames, descFields, caseFields);
}

void TZEMTable::SortByFields(const std::vector<std::string>& fieldNames,
                             const std::vector<std::string>& descFields,
                             const std::vector<std::string>& caseFields) {
    TZEMLocalCursor& cursor = CheckedCursor(Cursor(), 10290);
    cursor.SetIndexFieldNames(fieldNames, descFields, caseFields);
    // The cursor settles which index serves the fields, so its name is read back and kept as a
    // name, not as a field list.
    indexText_ = cursor.IndexName;
    fieldsIndex_ = false;
    IndexDefs().Updated = false;
    GetIndexInfo();
}

void TZEMTable::UseSortOf(TZEMTable& other) {
    TZEMLocalCursor& cursor = CheckedCursor(Cursor(), 10291);
    // Both cursors are checked before this one is touched, so a missing source leaves the order
    // unchanged; the two codes tell which cursor was missing.
    TZEMLocalCursor& source = CheckedCursor(other.Cursor(), 10292);
    cursor.SetIndexName(source.IndexName);
    indexText_ = source.IndexName;
    fieldsIndex_ = false;
    cursor.IndexFieldCount = source.IndexFieldCount;
    cursor.ResetRecordBitmap();
    GetIndexInfo();
}

std::int64_t TZEMTable::GetLastAutoincValue(const std::string& fieldName) {
    TZEMLocalCursor& cursor = CheckedCursor(Cursor(), 10293);
    TField& field = FieldByName(fieldName);
    for (std::int32_t i = 0; i < FieldCount(); ++i) {
        // Addresses are compared, so the cursor is asked by the position of this very object among
        // the fields. A field that is not among them gives 0.
        if (&Fields(i) == &field) return cursor.GetLastAutoincValue(i);
    }
    return 0;
}

TField& TZEMTable::GetIndexField(std::int32_t index) {
    CheckedCursor(Cursor(), 10294);
    if (index < 0 || index >= IndexFieldCount()) DatabaseError("Field index out of range", this);
    // The index lists column numbers, not positions among the field objects. With the numbers 3
    // and 1, index 0 leads to the field whose FieldNo is 3.
    const std::int16_t fieldNo = IndexFieldNumbers().at(static_cast<std::size_t>(index));
    for (std::int32_t i = 0; i < FieldCount(); ++i) {
        if (Fields(i).FieldNo == fieldNo) return Fields(i);
    }
    // The index column has no field object here, so its name for the message comes from the
    // definitions. Field numbers start at 1, hence the minus one, and a number out of range leaves
    // the name empty.
    const TZEMFieldDefs& visible = *Cursor()->VisibleFieldDefs;
    const std::string name =
        fieldNo > 0 && fieldNo <= visible.GetCount() ? visible.GetFieldDef(fieldNo - 1)->Name : "";
    DatabaseError("Cannot access index field '" + name + "'", this);
}

// ---- key editing ----

void TZEMTable::SetKeyBuffer(TKeyIndex index, bool clear) {
    TZEMLocalCursor& cursor = CheckedCursor(Cursor(), 10295);
    CheckBrowseMode();
    SetCurrentKeyBuffer(index);
    // The copy is taken before the buffer is cleared, so Cancel can bring back the key as it was
    // before this edit, flags and field count included.
    std::memcpy(KeyBuffer(kiSave), CurrentKeyBuffer(),
                static_cast<std::size_t>(cursor.KeyBufferSize));
    if (clear) InitKeyBuffer(CurrentKeyBuffer());
    SetState(dsSetKey);
    TZEMDataSet::DataEvent(deDataSetChange, 0);
}

std::uint8_t* TZEMTable::EditedKey() {
    // Outside key editing there is no saved copy to go back to, so the key's flags and field count
    // can be reached only between SetKeyBuffer and EndKeyEdit.
    if (State() != dsSetKey) DatabaseError("Dataset not in edit or insert mode", this);
    return CurrentKeyBuffer();
}

bool TZEMTable::GetKeyExclusive() {
    return *FlagsOf(EditedKey(), Cursor()->RecordSize).Exclusive != 0;
}

void TZEMTable::SetKeyExclusive(bool value) {
    *FlagsOf(EditedKey(), Cursor()->RecordSize).Exclusive = value ? 1 : 0;
}

std::int32_t TZEMTable::GetKeyFieldCount() {
    return FieldCountOf(EditedKey(), Cursor()->RecordSize);
}

void TZEMTable::SetKeyFieldCount(std::int32_t value) {
    std::memcpy(FlagsOf(EditedKey(), Cursor()->RecordSize).FieldCount, &value, sizeof(value));
}

void TZEMTable::EndKeyEdit(bool keep) {
    TZEMLocalCursor& cursor = CheckedCursor(Cursor(), 10296);
    if (!keep) {
        std::memcpy(CurrentKeyBuffer(), KeyBuffer(kiSave),
                    static_cast<std::size_t>(cursor.KeyBufferSize));
    }
    // Whichever buffer was edited, the search key becomes the current one again, so a range bound
    // is not left open to later key access.
    SetCurrentKeyBuffer(kiLookup);
    SetState(dsBrowse);
    TZEMDataSet::DataEvent(deDataSetChange, 0);
}

void TZEMTable::Post() {
    if (State() == dsSetKey) {
        // Runs while the state is still dsSetKey, so that values reported now still go into the
        // key. Keeping a range bound does not apply it; that takes ApplyRange.
        UpdateRecord();
        EndKeyEdit(true);
        return;
    }
    TZEMDataSet::Post();
}

void TZEMTable::Cancel() {
    if (State() == dsSetKey) {
        EndKeyEdit(false);
        return;
    }
    TZEMDataSet::Cancel();
}

void TZEMTable::DataEvent(TDataEvent event, std::intptr_t info) {
    if (event == dePropertyChange) IndexDefs().Updated = false;
    // A field assigned in key editing makes the buffer hold a key.
    if (event == deFieldChange && State() == dsSetKey && Cursor() != nullptr) {
        *FlagsOf(CurrentKeyBuffer(), Cursor()->RecordSize).Modified = 1;
    }
    // The base class is called last, so whoever it notifies finds the flags above already updated.
    TZEMDataSet::DataEvent(event, info);
}

// ---- key search and ranges ----

template <typename Move>
void TZEMTable::WithReadLock(Move move) {
    TZEMLocalCursor& cursor = *Cursor();
    // With the default waits, 900 tries 100 ms apart, a caller may be held for about 90 seconds
    // before the move runs without the lock.
    const bool locked = cursor.LockTable(kReadLock, Waits.ReadTries, Waits.ReadDelayMs);
    try {
        move();
    } catch (...) {
        // Only a lock that was obtained is given back; otherwise the move ran without one and
        // there is nothing to release.
        if (locked) cursor.UnlockTable(kReadLock);
        throw;
    }
    if (locked) cursor.UnlockTable(kReadLock);
}

bool TZEMTable::GotoKey() {
    return GotoKeyBy(scoEqual);
}

bool TZEMTable::GotoNearestKey() {
    return GotoKeyBy(scoGreaterOrEqual);
}

bool TZEMTable::GotoKeyBy(std::uint8_t mode) {
    TZEMLocalCursor& cursor = CheckedCursor(Cursor(), 10297);
    CheckBrowseMode();
    // This event fires before the search, so it also comes when no record is found, while
    // AfterScroll follows only a successful move.
    if (BeforeScroll) BeforeScroll(*this);
    CursorPosChanged();
    std::uint8_t* key = KeyBuffer(kiLookup);
    const std::int32_t count = FieldCountOf(key, cursor.RecordSize);
    // The cursor gets a pointer to the search key buffer, not a copy made here. Range bounds live
    // in other buffers and do not disturb it.
    cursor.SearchKey = key;
    cursor.SearchKeySize = cursor.KeyBufferSize;
    // A count of 0 stands for the whole index: with three index fields, 0 searches by three and 2
    // searches by the first two.
    cursor.SearchKeyFieldCount = count == 0 ? IndexFieldCount() : count;
    if (!cursor.FindKey(mode)) return false;
    WithReadLock([&] { Resync(rmExact | rmCenter); });
    if (AfterScroll) AfterScroll(*this);
    return true;
}

bool TZEMTable::SetCursorRange() {
    TZEMLocalCursor& cursor = *Cursor();
    const std::int32_t r = cursor.RecordSize;
    const auto size = static_cast<std::size_t>(cursor.KeyBufferSize);
    // Bytes that no value uses may hold leftovers. Without clearing them in all four buffers, the
    // comparison below could take equal keys for different ones.
    for (TKeyIndex index : {kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd}) {
        cursor.ClearUnusedFieldBytes(KeyBuffer(index));
    }
    if (std::memcmp(KeyBuffer(kiRangeStart), KeyBuffer(kiCurRangeStart), size) == 0 &&
        std::memcmp(KeyBuffer(kiRangeEnd), KeyBuffer(kiCurRangeEnd), size) == 0) {
        // False tells ApplyRange that the bounds are already in force, so it leaves the current
        // record where it is.
        return false;
    }
    std::memcpy(KeyBuffer(kiCurRangeStart), KeyBuffer(kiRangeStart), size);
    std::memcpy(KeyBuffer(kiCurRangeEnd), KeyBuffer(kiRangeEnd), size);
    // The cursor reads the bounds in force in place; an unset bound leaves that end open.
    std::uint8_t* start = KeyBuffer(kiCurRangeStart);
    std::uint8_t* end = KeyBuffer(kiCurRangeEnd);
    auto countOf = [&](std::uint8_t* key) {
        const std::int32_t count = FieldCountOf(key, r);
        return count == 0 ? IndexFieldCount() : count;
    };
    // With only the start key modified, the range runs from that key to the end of the index,
    // because the end is passed as null.
    cursor.SetRange(*FlagsOf(start, r).Modified != 0 ? start : nullptr,
                    *FlagsOf(end, r).Modified != 0 ? end : nullptr, countOf(start), countOf(end),
                    *FlagsOf(start, r).Exclusive != 0, *FlagsOf(end, r).Exclusive != 0);
    return true;
}

void TZEMTable::ApplyRange() {
    CheckedCursor(Cursor(), 10298);
    CheckBrowseMode();
    if (SetCursorRange()) WithReadLock([&] { First(); });
}

void TZEMTable::CancelRange() {
    CheckedCursor(Cursor(), 10299);
    CheckBrowseMode();
    // Brings the engine cursor to the dataset's current record while the range still holds, so
    // that the fetch after lifting it starts from that record.
    UpdateCursorPos();
    if (ResetCursorRange()) WithReadLock([&] { Resync(0); });
}

// ---- master and detail ----

void TZEMTable::SetLinkRanges() {
    TZEMLocalCursor& cursor = *Cursor();
    // In this state field assignments go to the current key buffer, so the index fields can be
    // used to build a key without touching the current record.
    const TDataSetState old = SetTempState(dsSetKey);
    try {
        SetCurrentKeyBuffer(kiRangeStart);
        std::uint8_t* start = CurrentKeyBuffer();
        // Cleared first so that nothing of an earlier range remains. The modified flag is then set
        // by hand, so the bound counts as set even if no assignment below reports a change.
        InitKeyBuffer(start);
        *FlagsOf(start, cursor.RecordSize).Modified = 1;
        const std::vector<TField*>& masterFields = masterLink_->Fields();
        for (std::size_t i = 0; i < masterFields.size(); ++i) {
            // Master fields and index fields are paired by position, so the index must begin with
            // the linked columns in the same order. More master fields than index fields raises in
            // GetIndexField.
            GetIndexField(static_cast<std::int32_t>(i))
                .SetAsVariant(masterFields[i]->GetAsVariant());
        }
        // Limits the comparison to the linked columns. For an index over customer and order number
        // with one master field of value 42, the count is 1, and both bounds select all orders of
        // customer 42.
        const auto count = static_cast<std::int32_t>(masterFields.size());
        std::memcpy(FlagsOf(start, cursor.RecordSize).FieldCount, &count, sizeof(count));
        std::memcpy(KeyBuffer(kiRangeEnd), start, static_cast<std::size_t>(cursor.KeyBufferSize));
    } catch (...) {
        // Without this an error would leave the range start as the current key and the table in
        // key editing.
        SetCurrentKeyBuffer(kiLookup);
        RestoreState(old);
        throw;
    }
    SetCurrentKeyBuffer(kiLookup);
    RestoreState(old);
}

void TZEMTable::MasterChanged() {
    // Needed ahead of SetLinkRanges, which changes the dataset state for a while; the check in
    // ApplyRange would come too late for that.
    CheckBrowseMode();
    SetLinkRanges();
    ApplyRange();
}

void TZEMTable::MasterDisabled() {
    // Without an active master there are no values to restrict by, so the table shows all its
    // records again.
    CancelRange();
}

void TZEMTable::DoOnNewRecord() {
    // The linked columns are filled before the base class runs, so its new record handling already
    // finds the detail tied to its master.
    if (masterLink_->Active() && !masterLink_->Fields().empty()) {
        const std::vector<TField*>& masterFields = masterLink_->Fields();
        for (std::size_t i = 0; i < masterFields.size(); ++i) {
            GetIndexField(static_cast<std::int32_t>(i))
                .SetAsVariant(masterFields[i]->GetAsVariant());
        }
    }
    TZEMDataSet::DoOnNewRecord();
    WriteBlobDefaults();
}

// Every BLOB or MEMO column with a default (the last column too) gets the default's text,
// an expression default its value when it evaluates, written whole or raising.
void TZEMTable::WriteBlobDefaults() {
    TZEMLocalCursor& cursor = CheckedCursor(Cursor(), 10300);
    const TZEMFieldDefs& columns = *cursor.FieldDefs;
    for (std::int32_t i = 0; i < columns.GetCount(); ++i) {
        const TZEMFieldDef& column = *columns.GetFieldDef(i);
        const std::uint8_t type = column.AdvancedType;
        if (type != aftBlob && type != aftGraphic && type != aftMemo && type != aftFormattedMemo) {
            continue;
        }
        if (column.DefaultValue.IsNull()) continue;
        // The stored text is the fallback: it is what gets written when the default is no
        // expression, gives no value or fails to evaluate.
        std::string text = column.DefaultValue.GetAsString();
        try {
            if (auto expression = ExpressionParser().ParseDefault(column.DefaultValue)) {
                if (TZEMVariant* value = expression->GetValue(true)) {
                    // An expression that evaluates to null writes an empty text, not the text of
                    // the expression.
                    text = value->IsNull() ? std::string() : value->GetAsString();
                }
            }
        } catch (const std::exception&) {
            // An expression that fails to evaluate leaves the stored text.
        }
        // The loop counts all columns, while OpenBlob takes a position among the visible ones.
        // With columns A, a hidden H and B, B is 2 in the first list and 1 in the second. A column
        // that is not visible is skipped.
        const std::int32_t visible = cursor.VisibleFieldDefs->IndexOfName(column.Name);
        if (visible < 0) continue;
        // The BLOB is opened through the cursor's current record, which must therefore be the
        // buffer of the new record.
        cursor.CurrentRecord = ActiveBuffer();
        // No stream: a shared table's read lock could not be had.
        TZEMLocalBLOBStream* stream = cursor.OpenBlob(true, false, visible, bomWrite, false);
        if (stream == nullptr) RaiseEngineError(crTableLocked, "");
        const auto size = static_cast<std::int32_t>(text.size());
        // An empty text has nothing to write and counts as complete, but the stream is still
        // marked as modified.
        const std::int32_t written = size == 0 ? 0 : stream->Write(text.data(), size);
        stream->Modified = true;
        cursor.CloseBlob(visible);
        // Checked after CloseBlob, so that a short write does not leave the BLOB open when the
        // error is raised.
        if (written != size) RaiseEngineError(crPostError, "BLOB default not written whole");
    }
}

}  // namespace orlo::engine
