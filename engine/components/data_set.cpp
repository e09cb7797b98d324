// The dataset component over a local cursor: connection to the database component, record
// buffers and bookmarks, navigation, changes and their engine result checks, key buffers
// and index information, field data and the record filter.
#include "engine/components/data_set.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "engine/components/database.h"
#include "engine/components/definition_conversions.h"
#include "engine/components/engine_error.h"
#include "engine/components/framework/application_exception.h"
#include "engine/components/framework/database_error.h"
#include "engine/components/framework/field.h"
#include "engine/components/framework/names.h"
#include "engine/components/same_list_owner.h"
#include "engine/components/session.h"
#include "engine/components/session_list.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/storage/session/local_session.h"

namespace orlo::engine {

namespace {

// Presents a local storage cursor to the framework as a dataset with fields, bookmarks, edits and
// filters. Opening attaches to a database, creates or adopts a cursor, converts its column lists
// to field definitions and binds fields; closing undoes this in reverse, because buffers are freed
// through the cursor. Reads and writes point the cursor's CurrentRecord at a framework buffer,
// call the cursor, then turn its result into a return value or an exception. A buffer holds the
// record, its record ID, a bookmark flag byte and the calculated values. The framework's State
// decides which buffer field access works on.
constexpr const char* kNilPointer = "Nil pointer occured";

// The text is the same for each failure, so the code number is what points to the call that met
// the null pointer.
[[noreturn]] void RaiseNil(std::int32_t code) {
    throw EZEMException(code, kNilPointer);
}

}  // namespace

TZEMDataSet::TZEMDataSet(TComponent* owner) : TDataSet(owner), indexDefs_(this) {}

// Closes first, while the cursor can still free its own buffers. If the close threw, the old
// record is freed here; if the cursor is already gone, FreeOldRecord merely drops the pointer.
TZEMDataSet::~TZEMDataSet() {
    try {
        SetActive(false);
    } catch (...) {
        // A close that fails while the component dies leaves nothing to report to.
    }
    FreeOldRecord();
    // Flags still set keep the database attached, so each is cleared in turn. With dbFlags_ at 5,
    // flags 0 and 2 are cleared, and the database is given back at flag 2, when the mask reaches
    // 0.
    for (std::int32_t flag = 0; flag < 16; ++flag) {
        if ((dbFlags_ & (1u << flag)) == 0) continue;
        try {
            SetDBFlag(flag, false);
        } catch (...) {
            // The flag is cleared before the database component is given back.
        }
    }
}

// ---- properties ----

void TZEMDataSet::SetDatabaseName(const std::string& value) {
    // While the component is loading, the name is stored without the inactive check and without a
    // property event.
    if (Loading()) {
        databaseName_ = value;
        inMemory_ = SameText(value, "MEMORY");
        return;
    }
    // This test comes before CheckInactive, so assigning the name it already has is a no-op even
    // on an open dataset.
    if (databaseName_ == value) return;
    CheckInactive();
    if (database_ != nullptr)
        DatabaseError("Cannot perform this operation on an open database", this);
    databaseName_ = value;
    inMemory_ = SameText(value, "MEMORY");
    DataEvent(dePropertyChange, 0);
}

void TZEMDataSet::SetSessionName(const std::string& value) {
    CheckInactive();
    sessionName_ = value;
    DataEvent(dePropertyChange, 0);
}

// Turning the flag on also replaces the database name. Turning it off leaves the name as it
// stands.
void TZEMDataSet::SetInMemory(bool value) {
    CheckInactive();
    inMemory_ = value;
    if (value) databaseName_ = "MEMORY";
}

// ---- connection ----

void TZEMDataSet::SetDBFlag(std::int32_t flag, bool value) {
    // dbFlags_ works as a set of reasons to hold the database: the first flag set attaches to it,
    // the last one cleared gives it back. Setting a flag twice or clearing an unset one does
    // nothing, so calls need not be counted.
    const auto bit = static_cast<std::uint16_t>(1u << flag);
    if (((dbFlags_ & bit) != 0) == value) return;
    if (value) {
        if (dbFlags_ == 0) {
            // Before the engine starts (or after it stops) there is no session to attach to.
            if (Sessions() == nullptr) DatabaseError("The database engine is not started", this);
            TZEMSession* session = Sessions()->GetSession(sessionName_);
            TZEMSession* fallback = DefaultSession();
            if (!sessionName_.empty() && !databaseName_.empty() && session != fallback &&
                session->DoFindDatabase(databaseName_, GetOwner()) == nullptr) {
                // A component of that name left in the default session moves into the
                // session it names.
                if (TZEMDatabase* moved = fallback->DoFindDatabase(databaseName_, GetOwner())) {
                    // The component is moved only if it already names the wanted session; one that
                    // merely shares the database name stays in the default session.
                    if (SameText(moved->GetSessionName(), sessionName_)) {
                        // Naming its session again moves it there, now that it exists.
                        moved->SetSessionName(moved->GetSessionName());
                        session->SetActive(true);
                    }
                }
            }
            // The bit is recorded further down, after the attachment. If OpenDatabase throws, the
            // mask is still 0 and the next attempt attaches again.
            database_ = session->OpenDatabase(databaseName_, GetOwner());
            database_->AddDataSet(this);
        }
        dbFlags_ |= bit;
        return;
    }
    dbFlags_ &= static_cast<std::uint16_t>(~bit);
    if (dbFlags_ == 0 && database_ != nullptr) {
        TZEMDatabase* database = database_;
        // The member is cleared before the database is handed back, so this dataset no longer
        // points at it during the calls below. The session is read from the database first for the
        // same reason: CloseDatabase needs it after the dataset has been removed.
        database_ = nullptr;
        TZEMSession* session = database->Session();
        // One lock covers both the removal and the close, so another thread taking the same lock
        // cannot act between the two.
        std::lock_guard<std::recursive_mutex> lock(SessionsLock());
        database->RemoveDataSet(this);
        session->CloseDatabase(database);
    }
}

// This use of the database is separate from the flags: neither database_ nor dbFlags_ changes, and
// the caller must pair it with CloseDatabase.
TZEMDatabase* TZEMDataSet::OpenDatabase() {
    return Sessions()->GetSession(sessionName_)->OpenDatabase(databaseName_, GetOwner());
}

void TZEMDataSet::CloseDatabase(TZEMDatabase* database) {
    if (database != nullptr) database->Session()->CloseDatabase(database);
}

void TZEMDataSet::OpenCursor(bool infoQuery) {
    if (databaseName_.empty()) DatabaseError("DatabaseName property is blank", this);
    // Taken outside the try block: if attaching fails, no cursor has been made and there is
    // nothing to undo.
    SetDBFlag(0, true);
    // The hint is used up here, so it serves one opening and cannot make a later cursor's
    // definitions pass for fresh.
    handleDefsFresh_ = std::exchange(reopenDefsFresh_, false);
    handleOnly_ = false;
    try {
        // A cursor left by OpenHandle is adopted instead of making a second one. Since handleOnly_
        // was just cleared, SetActive(false) will close the dataset through the framework again.
        if (cursor_ == nullptr) cursor_ = CreateHandle();
        if (cursor_ == nullptr) throw EZEMException(20001, "Error creating table handle");
        if (openFieldNames_ != nullptr && handleDefsFresh_) ProjectNewHandle();
        TDataSet::OpenCursor(infoQuery);
    } catch (...) {
        // Whatever the opening made goes: key buffers, the cursor, the database's use.
        CloseCursor();
        throw;
    }
}

void TZEMDataSet::CloseCursor() {
    handleDefsFresh_ = false;
    // The order matters. The framework's close leads to InternalClose, which frees buffers through
    // cursor_, so the cursor must outlive it; the database is released last, once no cursor uses
    // it.
    TDataSet::CloseCursor();
    if (cursor_ != nullptr) DestroyHandle();
    SetDBFlag(0, false);
}

void TZEMDataSet::DestroyHandle() {
    // A non-null CursorOwner means the cursor belongs to someone else, so only the pointer is
    // dropped. Both members are reset, so a cursor created later is owned by this dataset.
    if (CursorOwner == nullptr) delete cursor_;
    cursor_ = nullptr;
    CursorOwner = nullptr;
}

// Makes the cursor without fields, key buffers or an active state. A later full open adopts it in
// OpenCursor; otherwise SetActive(false) destroys it.
void TZEMDataSet::OpenHandle() {
    CheckInactive();
    if (databaseName_.empty()) DatabaseError("DatabaseName property is blank", this);
    SetDBFlag(0, true);
    try {
        if (cursor_ == nullptr) cursor_ = CreateHandle();
        if (cursor_ == nullptr) throw EZEMException(20001, "Error creating table handle");
    } catch (...) {
        CloseCursor();
        throw;
    }
    // Set only after success: on failure CloseCursor has already cleaned up and there is no handle
    // to remember.
    handleOnly_ = true;
}

void TZEMDataSet::SetActive(bool value) {
    // A dataset with just a handle was never made active, so the framework would see nothing to
    // close. The cursor is therefore closed directly here.
    if (!value && handleOnly_) {
        handleOnly_ = false;
        CloseCursor();
        return;
    }
    // A pending change is cancelled while State still says edit or insert, because InternalCancel
    // passes that difference on to the cursor.
    if (!value && (State() == dsEdit || State() == dsInsert)) InternalCancel();
    TDataSet::SetActive(value);
}

bool TZEMDataSet::GetCanModify() {
    return TDataSet::GetCanModify() && !ReadOnly;
}

// ---- opening and closing ----

TZEMLocalCursor& TZEMDataSet::Checked(std::int32_t code) const {
    // Gives the cursor or throws with the caller's own code, so methods can use the reference
    // without testing for null themselves.
    if (cursor_ == nullptr) RaiseNil(code);
    return *cursor_;
}

void TZEMDataSet::InitFrameworkFieldDefs() {
    // Kept fields serve an opening whose just-made cursor shows the lists they were made
    // from: the conversion would make the same definitions, and the fields the same fields.
    if (std::exchange(keptFields_, false)) {
        // The kept fields are reused if the cursor was just made and both lists belong to the same
        // shared owners as at the last conversion. Comparing owners avoids comparing definitions
        // one by one. If one test fails, the fields are destroyed and made anew below.
        if (cursor_ != nullptr && handleDefsFresh_ &&
            SameOwner(fieldsMadeFromColumns_, cursor_->VisibleFieldDefs) &&
            SameOwner(fieldsMadeFromConstraints_, cursor_->ConstraintDefs)) {
            handleDefsFresh_ = false;
            return;
        }
        DestroyFields();
    }
    FieldDefs().Clear();
    fieldsMadeFromKnown_ = false;
    if (cursor_ == nullptr) return;
    // A just-made cursor already has current definitions. The mark is then cleared, so that a
    // later call on the same cursor reads them again.
    if (!handleDefsFresh_) cursor_->InitFieldDefs();
    handleDefsFresh_ = false;
    EngineDefsToFieldDefs(*cursor_->VisibleFieldDefs, *cursor_->ConstraintDefs, FieldDefs());
    if (FieldsKeptClosed && FieldsKeptClosedAllowed) {
        // Remembers which lists the fields came from, for the comparison at the next opening.
        // Holding them also keeps them alive, so a new list cannot turn up under the same owner by
        // chance.
        fieldsMadeFromColumns_ = cursor_->VisibleFieldDefs;
        fieldsMadeFromConstraints_ = cursor_->ConstraintDefs;
        fieldsMadeFromKnown_ = true;
    }
}

// The conversions read the cursor's lists as they are: copying them first cost about a
// tenth of a small statement's open.
void TZEMDataSet::InternalInitFieldDefs() {
    InitFrameworkFieldDefs();
    if (cursor_ == nullptr) return;
    // A conversion still waiting from an earlier call must not overwrite the definitions made by
    // this one.
    advFieldDefsDue_.Drop();
    // Without constraints the conversion reads the visible columns alone and cannot fail, so
    // it may wait; the lists are shared and never changed, so it converts what it would now.
    if (AdvFieldDefsWhenAskedAllowed && cursor_->ConstraintDefs->GetCount() == 0) {
        advFieldDefsDue_.Hold(cursor_->VisibleFieldDefs);
        return;
    }
    EngineDefsToAdvFieldDefs(*cursor_->VisibleFieldDefs, *cursor_->FieldDefs,
                             *cursor_->ConstraintDefs, advFieldDefs_);
}

TZEMAdvFieldDefs& TZEMDataSet::AdvFieldDefs() {
    // Performs the waiting conversion, if there is one, on first use. Code that needs the
    // definitions should come through here, since advFieldDefs_ itself may still be empty.
    advFieldDefsDue_.ConvertInto(advFieldDefs_);
    return advFieldDefs_;
}

void TZEMDataSet::InternalOpen() {
    if (cursor_ == nullptr) return;
    BookmarkSize = kBookmarkSize;
    FieldDefs().Updated = false;
    // Read before UpdateFieldDefs, because InitFrameworkFieldDefs resets keptFields_ when it
    // decides whether the fields can stay.
    const bool kept = keptFields_;
    UpdateFieldDefs();
    // Kept fields the definitions took as they are (else they were freed) stay bound as the
    // same definitions bound them.
    const bool reused = kept && DefaultFields();
    GetIndexInfo();
    FreeOldRecord();
    // The sizes are adjusted on the definitions before CreateFields runs, so that the fields made
    // from them get the adjusted size.
    for (std::int32_t i = 0; i < FieldDefs().Count(); ++i) {
        if (FieldDefs()[i].DataType == ftGuid) FieldDefs()[i].Size = 38;
    }
    if (FieldCount() == 0) CreateFields();
    if (!reused) BindFields(true);
    cursor_->Owner = this;
    // Calculated values sit behind the record in the same buffer. With CalcFieldsOffset 107 and 9
    // bytes of calculated fields, buffers become 116 bytes. This has to be set before record
    // buffers are allocated, or writes to calculated fields would run past their end.
    if (CalcFieldsSize() > 0) {
        cursor_->RecordBufferSize = cursor_->CalcFieldsOffset + CalcFieldsSize();
    }
    if (Filtered()) {
        ApplyFilter();
    } else {
        ClearFilter();
    }
    keyIndex_ = kiLookup;
    // Key buffers may wait until they are needed. Until then their pointers are null, which
    // ResetCursorRange below reads as no range being set.
    if (KeyBuffersWhenAskedAllowed) {
        keyBuffersDue_ = true;
    } else {
        AllocKeyBuffers();
    }
    ResetCursorRange();
    OpenCursorComplete();
}

void TZEMDataSet::InternalClose() {
    if (cursor_ != nullptr) {
        FreeOldRecord();
        FreeKeyBuffers();
    }
    keyBuffersDue_ = false;
    // Only a disk table's fields are kept: a MEMORY or TEMP table's opening reads FieldDefs.
    keptFields_ = FieldsKeptClosed && FieldsKeptClosedAllowed && fieldsMadeFromKnown_ &&
                  DefaultFields() && cursor_ != nullptr && !cursor_->InMemory &&
                  !cursor_->Temporary;
    // Kept fields stay bound to outlast the cursor; InitFrameworkFieldDefs decides at the next
    // opening whether they still fit. In all other cases they are unbound and destroyed now.
    if (!keptFields_) {
        BindFields(false);
        DestroyFields();
    }
    engineIndexDefs_.Clear();
    advFieldDefs_.Clear();
    advFieldDefsDue_.Drop();
    advIndexDefs_.Clear();
    indexFieldCount_ = 0;
    indexFieldNumbers_.clear();
    indexKeySize_ = 0;
}

// Rethrows the exception being handled, so it must be called from within a catch block. With no
// exception active, a bare throw ends the program through std::terminate.
void TZEMDataSet::InternalHandleException() {
    throw;
}

// ---- record buffers ----

TRecordBuffer TZEMDataSet::AllocRecordBuffer() {
    return Checked(10052).AllocRecordBuffer();
}

void TZEMDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
    TZEMLocalCursor& cursor = Checked(10053);
    // The stamp identifies a read by its buffer address. A later buffer could be given the same
    // address, so the stamp is dropped along with the buffer.
    if (currentRead_.Buffer == buffer) currentRead_ = {};
    // Calculated strings live on the heap and only their pointers are in the buffer, so they must
    // be deleted before the buffer goes.
    FreeCalcCells(buffer);
    cursor.FreeRecordBuffer(buffer);
}

void TZEMDataSet::InternalInitRecord(TRecordBuffer buffer) {
    Checked(10054).InitRecord(buffer, true);
}

void TZEMDataSet::InitRecord(TRecordBuffer buffer) {
    TDataSet::InitRecord(buffer);
    SetBookmarkFlag(buffer, bfInserted);
    const std::int32_t r = Checked(10054).RecordSize;
    // A new record has no stored place yet, so page and slot are both -1. For a RecordSize of 100
    // the page takes bytes 100 to 103 and the slot 104 to 105; the bookmark flag follows the
    // record ID.
    const std::int32_t page = -1;
    const std::int16_t slot = -1;
    std::memcpy(buffer + r, &page, 4);
    std::memcpy(buffer + r + 4, &slot, 2);
}

std::int32_t TZEMDataSet::GetRecordSize() {
    return Checked(10055).RecordSize;
}

// Byte 0 of a slot tells whether there is a value, and the value starts at byte 1. The cursor is
// not tested here, so callers must have one.
std::uint8_t* TZEMDataSet::CalcSlot(TRecordBuffer buffer, const TField& field) const {
    return buffer + cursor_->CalcFieldsOffset + field.Offset;
}

void TZEMDataSet::FreeCalcCells(TRecordBuffer buffer) {
    if (buffer == nullptr || CalcFieldsSize() == 0) return;
    for (std::int32_t i = 0; i < FieldCount(); ++i) {
        TField& field = Fields(i);
        if (field.FieldKind() == fkData || field.DataType() != ftWideString) continue;
        // A calculated wide string is an owned pointer after the slot's flag byte. It is moved
        // with memcpy because that address need not be aligned. Zeroing it after the delete lets
        // this run again on the same buffer; the pointer must be either null or live whenever this
        // is called.
        std::uint8_t* slot = CalcSlot(buffer, field) + 1;
        std::u16string* cell = nullptr;
        std::memcpy(&cell, slot, sizeof(cell));
        delete cell;
        std::memset(slot, 0, sizeof(cell));
    }
}

void TZEMDataSet::ClearCalcFields(TRecordBuffer buffer) {
    if (buffer == nullptr) RaiseNil(10039);
    TZEMLocalCursor& cursor = Checked(10040);
    // The strings go first: clearing the bytes alone would lose their pointers and leak them.
    FreeCalcCells(buffer);
    std::memset(buffer + cursor.CalcFieldsOffset, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

// ---- bookmarks ----

TBookmarkFlag TZEMDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
    if (buffer == nullptr) RaiseNil(10059);
    const std::uint8_t flag = buffer[Checked(10060).RecordSize + kRecordIDSize];
    // A byte outside the range of known flags reads as bfCurrent.
    return flag >= bfBOF && flag <= bfInserted ? static_cast<TBookmarkFlag>(flag) : bfCurrent;
}

void TZEMDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
    TZEMLocalCursor& cursor = Checked(10057);
    if (buffer != nullptr && flag <= bfInserted) buffer[cursor.RecordSize + kRecordIDSize] = flag;
}

void TZEMDataSet::GetBookmarkData(TRecordBuffer buffer, void* data) {
    if (buffer == nullptr) RaiseNil(10034);
    if (data == nullptr) RaiseNil(10035);
    std::memcpy(data, buffer + Checked(10036).RecordSize, kRecordIDSize);
}

void TZEMDataSet::SetBookmarkData(TRecordBuffer buffer, const void* data) {
    if (buffer == nullptr) RaiseNil(10061);
    TZEMLocalCursor& cursor = Checked(10058);
    if (data != nullptr) std::memcpy(buffer + cursor.RecordSize, data, kRecordIDSize);
}

// Only sets the position and clears the end marks; nothing is read. Whether the record still
// exists shows at the next GetRecord(grmCurrent), which is how BookmarkValid tests it.
void TZEMDataSet::InternalGotoBookmark(const void* bookmark) {
    if (bookmark == nullptr) RaiseNil(10037);
    TZEMLocalCursor& cursor = Checked(10038);
    std::memcpy(cursor.CurrentRecordID.data(), bookmark, kRecordIDSize);
    cursor.Bof = false;
    cursor.Eof = false;
}

void TZEMDataSet::InternalSetToRecord(TRecordBuffer buffer) {
    if (buffer == nullptr) RaiseNil(10047);
    TZEMLocalCursor& cursor = Checked(10046);
    InternalGotoBookmark(buffer + cursor.RecordSize);
}

bool TZEMDataSet::BookmarkValid(const TBookmark& bookmark) {
    if (cursor_ == nullptr || bookmark.empty()) return false;
    CursorPosChanged();
    // The trial read goes into a scratch buffer of full size, so the active record's buffer is not
    // overwritten.
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(cursor_->RecordBufferSize));
    return WithSavedPosition(scratch.data(), [&](TZEMLocalCursor& cursor) {
        InternalGotoBookmark(bookmark.data());
        return cursor.GetRecord(grmCurrent) == grOK;
    });
}

std::int32_t TZEMDataSet::CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) {
    Checked(10063);
    if (bookmark1.empty() || bookmark2.empty()) {
        // An empty bookmark sorts after a filled one: filled against empty gives -1, empty against
        // filled gives 1, and two empty ones are equal.
        if (!bookmark1.empty()) return -1;
        return bookmark2.empty() ? 0 : 1;
    }
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(cursor_->RecordBufferSize));
    // Bookmarks are compared by record number, so the result follows the cursor's present order.
    // Records 3 and 7 give -1. A record that cannot be read counts as -1 and sorts before those
    // found, and two such records compare as equal.
    auto number = [&](const TBookmark& bookmark) {
        return WithSavedPosition(scratch.data(), [&](TZEMLocalCursor& cursor) -> std::int64_t {
            InternalGotoBookmark(bookmark.data());
            return cursor.GetRecord(grmCurrent) == grOK ? cursor.GetRecNo() : -1;
        });
    };
    const std::int64_t first = number(bookmark1);
    const std::int64_t second = number(bookmark2);
    return first == second ? 0 : (first > second ? 1 : -1);
}

bool TZEMDataSet::GetCurrentRecord(TRecordBuffer buffer) {
    // Without an active row flagged bfCurrent there is no stored record to read, so a row being
    // inserted gives false.
    if (cursor_ == nullptr || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) {
        return false;
    }
    UpdateCursorPos();
    std::uint8_t* previous = cursor_->CurrentRecord;
    cursor_->CurrentRecord = buffer;
    const bool read = cursor_->GetRecord(grmCurrent) == grOK;
    cursor_->CurrentRecord = previous;
    return read;
}

// ---- reading and moving ----

TGetResult TZEMDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
    TZEMLocalCursor& cursor = Checked(10041);
    cursor.CurrentRecord = buffer;
    // The buffer is about to be refilled, so a stamp describing its previous contents no longer
    // holds. The read below makes a new one if it is a gmCurrent read and the feature is allowed.
    if (currentRead_.Buffer == buffer) currentRead_ = {};
    const bool stamped = mode == gmCurrent && TZEMLocalCursor::EditReadKeptAllowed;
    const std::uint8_t result =
        cursor.GetRecord(static_cast<std::uint8_t>(mode), stamped ? &currentRead_ : nullptr);
    if (result != grOK) return FailedRead(result, doCheck);
    // The record's ID is stored behind its data, so that InternalSetToRecord and GetRecNo can
    // later bring the cursor back to this row from the buffer alone.
    std::memcpy(buffer + cursor.RecordSize, cursor.CurrentRecordID.data(), kRecordIDSize);
    buffer[cursor.RecordSize + kRecordIDSize] = bfCurrent;
    // The buffer may still hold the previous row's calculated values, so they are freed and
    // cleared before the new ones are computed.
    ClearCalcFields(buffer);
    GetCalcFields(buffer);
    return TGetResult::grOK;
}

// Reaching either end is a normal result and does not throw. Other failures throw if doCheck is
// set and otherwise come back as grError.
TGetResult TZEMDataSet::FailedRead(std::uint8_t result, bool doCheck) {
    switch (result) {
        case grBOF:
            return TGetResult::grBOF;
        case grEOF:
            return TGetResult::grEOF;
        default:
            if (doCheck) throw EZEMException(10026, "Cannot retrieve record");
            return TGetResult::grError;
    }
}

void TZEMDataSet::InternalFirst() {
    Checked(10044).First();
}

void TZEMDataSet::InternalLast() {
    Checked(10045).Last();
}

std::int64_t TZEMDataSet::GetRecordCount() {
    if (!GetActive()) return 0;
    return Checked(10056).GetRecordCount();
}

std::int64_t TZEMDataSet::GetRecNo() {
    TZEMLocalCursor& cursor = Checked(10043);
    // A record being inserted has no number yet and gives -1, as does an empty dataset.
    if (State() == dsInsert) return -1;
    TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    if (buffer == nullptr || IsEmpty()) return -1;
    const TZEMLocalCursor::Position position = cursor.SavePosition();
    // The destructor puts the cursor back even if GetRecNo throws, so asking for a number does not
    // move the dataset.
    struct Restore {
        TZEMLocalCursor& cursor;
        const TZEMLocalCursor::Position& position;
        ~Restore() { cursor.RestorePosition(position); }
    } restore{cursor, position};
    // The number is taken for the row in the buffer, by its stored ID, because the cursor itself
    // may stand on another row.
    InternalGotoBookmark(buffer + cursor.RecordSize);
    return cursor.GetRecNo();
}

void TZEMDataSet::SetRecNo(std::int64_t value) {
    TZEMLocalCursor& cursor = Checked(10042);
    CheckBrowseMode();
    if (BeforeScroll) BeforeScroll(*this);
    cursor.SetRecNo(value);
    Resync(rmCenter);
    if (AfterScroll) AfterScroll(*this);
}

// ---- changes ----

void TZEMDataSet::FreeOldRecord() {
    // Clears the pointer in either case, so repeated calls do not free the buffer twice.
    if (oldRecord_ != nullptr && cursor_ != nullptr) cursor_->FreeRecordBuffer(oldRecord_);
    oldRecord_ = nullptr;
}

void TZEMDataSet::InternalEdit() {
    if (ReadOnly) return;
    TZEMLocalCursor& cursor = Checked(10065);
    TRecordBuffer active = ActiveBuffer();
    if (active == nullptr) RaiseNil(10067);
    FreeOldRecord();
    oldRecord_ = cursor.AllocRecordBuffer();
    // Copies the record, its ID and the flag byte, hence the + 1. The calculated part stays out:
    // its string pointers would otherwise have two owners.
    std::memcpy(oldRecord_, active,
                static_cast<std::size_t>(cursor.RecordSize + kRecordIDSize + 1));
    cursor.CurrentRecord = active;
    cursor.Edit();
    try {
        CheckEngineResult(cursor.LastResult, cursor.LastErrorMessage);
    } catch (...) {
        // A refused edit leaves no old record behind, so none is mistaken for the start of a later
        // edit.
        FreeOldRecord();
        throw;
    }
}

void TZEMDataSet::NoteEditedRead(TZEMLocalCursor& cursor) {
    // The edit copied the edited buffer as its last read left it (no read fills a buffer
    // being edited). A read now would also test the record against the cursor's filters and
    // range as they stand: only an unrestricted cursor's post takes the copy for it.
    const bool asRead = currentRead_.Buffer == GetActiveRecBuf() && !cursor.IsRestricted() &&
                        GetBookmarkFlag(oldRecord_) == bfCurrent &&
                        std::memcmp(oldRecord_ + cursor.RecordSize, currentRead_.RecordID.data(),
                                    kRecordIDSize) == 0;
    // If one of the tests failed, an empty stamp goes with the old record, so the cursor does not
    // receive a stamp from a different read.
    cursor.NoteOldRecordRead(oldRecord_, asRead ? currentRead_ : TZEMCursor::TStampedRead{});
}

void TZEMDataSet::InternalInsert() {
    if (ReadOnly) return;
    // The local cursor has nothing to prepare for a new record.
}

void TZEMDataSet::InternalCancel() {
    TZEMLocalCursor& cursor = Checked(10066);
    FreeOldRecord();
    cursor.CurrentRecord = GetActiveRecBuf();
    cursor.Cancel(State() == dsInsert);
}

void TZEMDataSet::InternalPost() {
    TDataSet::InternalPost();
    if (!GetActive()) throw EZEMException(10029, "Dataset is not opened");
    if (State() != dsEdit && State() != dsInsert) {
        throw EZEMException(10030, "Dataset is not in insert or edit mode");
    }
    if (ReadOnly) throw EZEMException(10032, "Dataset is in read only mode");
    TZEMLocalCursor& cursor = Checked(10048);
    cursor.CurrentRecord = GetActiveRecBuf();
    const bool editing = State() == dsEdit;
    if (editing) {
        // The old record is lent to the cursor for the post; this class still owns and frees it.
        cursor.OldRecord = oldRecord_;
        if (TZEMLocalCursor::EditReadKeptAllowed) NoteEditedRead(cursor);
    }
    cursor.Post(!editing);
    // Freed only after success. When the post fails, the check below throws and the old record
    // stays, so the same edit can be posted again or cancelled.
    if (editing && cursor.LastResult == crOK) FreeOldRecord();
    CheckEngineResult(cursor.LastResult, cursor.LastErrorMessage);
}

void TZEMDataSet::InternalDelete() {
    if (!GetActive()) throw EZEMException(10068, "Dataset is not opened");
    if (ReadOnly) throw EZEMException(10069, "Dataset is in read only mode");
    TZEMLocalCursor& cursor = Checked(10070);
    TRecordBuffer active = ActiveBuffer();
    if (active == nullptr) RaiseNil(10071);
    cursor.CurrentRecord = active;
    cursor.Delete();
    CheckEngineResult(cursor.LastResult, cursor.LastErrorMessage);
}

void TZEMDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
    (void)append;
    if (!GetActive()) throw EZEMException(10075, "Dataset is not opened");
    if (State() != dsInsert) throw EZEMException(10076, "Dataset is not in insert or edit mode");
    if (ReadOnly) throw EZEMException(10077, "Dataset is in read only mode");
    TZEMLocalCursor& cursor = Checked(10078);
    cursor.CurrentRecord = buffer;
    cursor.Post(true);
    // This one result gets its own message, so it is tested before the general check.
    if (cursor.LastResult == crInsertFailed) DatabaseError("Error adding record");
    // Every other failure (a constraint's -8, a table lock's -13) is reported, never
    // taken for success.
    CheckEngineResult(cursor.LastResult, cursor.LastErrorMessage);
}

void TZEMDataSet::InternalRefresh() {
    // A handler's answers may depend on things outside the records, so a refresh discards the
    // results kept from earlier calls.
    if (GetActive() && Filtered() && OnFilterRecord() && cursor_ != nullptr) {
        cursor_->ResetRecordBitmap();
    }
}

// ---- key buffers and index information ----

void TZEMDataSet::InitKeyBuffer(TRecordBuffer buffer) {
    cursor_->InitKeyBuffer(buffer);
}

void TZEMDataSet::AllocKeyBuffers() {
    keyBuffersDue_ = false;
    try {
        for (auto& buffer : keyBuffers_) {
            buffer = cursor_->AllocKeyBuffer();
            InitKeyBuffer(buffer);
        }
    } catch (...) {
        // If an allocation fails partway, the buffers already made are freed; those not reached
        // are null and skipped.
        FreeKeyBuffers();
        throw;
    }
}

void TZEMDataSet::FreeKeyBuffers() {
    for (auto& buffer : keyBuffers_) {
        if (buffer != nullptr) cursor_->FreeRecordBuffer(buffer);
        buffer = nullptr;
    }
}

void TZEMDataSet::GetIndexInfo() {
    indexFieldCount_ = 0;
    indexFieldNumbers_.clear();
    indexKeySize_ = 0;
    // With no index the count stays 0, and SetFieldData then accepts any data field in a search
    // key.
    if (cursor_ == nullptr || cursor_->IndexName.empty()) return;
    const TZEMIndexDefs& indexes = cursor_->GetIndexDefs();
    const TZEMIndexDef* index = indexes.FindIndexDef(cursor_->IndexName);
    if (index == nullptr) {
        throw EZEMException::CreateFmt(10325, "Cannot find index %s", cursor_->IndexName);
    }
    const TZEMFieldDefs& visible = *cursor_->VisibleFieldDefs;
    for (std::int32_t i = 0; i < index->GetColumnCount(); ++i) {
        const std::int32_t position = visible.IndexOfName(index->GetColumn(i).FieldName);
        // Field numbers start at 1. An index on visible columns at positions 2 and 0, of 4 and 21
        // bytes, gives numbers 3 and 1 and a key size of 25. A column that is not visible gets 0,
        // which GetIsIndexField cannot match, and adds no size.
        indexFieldNumbers_.push_back(static_cast<std::int16_t>(position + 1));
        if (position >= 0) indexKeySize_ += visible.GetFieldDef(position)->MemorySize;
    }
    indexFieldCount_ = index->GetColumnCount();
}

bool TZEMDataSet::GetIsIndexField(TField* field) {
    if (field == nullptr || field->FieldNo <= 0) return false;
    for (std::int16_t number : indexFieldNumbers_) {
        if (number == field->FieldNo) return true;
    }
    return false;
}

void TZEMDataSet::SwitchToIndex(const std::string& indexName) {
    // A range is made of key values for the old index, so it is cancelled before the switch. The
    // cursor is then brought to the active row, so that the index changes from there.
    ResetCursorRange();
    UpdateCursorPos();
    Checked(10287).SetIndexName(indexName);
    indexFieldCount_ = 0;
    indexKeySize_ = 0;
    GetIndexInfo();
}

bool TZEMDataSet::ResetCursorRange() {
    TZEMLocalCursor& cursor = Checked(10287);
    // Buffers still to be made hold no range.
    TRecordBuffer start = keyBuffers_[kiCurRangeStart];
    TRecordBuffer end = keyBuffers_[kiCurRangeEnd];
    // In a key buffer, the byte just past the record tells whether a range value was set. The
    // return value lets a caller know whether a range was really removed.
    const bool set = (start != nullptr && start[cursor.RecordSize] != 0) ||
                     (end != nullptr && end[cursor.RecordSize] != 0);
    if (set) {
        InitKeyBuffer(start);
        InitKeyBuffer(end);
    }
    cursor.CancelRange();
    return set;
}

bool TZEMDataSet::HasIndexFieldCount() {
    return Checked(10326).IndexFieldCount > 0;
}

// Redirects field access by state, so the same field code serves the active row, a search key,
// calculated fields, a filter candidate and the old values. Null means there is no record, which
// GetFieldData reports as a field without a value.
TRecordBuffer TZEMDataSet::GetActiveRecBuf() {
    switch (State()) {
        case dsBrowse:
            return IsEmpty() ? nullptr : ActiveBuffer();
        case dsEdit:
        case dsInsert:
            return ActiveBuffer();
        case dsSetKey:
            return CurrentKeyBuffer();
        case dsCalcFields:
        case dsInternalCalc:
            return CalcBuffer();
        case dsFilter:
            return filterBuffer_;
        case dsOldValue:
            return oldRecord_;
        default:
            return nullptr;
    }
}

// ---- field data ----

bool TZEMDataSet::GetFieldData(TField* field, void* buffer) {
    TRecordBuffer record = GetActiveRecBuf();
    if (!GetActive() || record == nullptr) return false;
    TZEMLocalCursor& cursor = Checked(10050);
    if (field->FieldKind() != fkData) {
        const std::uint8_t* slot = CalcSlot(record, *field);
        if (slot[0] == 0) return false;
        // A null buffer only asks whether the field has a value.
        if (buffer == nullptr) return true;
        if (field->DataType() == ftWideString) {
            std::u16string* cell = nullptr;
            std::memcpy(&cell, slot + 1, sizeof(cell));
            const std::u16string text = cell != nullptr ? *cell : std::u16string();
            // The terminator is copied too, so the caller's buffer needs room for one character
            // more than the text.
            std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
        } else {
            std::memcpy(buffer, slot + 1, static_cast<std::size_t>(field->DataSize()));
        }
        return true;
    }
    // The cursor writes the slot's bytes in the native form of every type but the date-times,
    // whose native forms (at least as large) are made in place.
    if (!cursor.GetFieldData(field->FieldNo - 1, buffer, record)) return false;
    // Source and target are the same memory. That works because DataConvert reads a date-time
    // fully into locals before writing, and moves other types with memmove.
    if (buffer != nullptr) DataConvert(field, buffer, buffer, true);
    return true;
}

void TZEMDataSet::SetFieldData(TField* field, const void* buffer) {
    const TDataSetState state = State();
    if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields &&
        state != dsFilter && state != dsNewValue && state != dsInternalCalc) {
        throw EZEMException(10007, "Dataset not in edit or insert mode");
    }
    // A search key takes data fields only and, when an index is in use, only the fields of that
    // index.
    if (state == dsSetKey &&
        (field->FieldKind() != fkData || (indexFieldCount_ > 0 && !GetIsIndexField(field)))) {
        throw EZEMException::CreateFmt(20019, "Field %s is not in the current index",
                                       field->DisplayName());
    }
    TZEMLocalCursor& cursor = Checked(10051);
    TRecordBuffer record = GetActiveRecBuf();
    if (record == nullptr) RaiseNil(10051);
    if (field->FieldKind() != fkData) {
        std::uint8_t* slot = CalcSlot(record, *field);
        slot[0] = buffer != nullptr ? 1 : 0;
        if (field->DataType() == ftWideString) {
            std::u16string* cell = nullptr;
            std::memcpy(&cell, slot + 1, sizeof(cell));
            // The string is created on the first write and reused afterwards; FreeCalcCells
            // deletes it. Writing null empties the text and clears the flag byte but keeps the
            // string.
            if (cell == nullptr) {
                cell = new std::u16string();
                std::memcpy(slot + 1, &cell, sizeof(cell));
            }
            *cell = buffer != nullptr ? std::u16string(static_cast<const char16_t*>(buffer))
                                      : std::u16string();
        } else if (buffer != nullptr) {
            std::memcpy(slot + 1, buffer, static_cast<std::size_t>(field->DataSize()));
        }
    } else {
        // Runs before the record is touched, so if it throws, the old value remains.
        field->Validate(buffer);
        if (buffer == nullptr) {
            cursor.SetFieldData(field->FieldNo - 1, nullptr, record);
        } else if (field->DataType() == ftDateTime || field->DataType() == ftTimeStamp ||
                   field->DataType() == ftWideString) {
            // The conversion goes through a separate buffer because the caller's value is const.
            // It has at least 8 bytes, enough for a stored date and time of 4 bytes each.
            std::vector<std::uint8_t> stored(
                std::max<std::size_t>(8, static_cast<std::size_t>(field->DataSize())));
            DataConvert(field, buffer, stored.data(), false);
            cursor.SetFieldData(field->FieldNo - 1, stored.data(), record);
        } else {
            cursor.SetFieldData(field->FieldNo - 1, buffer, record);
        }
    }
    // Writes made while calculating, filtering or setting a new value do not notify; otherwise
    // handlers would react to work that is not a user's change.
    if (state != dsCalcFields && state != dsFilter && state != dsNewValue) {
        field->Change();
        DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
    }
}

void TZEMDataSet::DataConvert(TField* field, const void* source, void* dest, bool toNative) {
    const auto* from = static_cast<const std::uint8_t*>(source);
    switch (field->DataType()) {
        case ftDateTime:
        case ftTimeStamp: {
            // Stored: date (days, 0001-01-01 is 1) then time (ms); native: milliseconds from
            // 0001-01-01 less a day as a double, or a time-stamp record. Both go through the
            // date-time, so that one instant has one stored form.
            TZEMStoredDateTime stored{};
            if (toNative) {
                std::memcpy(&stored.Date, from, 4);
                std::memcpy(&stored.Time, from + 4, 4);
                const TDateTime value = StoredDateTimeToDateTime(stored);
                if (field->DataType() == ftDateTime) {
                    // The reverse of the division further down. With 86,400,000 milliseconds a
                    // day, noon lies 43,200,000 above midnight of the same date.
                    const double ms = (value + DateDelta) * MSecsPerDay;
                    std::memcpy(dest, &ms, sizeof(ms));
                } else {
                    const TSQLTimeStamp stamp = DateTimeToSQLTimeStamp(value);
                    std::memcpy(dest, &stamp, sizeof(stamp));
                }
                return;
            }
            TDateTime value = 0;
            if (field->DataType() == ftDateTime) {
                double ms = 0;
                std::memcpy(&ms, from, sizeof(ms));
                value = ms / MSecsPerDay - DateDelta;
            } else {
                TSQLTimeStamp stamp;
                std::memcpy(&stamp, from, sizeof(stamp));
                value = SQLTimeStampToDateTime(stamp);
            }
            stored = DateTimeToStoredDateTime(value);
            std::memcpy(dest, &stored.Date, 4);
            std::memcpy(static_cast<std::uint8_t*>(dest) + 4, &stored.Time, 4);
            return;
        }
        case ftWideString: {
            // Zero-terminated UTF-16 both ways; a text longer than Size keeps Size - 1
            // characters (one of Size characters stays whole).
            const auto* text = static_cast<const char16_t*>(source);
            const auto size = static_cast<std::size_t>(std::max(field->Size(), 0));
            std::size_t length = 0;
            while (length <= size && text[length] != 0) ++length;
            // For Size 5, "abcdefg" stops the count at 6 and is cut to "abcd", while "abcde" stops
            // at 5 and is kept whole. With Size 0 the result is empty. The target needs room for
            // the kept characters and a terminator.
            if (length > size) length = size > 0 ? size - 1 : 0;
            std::memmove(dest, text, length * sizeof(char16_t));
            std::memset(static_cast<char16_t*>(dest) + length, 0, sizeof(char16_t));
            return;
        }
        default:
            std::memmove(dest, source, static_cast<std::size_t>(field->DataSize()));
    }
}

// ---- filters ----

bool TZEMDataSet::FilterRecord(std::uint8_t* buffer) {
    if (!Filtered() || !OnFilterRecord()) return true;
    // In this state GetActiveRecBuf returns filterBuffer_, so fields read in the handler show the
    // candidate record and not the active row.
    const TDataSetState old = SetTempState(dsFilter);
    filterBuffer_ = buffer;
    // Accepted unless the handler says otherwise; its failure goes to the application's
    // handler (the cursor's scan cannot take it) and leaves accept as the handler left it.
    bool accept = true;
    try {
        OnFilterRecord()(*this, accept);
    } catch (...) {
        HandleApplicationException();
    }
    RestoreState(old);
    return accept;
}

void TZEMDataSet::ApplyFilter() {
    TZEMLocalCursor& cursor = Checked(10269);
    if (!Filter().empty()) {
        // The last argument is inverted: partial comparison is on unless foNoPartialCompare is
        // set.
        cursor.SetFilter(Filter(), (FilterOptions() & foCaseInsensitive) != 0,
                         (FilterOptions() & foNoPartialCompare) == 0);
    } else {
        cursor.ClearFilter();
    }
    if (OnFilterRecord()) {
        // A plain function without captures reaches the dataset through the owner argument, which
        // must be this object. InternalOpen therefore sets the cursor's Owner before it applies a
        // filter.
        cursor.FilterRecordEvent = [](void* owner, std::uint8_t* buffer) {
            return static_cast<TZEMDataSet*>(owner)->FilterRecord(buffer);
        };
    } else {
        cursor.FilterRecordEvent = nullptr;
    }
    // Results gathered under the former filter no longer hold, so they are dropped once both text
    // and handler are in place.
    cursor.ResetRecordBitmap();
}

// Leaves the cursor's handler callback set; SetFiltered removes it itself, and FilterRecord
// accepts each record while filtering is off.
void TZEMDataSet::ClearFilter() {
    TZEMLocalCursor& cursor = Checked(10270);
    cursor.ClearFilter();
    cursor.ResetRecordBitmap();
}

void TZEMDataSet::SetFiltered(bool value) {
    // On a closed dataset the setting is only stored; InternalOpen applies it to the new cursor.
    if (!GetActive()) {
        TDataSet::SetFiltered(value);
        return;
    }
    CheckBrowseMode();
    Checked(10267);
    if (value != Filtered()) {
        TDataSet::SetFiltered(value);
        if (value) {
            ApplyFilter();
        } else {
            ClearFilter();
            cursor_->FilterRecordEvent = nullptr;
        }
    }
    // Goes to the first record even if the value did not change, since the former row may not pass
    // the filter.
    First();
}

void TZEMDataSet::SetFilterText(const std::string& value) {
    if (GetActive()) {
        CheckBrowseMode();
        Checked(10266);
    }
    TDataSet::SetFilterText(value);
    // The text is stored whether or not filtering is on, but it reaches the cursor only on an
    // open, filtered dataset.
    if (GetActive() && Filtered()) {
        ApplyFilter();
        First();
    }
}

void TZEMDataSet::SetFilterOptions(TFilterOptions value) {
    if (GetActive()) {
        CheckBrowseMode();
        Checked(10266);
    }
    TDataSet::SetFilterOptions(value);
    if (GetActive() && Filtered()) {
        ApplyFilter();
        First();
    }
}

void TZEMDataSet::SetOnFilterRecord(const TFilterRecordEvent& value) {
    if (!GetActive()) {
        TDataSet::SetOnFilterRecord(value);
        return;
    }
    Checked(10275);
    CheckBrowseMode();
    // Only gaining or losing a handler counts as a change here. FilterRecord looks up the current
    // handler at each call, so replacing one with another needs no new callback on the cursor.
    const bool changed = static_cast<bool>(OnFilterRecord()) != static_cast<bool>(value);
    TDataSet::SetOnFilterRecord(value);
    if (changed) {
        if (Filtered()) {
            ApplyFilter();
        } else {
            ClearFilter();
        }
    }
    if (Filtered()) First();
}

}  // namespace orlo::engine
