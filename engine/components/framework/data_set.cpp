// The record window, the state machine and the events of TDataSet.
#include "engine/components/framework/data_set.h"

#include <algorithm>
#include <cstring>

#include "engine/components/framework/data_source.h"
#include "engine/components/framework/database_error.h"
#include "engine/components/framework/field.h"
#include "engine/components/framework/names.h"
#include "engine/components/framework/param.h"
#include "engine/foundation/streams/stream.h"

namespace orlo::engine {

namespace {

// The position of the first definition named as the field at `position` of the dataset's
// fields (SameText, as IndexOf finds it). The fields an opening makes stand at the places
// of their definitions: where the definition there bears the field's name exactly, only
// the definitions before it can come first, and only one of the same length can match.
std::int32_t FirstDefinitionNamed(const TFieldDefs& defs, const std::string& name,
                                  std::int32_t position) {
    if (!TDataSet::FieldsBoundInPlaceAllowed || position >= defs.Count() ||
        defs[position].Name != name) {
        return defs.IndexOf(name);
    }
    // Example: with definitions ID and id, the field id at position 1 matches its own place
    // exactly, yet this loop returns 0, the same answer IndexOf gives.
    for (std::int32_t i = 0; i < position; ++i) {
        const std::string& earlier = defs[i].Name;
        if (earlier.size() == name.size() && SameText(earlier, name)) return i;
    }
    return position;
}

}  // namespace

// fieldDefs_ gets a pointer to a dataset still under construction, so its constructor must not
// rely on the members or overrides of the dataset.
TDataSet::TDataSet(TComponent* owner) : TComponent(owner), fieldDefs_(this) {}

TDataSet::~TDataSet() {
    while (!dataSources_.empty()) dataSources_.back()->SetDataSet(nullptr);
    // Frees the fields the dataset made for itself; the loop after it only detaches those that
    // belong to someone else.
    DestroyFields();
    while (!fields_.empty()) fields_.back()->SetDataSet(nullptr);
}

// ---- opening and state ----

void TDataSet::SetActive(bool value) {
    // Setting the present value again fires no events and does not reopen the cursor.
    if (value == GetActive()) return;
    if (value) {
        DoEvent(BeforeOpen);
        try {
            OpenCursor(false);
            SetState(dsBrowse);
        } catch (...) {
            // A failed opening goes back to inactive and releases whatever OpenCursor had set up,
            // then passes the error on. AfterOpen does not fire.
            SetState(dsInactive);
            CloseCursor();
            throw;
        }
        // Runs outside the try block: an error while reading the first records leaves the dataset
        // open.
        First();
        DoEvent(AfterOpen);
    } else {
        DoEvent(BeforeClose);
        SetState(dsInactive);
        CloseCursor();
        DoEvent(AfterClose);
    }
}

void TDataSet::OpenCursor(bool infoQuery) {
    infoQuery_ = infoQuery;
    if (infoQuery) {
        // An info query reads the definitions only: no state change, no InternalOpen and no
        // buffers. CloseCursor sees infoQuery_ and skips InternalClose accordingly.
        InternalInitFieldDefs();
        return;
    }
    // Assigned directly rather than through SetState, so linked sources hear nothing until
    // SetActive switches to dsBrowse.
    state_ = dsOpening;
    InternalOpen();
    if (GetDataSource() != nullptr && IsLinkedTo(GetDataSource())) {
        DatabaseError("Circular datalinks are not allowed", this);
    }
    AllocateBuffers(std::max(bufferCount_, 1));
}

void TDataSet::CloseCursor() {
    FreeBuffers();
    if (!infoQuery_ && IsCursorOpen()) InternalClose();
    infoQuery_ = false;
}

void TDataSet::CheckActive() const {
    if (!GetActive()) DatabaseError("Cannot perform this operation on a closed dataset", this);
}

void TDataSet::CheckInactive() const {
    if (GetActive()) DatabaseError("Cannot perform this operation on an open dataset", this);
}

void TDataSet::CheckBrowseMode() {
    CheckActive();
    DataEvent(deCheckBrowseMode, 0);
    if (state_ == dsEdit || state_ == dsInsert) {
        // Linked sources write their pending values first, which may set modified_. Only then can
        // it be decided whether the record is posted or, being untouched, cancelled.
        UpdateRecord();
        if (modified_) {
            Post();
        } else {
            Cancel();
        }
    } else if (state_ == dsSetKey) {
        Post();
    }
}

// A real state change also clears modified_ and tells the linked sources; setting the same state
// again leaves modified_ as it is.
void TDataSet::SetState(TDataSetState value) {
    if (state_ == value) return;
    state_ = value;
    modified_ = false;
    DataEvent(deUpdateState, 0);
}

// Switches the state silently: raising disableCount_ holds back most events until RestoreState.
// Each call needs its RestoreState, on the error path too, or the dataset stays muted.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
    const TDataSetState old = state_;
    state_ = value;
    ++disableCount_;
    return old;
}

void TDataSet::RestoreState(TDataSetState value) {
    state_ = value;
    // Unlike EnableControls, this sends no change event when the count reaches 0.
    --disableCount_;
}

// ---- the window ----

void TDataSet::AllocateBuffers(std::int32_t count) {
    bufferCount_ = count;
    // One slot more than the window has rows: a count of 5 gives 6 buffers. The slot at index
    // recordCount_ is the spare into which the next record is read before it joins the window.
    buffers_.assign(static_cast<std::size_t>(count + 1), nullptr);
    try {
        for (auto& buffer : buffers_) buffer = AllocRecordBuffer();
        tempBuffer_ = AllocRecordBuffer();
    } catch (...) {
        // Slots not yet allocated are still null and are skipped by FreeBuffers, so a partial
        // allocation is released correctly.
        FreeBuffers();
        throw;
    }
    ClearBuffers();
}

void TDataSet::FreeBuffers() {
    for (auto& buffer : buffers_) {
        if (buffer != nullptr) FreeRecordBuffer(buffer);
    }
    buffers_.clear();
    if (tempBuffer_ != nullptr) FreeRecordBuffer(tempBuffer_);
    calcBuffer_ = tempBuffer_ = nullptr;
    ClearBuffers();
}

void TDataSet::SetBufferCount(std::int32_t value) {
    value = std::max(value, 1);
    // Without buffers, the number is only noted; OpenCursor allocates that many later.
    if (buffers_.empty()) {
        bufferCount_ = value;
        return;
    }
    if (value == bufferCount_) return;
    // The cursor goes to the active record, the ring is resized (the spare stays last) and,
    // while browsing, the window is read again around that record.
    UpdateCursorPos();
    const std::int32_t old = bufferCount_;
    if (value > old) {
        buffers_.resize(static_cast<std::size_t>(value + 1), nullptr);
        for (std::int32_t i = old + 1; i <= value; ++i) {
            buffers_[static_cast<std::size_t>(i)] = AllocRecordBuffer();
        }
    } else {
        for (std::int32_t i = value + 1; i <= old; ++i) {
            FreeRecordBuffer(buffers_[static_cast<std::size_t>(i)]);
        }
        buffers_.resize(static_cast<std::size_t>(value + 1));
    }
    bufferCount_ = value;
    recordCount_ = std::min(recordCount_, value);
    activeRecord_ = std::min(activeRecord_, value - 1);
    // Forgets which row the cursor stands on, so the next SetCurrentRecord positions it anew.
    currentRecord_ = -1;
    if (recordCount_ > 0 && state_ == dsBrowse) Resync(0);
}

// The window must satisfy the most demanding link: links wanting 1, 10 and 4 rows give 10, and no
// links give 1.
void TDataSet::UpdateBufferCount() {
    std::int32_t count = 1;
    for (TDataSource* source : dataSources_) {
        for (TDataLink* link : source->DataLinks()) count = std::max(count, link->BufferCount());
    }
    SetBufferCount(count);
}

void TDataSet::ClearBuffers() {
    recordCount_ = 0;
    activeRecord_ = 0;
    currentRecord_ = -1;
    // An empty window is at both ends at once. ActivateBuffers clears both flags as soon as a
    // record is read, so after First or Last they stay true together only when no record was
    // found.
    bof_ = true;
    eof_ = true;
}

void TDataSet::ActivateBuffers() {
    recordCount_ = 1;
    activeRecord_ = 0;
    currentRecord_ = 0;
    bof_ = false;
    eof_ = false;
}

TRecordBuffer TDataSet::ActiveBuffer() const {
    if (buffers_.empty()) return nullptr;
    return buffers_[static_cast<std::size_t>(activeRecord_)];
}

// Rotates pointers without copying record contents. With slots A B C S, moving 3 to 0 gives S A B
// C, and moving 0 to 3 gives B C S A. The other rows keep their order.
void TDataSet::MoveBuffer(std::int32_t from, std::int32_t to) {
    if (from == to) return;
    TRecordBuffer moved = buffers_[static_cast<std::size_t>(from)];
    if (from < to) {
        std::copy(buffers_.begin() + from + 1, buffers_.begin() + to + 1, buffers_.begin() + from);
    } else {
        std::copy_backward(buffers_.begin() + to, buffers_.begin() + from,
                           buffers_.begin() + from + 1);
    }
    buffers_[static_cast<std::size_t>(to)] = moved;
}

void TDataSet::SetCurrentRecord(std::int32_t index) {
    // currentRecord_ remembers the row the cursor stands on, so repeated calls cost no
    // positioning. Whoever moves the cursor by other means must reset it through CursorPosChanged.
    if (currentRecord_ == index) return;
    TRecordBuffer buffer = buffers_[static_cast<std::size_t>(index)];
    // A row flagged bfBOF or bfEOF, as Insert into an empty dataset and Append make them, has no
    // record to go to; the cursor goes to that end instead.
    switch (GetBookmarkFlag(buffer)) {
        case bfCurrent:
        case bfInserted:
            InternalSetToRecord(buffer);
            break;
        case bfBOF:
            InternalFirst();
            break;
        case bfEOF:
            InternalLast();
            break;
    }
    currentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
    if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

bool TDataSet::GetNextRecord() {
    // Reading on has to start from the last row of the window, wherever the cursor was left.
    if (recordCount_ > 0) SetCurrentRecord(recordCount_ - 1);
    const bool ok = GetRecord(buffers_[static_cast<std::size_t>(recordCount_)], gmNext, true) ==
                    TGetResult::grOK;
    if (!ok) {
        // The failed read may have moved the cursor, so its row no longer counts as known.
        CursorPosChanged();
        return false;
    }
    if (recordCount_ == 0) {
        ActivateBuffers();
    } else if (recordCount_ < bufferCount_) {
        ++recordCount_;
    } else {
        // With a full window the oldest row becomes the spare and the others move up, so the
        // active index drops by one to stay on its record. If the active row was the one pushed
        // out, the index becomes -1 and the caller must set it, as MoveBy does.
        MoveBuffer(0, recordCount_);
        --activeRecord_;
    }
    currentRecord_ = recordCount_ - 1;
    return true;
}

bool TDataSet::GetPriorRecord() {
    if (recordCount_ > 0) SetCurrentRecord(0);
    const bool ok = GetRecord(buffers_[static_cast<std::size_t>(recordCount_)], gmPrior, true) ==
                    TGetResult::grOK;
    if (!ok) {
        CursorPosChanged();
        return false;
    }
    if (recordCount_ == 0) {
        ActivateBuffers();
    } else {
        // The spare, holding the record just read, becomes row 0. In a full window the last row
        // thereby turns into the new spare. The active index grows by one to stay on its record
        // and can reach bufferCount_, which MoveBy corrects to 0.
        MoveBuffer(recordCount_, 0);
        if (recordCount_ < bufferCount_) ++recordCount_;
        ++activeRecord_;
    }
    currentRecord_ = 0;
    return true;
}

std::int32_t TDataSet::GetNextRecords() {
    std::int32_t count = 0;
    while (recordCount_ < bufferCount_ && GetNextRecord()) ++count;
    return count;
}

std::int32_t TDataSet::GetPriorRecords() {
    std::int32_t count = 0;
    while (recordCount_ < bufferCount_ && GetPriorRecord()) ++count;
    return count;
}

// ---- navigation ----

void TDataSet::First() {
    CheckBrowseMode();
    DoEvent(BeforeScroll);
    ClearBuffers();
    try {
        InternalFirst();
        GetNextRecords();
    } catch (...) {
        bof_ = true;
        DataEvent(deDataSetChange, 0);
        throw;
    }
    // Set again because reading the first record cleared it through ActivateBuffers.
    bof_ = true;
    DataEvent(deDataSetChange, 0);
    DoEvent(AfterScroll);
}

void TDataSet::Last() {
    CheckBrowseMode();
    DoEvent(BeforeScroll);
    ClearBuffers();
    try {
        InternalLast();
        // Each record read is put in front and pushes the active index down, so the last record
        // ends up active on the lowest filled row.
        GetPriorRecords();
    } catch (...) {
        eof_ = true;
        DataEvent(deDataSetChange, 0);
        throw;
    }
    eof_ = true;
    DataEvent(deDataSetChange, 0);
    DoEvent(AfterScroll);
}

std::int32_t TDataSet::MoveBy(std::int32_t distance) {
    CheckBrowseMode();
    std::int32_t moved = 0;
    // Already at the end in that direction: no scroll events, though CheckBrowseMode above may
    // have posted or cancelled an edit.
    if (!((distance > 0 && !eof_) || (distance < 0 && !bof_))) return 0;
    DoEvent(BeforeScroll);
    bof_ = false;
    eof_ = false;
    try {
        while (distance > 0) {
            // Moves inside the window first and reads a record only at its edge. From the first of
            // 3 records, a distance of 5 makes two steps, fails on the third, sets eof_ and
            // returns 2. Backward moves are counted as negative.
            if (activeRecord_ < recordCount_ - 1) {
                ++activeRecord_;
            } else if (GetNextRecord()) {
                activeRecord_ = recordCount_ - 1;
            } else {
                eof_ = true;
                break;
            }
            --distance;
            ++moved;
        }
        while (distance < 0) {
            if (activeRecord_ > 0) {
                --activeRecord_;
            } else if (GetPriorRecord()) {
                activeRecord_ = 0;
            } else {
                bof_ = true;
                break;
            }
            ++distance;
            --moved;
        }
    } catch (...) {
        DataEvent(deDataSetChange, 0);
        throw;
    }
    DataEvent(deDataSetScroll, moved);
    DoEvent(AfterScroll);
    return moved;
}

void TDataSet::Resync(TResyncMode mode) {
    TRecordBuffer spare = buffers_[static_cast<std::size_t>(recordCount_)];
    // An exact resync raises when the current record cannot be read. Otherwise the next and then
    // the previous record stand in for it, and the window becomes empty when none of the three is
    // found.
    if ((mode & rmExact) != 0) {
        CursorPosChanged();
        if (GetRecord(spare, gmCurrent, true) != TGetResult::grOK)
            DatabaseError("Record not found", this);
    } else if (GetRecord(spare, gmCurrent, false) != TGetResult::grOK &&
               GetRecord(spare, gmNext, false) != TGetResult::grOK &&
               GetRecord(spare, gmPrior, false) != TGetResult::grOK) {
        ClearBuffers();
        DataEvent(deDataSetChange, 0);
        return;
    }
    // The number of rows wanted above the record is taken now, since ActivateBuffers sets
    // activeRecord_ to 0. With rmCenter, a window of 7 rows asks for 3.
    std::int32_t count = (mode & rmCenter) != 0 ? (bufferCount_ - 1) / 2 : activeRecord_;
    MoveBuffer(recordCount_, 0);
    ActivateBuffers();
    try {
        while (count > 0 && GetPriorRecord()) --count;
        // Fills the rows below, then uses rows still free for more records above, as happens near
        // the end of the data.
        GetNextRecords();
        GetPriorRecords();
    } catch (...) {
        DataEvent(deDataSetChange, 0);
        throw;
    }
    DataEvent(deDataSetChange, 0);
}

void TDataSet::Refresh() {
    CheckBrowseMode();
    DoEvent(BeforeRefresh);
    // InternalRefresh and the rereading both start from the cursor, so it must stand on the active
    // record.
    UpdateCursorPos();
    InternalRefresh();
    Resync(0);
    DoEvent(AfterRefresh);
}

void TDataSet::CursorMetEnd() {
    CheckBrowseMode();
    DoEvent(BeforeScroll);
    bof_ = false;
    // Marks the end as a failed forward move would, without reading or changing the rows of the
    // window.
    eof_ = true;
    CursorPosChanged();
    DataEvent(deDataSetScroll, 0);
    DoEvent(AfterScroll);
}

// ---- changes ----

void TDataSet::Edit() {
    if (state_ == dsEdit || state_ == dsInsert) return;
    if (recordCount_ == 0) {
        // With no record to edit, editing becomes inserting.
        Insert();
        return;
    }
    CheckBrowseMode();
    if (!GetCanModify()) DatabaseError("Cannot modify a read-only dataset", this);
    DoEvent(BeforeEdit);
    UpdateCursorPos();
    // Comes before SetState, so a failure here leaves the dataset browsing.
    InternalEdit();
    GetCalcFields(ActiveBuffer());
    SetState(dsEdit);
    DataEvent(deRecordChange, 0);
    DoEvent(AfterEdit);
}

void TDataSet::BeginInsertAppend() {
    CheckBrowseMode();
    if (!GetCanModify()) DatabaseError("Cannot modify a read-only dataset", this);
    DoEvent(BeforeInsert);
    DoEvent(BeforeScroll);
}

void TDataSet::EndInsertAppend() {
    // The state changes first so that OnNewRecord handlers can fill in fields of the new record.
    SetState(dsInsert);
    try {
        DoOnNewRecord();
    } catch (...) {
        UpdateCursorPos();
        SetState(dsBrowse);
        Resync(0);
        throw;
    }
    // Values set by OnNewRecord do not count as changes: a new record left untouched is cancelled
    // by CheckBrowseMode and not posted.
    modified_ = false;
    DataEvent(deDataSetChange, 0);
    DoEvent(AfterInsert);
    DoEvent(AfterScroll);
}

void TDataSet::Insert() {
    BeginInsertAppend();
    // At least one byte, so data() points to real storage even when BookmarkSize is 0.
    std::vector<std::uint8_t> current(static_cast<std::size_t>(std::max(BookmarkSize, 1)));
    const bool hadRecord = recordCount_ > 0;
    if (hadRecord) GetBookmarkData(ActiveBuffer(), current.data());
    // The spare slides in at the active row and pushes that row and those below it down by one; in
    // a full window the last row becomes the spare.
    MoveBuffer(recordCount_, activeRecord_);
    TRecordBuffer buffer = ActiveBuffer();
    InitRecord(buffer);
    if (!hadRecord) {
        SetBookmarkFlag(buffer, bfBOF);
    } else {
        // The new row carries the bookmark of the record it stands before. Its flag is bfInserted,
        // so positioning on it leads back to that record, which is how Cancel finds its place
        // again.
        SetBookmarkData(buffer, current.data());
    }
    if (recordCount_ < bufferCount_) ++recordCount_;
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::Append() {
    BeginInsertAppend();
    ClearBuffers();
    TRecordBuffer buffer = buffers_[0];
    InitRecord(buffer);
    // Must follow InitRecord, which sets bfInserted. With bfEOF, GetPriorRecords starts from the
    // end of the data and fills the rows above the new one.
    SetBookmarkFlag(buffer, bfEOF);
    recordCount_ = 1;
    bof_ = false;
    GetPriorRecords();
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::Post() {
    UpdateRecord();
    if (state_ != dsEdit && state_ != dsInsert) return;
    DataEvent(deCheckBrowseMode, 0);
    DoEvent(BeforePost);
    // An error here leaves the dataset in its editing state with the changes still in the buffer,
    // so the user can correct them and post again.
    InternalPost();
    SetState(dsBrowse);
    if (RereadAfterPost) Resync(0);
    DoEvent(AfterPost);
}

void TDataSet::Cancel() {
    if (state_ != dsEdit && state_ != dsInsert) return;
    DataEvent(deCheckBrowseMode, 0);
    DoEvent(BeforeCancel);
    UpdateCursorPos();
    InternalCancel();
    SetState(dsBrowse);
    Resync(0);
    DoEvent(AfterCancel);
}

void TDataSet::Delete() {
    CheckActive();
    if (state_ == dsInsert || state_ == dsSetKey) {
        // A record still being inserted is not stored yet, so deleting it means cancelling it.
        Cancel();
        return;
    }
    if (recordCount_ == 0) DatabaseError("Cannot perform this operation on an empty dataset", this);
    DataEvent(deCheckBrowseMode, 0);
    DoEvent(BeforeDelete);
    DoEvent(BeforeScroll);
    UpdateCursorPos();
    InternalDelete();
    SetState(dsBrowse);
    // The fallbacks of Resync choose the new active record: if the current one cannot be read, the
    // next, and failing that the previous.
    Resync(0);
    DoEvent(AfterDelete);
    DoEvent(AfterScroll);
}

void TDataSet::InsertRecord(const std::vector<TVariantValue>& values, bool append) {
    BeginInsertAppend();
    if (!append) UpdateCursorPos();
    DisableControls();
    // The new record is built in the spare buffer moved to the active place, and moved back
    // whatever happens; the window is then read again around the added record.
    MoveBuffer(recordCount_, activeRecord_);
    try {
        InitRecord(ActiveBuffer());
        state_ = dsInsert;
        DoOnNewRecord();
        DoEvent(AfterInsert);
        for (std::size_t i = 0; i < values.size() && i < fields_.size(); ++i) {
            // Values go to fields by position. A varEmpty value leaves its field as InitRecord and
            // OnNewRecord set it, and values beyond the last field are ignored.
            if (values[i].VType != varEmpty) fields_[i]->SetAsVariant(values[i]);
        }
        DoEvent(BeforePost);
        InternalAddRecord(ActiveBuffer(), append);
    } catch (...) {
        // State and flag are set directly, as when entering dsInsert, so linked sources get no
        // state events for the whole insertion.
        state_ = dsBrowse;
        modified_ = false;
        MoveBuffer(activeRecord_, recordCount_);
        EnableControls();
        throw;
    }
    state_ = dsBrowse;
    modified_ = false;
    MoveBuffer(activeRecord_, recordCount_);
    Resync(0);
    EnableControls();
    DoEvent(AfterPost);
}

void TDataSet::UpdateRecord() {
    if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey) return;
    DataEvent(deUpdateRecord, 0);
}

void TDataSet::InternalPost() {
    for (TField* field : fields_) {
        // The first required data field that is null raises an error; read-only and calculated
        // fields are not checked.
        if (field->Required && !field->ReadOnly && field->FieldKind() == fkData &&
            field->IsNull()) {
            DatabaseError("Field '" + field->DisplayName() + "' must have a value", this);
        }
    }
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
    InternalInitRecord(buffer);
    ClearCalcFields(buffer);
    // Insert and Append change the flag or bookmark after this call, so it must come before them.
    SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::DoOnNewRecord() {
    DoEvent(OnNewRecord);
}

void TDataSet::InternalHandleException() {
    // Rethrows the exception being handled, so it may be called only while one is being handled.
    throw;
}

// ---- bookmarks ----

TBookmark TDataSet::GetBookmark() {
    TRecordBuffer buffer = ActiveBuffer();
    // A record being inserted has another flag and therefore yields an empty bookmark, which
    // GotoBookmark ignores.
    if (recordCount_ == 0 || buffer == nullptr || GetBookmarkFlag(buffer) != bfCurrent) return {};
    TBookmark bookmark(static_cast<std::size_t>(BookmarkSize));
    GetBookmarkData(buffer, bookmark.data());
    return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
    if (bookmark.empty()) return;
    CheckBrowseMode();
    DoEvent(BeforeScroll);
    InternalGotoBookmark(bookmark.data());
    // Exact, so a bookmark whose record cannot be read raises an error and does not land on a
    // neighbour.
    Resync(rmExact | rmCenter);
    DoEvent(AfterScroll);
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) {
    (void)bookmark;
    return false;
}

std::int32_t TDataSet::CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) {
    (void)bookmark1;
    (void)bookmark2;
    return 0;
}

bool TDataSet::GetCurrentRecord(TRecordBuffer buffer) {
    (void)buffer;
    return false;
}

// ---- fields ----

TField* TDataSet::FindField(const std::string& name) const {
    for (TField* field : fields_) {
        if (SameText(field->FieldName, name)) return field;
    }
    return nullptr;
}

TField& TDataSet::FieldByName(const std::string& name) const {
    TField* field = FindField(name);
    if (field == nullptr) DatabaseError("Field '" + name + "' not found", this);
    return *field;
}

void TDataSet::AddField(TField* field) {
    // Adding a field a second time changes nothing.
    if (std::find(fields_.begin(), fields_.end(), field) == fields_.end()) fields_.push_back(field);
}

void TDataSet::RemoveField(TField* field) {
    fields_.erase(std::remove(fields_.begin(), fields_.end(), field), fields_.end());
}

void TDataSet::UpdateFieldDefs() {
    if (fieldDefs_.Updated) return;
    if (!GetActive() && !IsCursorOpen()) {
        // A closed dataset opens its cursor for the definitions only.
        OpenCursor(true);
        CloseCursor();
    } else {
        InternalInitFieldDefs();
    }
    // Set last, so a failed attempt is repeated on the next call.
    fieldDefs_.Updated = true;
}

void TDataSet::CreateFields() {
    defaultFields_ = true;
    if (TFieldDefs::ReservedAllowed) {
        fields_.reserve(fields_.size() + static_cast<std::size_t>(fieldDefs_.Count()));
    }
    // Each field also joins the dataset's owned components.
    if (OwnedFieldsReservedAllowed) ReserveComponents(static_cast<std::size_t>(fieldDefs_.Count()));
    for (std::int32_t i = 0; i < fieldDefs_.Count(); ++i) {
        const TFieldDef& def = fieldDefs_[i];
        auto* field = new TField(this, def.DataType, def.Size, fkData);
        field->FieldName = def.Name;
        field->Required = def.Required;
        field->ReadOnly = def.ReadOnly;
        // Joins the dataset only after its name and flags are set.
        field->SetDataSet(this);
    }
}

void TDataSet::DestroyFields() {
    if (!defaultFields_) return;
    defaultFields_ = false;
    std::vector<TField*> owned;
    if (TFieldDefs::ReservedAllowed) owned.reserve(fields_.size());
    for (TField* field : fields_) {
        // Collected first, because deleting a field may take it out of fields_ while that list is
        // being walked. Fields with another owner are left alone.
        if (field->GetOwner() == this) owned.push_back(field);
    }
    for (TField* field : owned) delete field;
}

void TDataSet::BindFields(bool binding) {
    calcFieldsSize_ = 0;
    for (std::size_t position = 0; position < fields_.size(); ++position) {
        TField* field = fields_[position];
        if (!binding) {
            field->FieldNo = 0;
            continue;
        }
        if (field->FieldKind() == fkData) {
            const std::int32_t index = FirstDefinitionNamed(fieldDefs_, field->FieldName,
                                                            static_cast<std::int32_t>(position));
            if (index < 0) DatabaseError("Field '" + field->DisplayName() + "' not found", this);
            field->FieldNo = fieldDefs_[index].FieldNo;
        } else {
            field->FieldNo = 0;
            // Calculated and lookup fields are laid out one after another, each taking one byte
            // more than its data: sizes 4 and 8 give offsets 0 and 5 and a total of 14.
            field->Offset = calcFieldsSize_;
            calcFieldsSize_ += field->DataSize() + 1;
        }
    }
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
    if (calcFieldsSize_ == 0 && !OnCalcFields) return;
    // The temporary state also mutes change events while values are computed, and it is undone on
    // both the normal and the error path.
    const TDataSetState old = SetTempState(dsCalcFields);
    calcBuffer_ = buffer;
    try {
        ClearCalcFields(buffer);
        CalculateFields(buffer);
    } catch (...) {
        RestoreState(old);
        throw;
    }
    RestoreState(old);
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
    (void)buffer;
    for (TField* field : fields_) {
        if (!field->Lookup() || field->LookupDataSet == nullptr) continue;
        std::vector<TVariantValue> keys;
        for (const std::string& name : SplitNames(field->KeyFields)) {
            keys.push_back(FieldByName(name).GetAsVariant());
        }
        std::vector<TVariantValue> found =
            field->LookupDataSet->Lookup(field->LookupKeyFields, keys, field->LookupResultField);
        // When the lookup finds nothing, the field keeps the cleared state from ClearCalcFields.
        // Lookups run before OnCalcFields, so a handler can use their results.
        if (!found.empty()) field->SetAsVariant(found.front());
    }
    if (AutoCalcFields || state_ != dsInternalCalc) DoEvent(OnCalcFields);
}

bool TDataSet::GetFieldData(TField* field, void* buffer) {
    (void)field;
    (void)buffer;
    return false;
}

void TDataSet::SetFieldData(TField* field, const void* buffer) {
    (void)field;
    (void)buffer;
    // The base class has no storage for field values; a descendant that allows writing must
    // override this.
    DatabaseError("Field value cannot be written", this);
}

void TDataSet::DataConvert(TField* field, const void* source, void* dest, bool toNative) {
    (void)toNative;
    // Copies the bytes unchanged in both directions, so source and destination must each have room
    // for DataSize bytes.
    std::memcpy(dest, source, static_cast<std::size_t>(field->DataSize()));
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
    (void)field;
    (void)mode;
    DatabaseError("BLOB streams are not supported", this);
}

// ---- filters and searches ----

bool TDataSet::Locate(const std::string& keyFields, const std::vector<TVariantValue>& keyValues,
                      TLocateOptions options) {
    (void)keyFields;
    (void)keyValues;
    (void)options;
    return false;
}

std::vector<TVariantValue> TDataSet::Lookup(const std::string& keyFields,
                                            const std::vector<TVariantValue>& keyValues,
                                            const std::string& resultFields) {
    (void)keyFields;
    (void)keyValues;
    (void)resultFields;
    return {};
}

bool TDataSet::FindRecord(bool restart, bool goForward) {
    (void)restart;
    (void)goForward;
    return false;
}

// ---- data links ----

void TDataSet::EnableControls() {
    // Calls nest: only the one that brings the count to 0 sends the change event, and a surplus
    // call does nothing.
    if (disableCount_ > 0 && --disableCount_ == 0) DataEvent(deDataSetChange, 0);
}

void TDataSet::DataEvent(TDataEvent event, std::intptr_t info) {
    if (event == deFieldChange) {
        auto* field = reinterpret_cast<TField*>(info);
        // Key values typed in dsSetKey are not changes to a record, so they leave modified_ alone.
        if (field != nullptr && field->FieldKind() == fkData && state_ != dsSetKey)
            modified_ = true;
        const bool editing = state_ == dsEdit || state_ == dsInsert;
        if (field != nullptr && field->FieldKind() == fkData && editing && AutoCalcFields &&
            calcFieldsSize_ > 0) {
            // Only data fields start a recalculation, so writing the calculated fields does not
            // start another round.
            GetCalcFields(ActiveBuffer());
        }
    }
    // While controls are disabled, state changes and the two requests to flush pending edits still
    // get through, since posting depends on them.
    if (disableCount_ > 0 && event != deUpdateState && event != deCheckBrowseMode &&
        event != deUpdateRecord) {
        return;
    }
    // Walks a copy, because a handler may attach or detach sources meanwhile.
    for (TDataSource* source : std::vector<TDataSource*>(dataSources_))
        source->DataEvent(event, info);
}

bool TDataSet::IsLinkedTo(TDataSource* dataSource) const {
    // Follows the chain from a source to its dataset and on to that dataset's own source, until it
    // meets this dataset or the chain ends.
    for (TDataSource* source = dataSource; source != nullptr;) {
        TDataSet* dataSet = source->DataSet();
        if (dataSet == nullptr) return false;
        if (dataSet == this) return true;
        source = dataSet->GetDataSource();
    }
    return false;
}

}  // namespace orlo::engine
