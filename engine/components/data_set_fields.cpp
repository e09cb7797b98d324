// The dataset component's searches (Locate, Lookup, the find operations), its BLOB streams
// and the field helpers of the SQL processor. Search keys reach the cursor as values, never
// spliced into a filter text; a failed search leaves the dataset's record where it was.
#include <cstring>

#include "engine/components/blob_stream.h"
#include "engine/components/current_record_guard.h"
#include "engine/components/data_set.h"
#include "engine/components/framework/field.h"
#include "engine/components/framework/names.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/values/variant.h"
#include "engine/storage/session/local_blob_stream.h"

namespace orlo::engine {

namespace {

// Raised when a reading stream cannot open on a value that is not null, and handed to the checked
// read of a BLOB's bytes in GetFieldValue.
constexpr std::int32_t kBlobReadError = 10112;
constexpr std::int32_t kBlobWriteError = 10113;

// Restores a dataset state on every path.
class TempState {
  public:
    // The caller switches the state first and passes what SetTempState returned, so the destructor
    // puts back exactly that state. Copying is deleted because a copy would restore the state a
    // second time.
    TempState(TDataSetState old, std::function<void(TDataSetState)> restore)
        : old_(old), restore_(std::move(restore)) {}
    ~TempState() { restore_(old_); }
    TempState(const TempState&) = delete;
    TempState& operator=(const TempState&) = delete;

  private:
    TDataSetState old_;
    std::function<void(TDataSetState)> restore_;
};

}  // namespace

// ---- searches ----

bool TZEMDataSet::SearchRecord(const std::string& keyFields,
                               const std::vector<TVariantValue>& keyValues,
                               TLocateOptions options) {
    // Shared by Locate and Lookup. On success the cursor stands on the match and its record is in
    // TempBuffer, but the dataset's window has not moved. Locate follows up with a Resync, while
    // Lookup reads the buffer and leaves the window alone.
    if (cursor_ == nullptr) {
        throw EZEMException(10271, "Cannot perform LOCATE on a closed dataset");
    }
    CheckBrowseMode();
    // The search moves the cursor away from the active record, so the framework must not go on
    // assuming that the two agree.
    CursorPosChanged();
    TZEMLocalCursor& cursor = *cursor_;
    // The cursor takes raw pointers, so values owns the converted keys and keeps them alive until
    // the search returns. Both lists follow the order of keyValues, which must match the order of
    // the names in keyFields.
    std::vector<std::unique_ptr<TZEMVariant>> values;
    std::vector<TZEMVariant*> pointers;
    for (const TVariantValue& key : keyValues) {
        values.push_back(std::make_unique<TZEMVariant>());
        values.back()->SetAsVariant(key);
        pointers.push_back(values.back().get());
    }
    // In dsFilter, GetActiveRecBuf answers filterBuffer_, so field reads made during the search
    // see the candidate record and not the active one. The guard restores the state after the
    // search result has been computed, or when the search raises.
    TempState state(SetTempState(dsFilter), [this](TDataSetState old) { RestoreState(old); });
    filterBuffer_ = TempBuffer();
    cursor.CurrentRecord = TempBuffer();
    return cursor.Locate(keyFields, pointers, (options & loCaseInsensitive) != 0,
                         (options & loPartialKey) != 0);
}

bool TZEMDataSet::Locate(const std::string& keyFields, const std::vector<TVariantValue>& keyValues,
                         TLocateOptions options) {
    // BeforeScroll fires before the outcome is known, so a search without a match fires it too,
    // whereas AfterScroll follows a match only.
    if (BeforeScroll) BeforeScroll(*this);
    const bool found = SearchRecord(keyFields, keyValues, options);
    if (found) {
        Resync(rmExact | rmCenter);
        if (AfterScroll) AfterScroll(*this);
    }
    return found;
}

std::vector<TVariantValue> TZEMDataSet::Lookup(const std::string& keyFields,
                                               const std::vector<TVariantValue>& keyValues,
                                               const std::string& resultFields) {
    std::vector<TVariantValue> result;
    // Options of 0 mean a case-sensitive comparison of whole keys. Without a match the result is
    // an empty vector, not a vector of nulls.
    if (!SearchRecord(keyFields, keyValues, 0)) return result;
    TRecordBuffer buffer = TempBuffer();
    // The search filled in the record data alone. The calculated area is emptied and computed here
    // so that resultFields may also name calculated fields.
    ClearCalcFields(buffer);
    GetCalcFields(buffer);
    // In dsCalcFields the fields read from CalcBuffer. Pointing that at the located record lets
    // FieldByName deliver its values while the active record stays as it is. This comes after
    // GetCalcFields, so the located record is complete before it is read.
    TempState state(SetTempState(dsCalcFields), [this](TDataSetState old) { RestoreState(old); });
    const TRecordBuffer previous = CalcBuffer();
    SetCalcBuffer(buffer);
    try {
        for (const std::string& name : SplitNames(resultFields)) {
            result.push_back(FieldByName(name).GetAsVariant());
        }
    } catch (...) {
        // An unknown field name or a failed conversion must not leave CalcBuffer pointing at the
        // temporary buffer. The state itself is restored by the guard.
        SetCalcBuffer(previous);
        throw;
    }
    SetCalcBuffer(previous);
    return result;
}

// The two flags give four searches: restart with goForward finds the first match, restart alone
// the last, goForward alone the next one, and neither the prior one.
bool TZEMDataSet::FindRecord(bool restart, bool goForward) {
    CheckBrowseMode();
    if (BeforeScroll) BeforeScroll(*this);
    TZEMLocalCursor& cursor = Checked(10268);
    // The cursor is first brought to the active record, so a search without restart steps from the
    // row the user sees. CursorPosChanged then marks that agreement as ended, since the search is
    // about to move the cursor.
    UpdateCursorPos();
    CursorPosChanged();
    bool found = false;
    {
        // An unfiltered dataset searches with its filter for this search alone.
        const bool applyForSearch = !Filtered();
        // Takes the filter off the cursor again, also when a read raises. It runs at the end of
        // the inner block, so the Resync below fills the window without the temporary filter.
        struct FilterGuard {
            TZEMDataSet& dataSet;
            bool active;
            ~FilterGuard() {
                if (!active) return;
                dataSet.cursor_->ClearFilter();
                dataSet.cursor_->FilterRecordEvent = nullptr;
                dataSet.cursor_->ResetRecordBitmap();
            }
        } guard{*this, false};
        if (applyForSearch) {
            ApplyFilter();
            guard.active = true;
        }
        // Candidates are read into a buffer of their own, so the active record is not overwritten
        // by a search that fails. The guard is declared after scratch and so is destroyed before
        // it: CurrentRecord no longer points at the vector when its memory goes.
        std::vector<std::uint8_t> scratch(static_cast<std::size_t>(cursor.RecordBufferSize));
        CurrentRecordGuard current{cursor};
        cursor.CurrentRecord = scratch.data();
        if (goForward) {
            if (restart) cursor.First();
            found = cursor.GetRecord(grmNext) == grOK;
        } else {
            if (restart) cursor.Last();
            found = cursor.GetRecord(grmPrior) == grOK;
        }
    }
    if (found) {
        Resync(rmExact | rmCenter);
        if (AfterScroll) AfterScroll(*this);
    }
    return found;
}

// ---- BLOBs ----

TZEMLocalBLOBStream* TZEMDataSet::OpenBlobStream(TField* field, TBlobStreamMode mode) {
    TZEMLocalCursor& cursor = Checked(10108);
    const TDataSetState state = State();
    // Reading is allowed in other states as well, but a stream that may write needs a record being
    // edited or inserted.
    if (mode != bmRead && state != dsEdit && state != dsInsert) {
        throw EZEMException(10111, "Dataset not in edit or insert mode");
    }
    const std::uint8_t openMode =
        mode == bmRead ? bomRead : (mode == bmWrite ? bomWrite : bomReadWrite);
    // FieldNo counts from 1 and the cursor's columns from 0, so the field with FieldNo 3 is column
    // 2.
    const std::int32_t column = field->FieldNo - 1;
    TRecordBuffer record = GetActiveRecBuf();
    // There is no record buffer, for instance when browsing an empty dataset. The cursor is asked
    // with the flag that otherwise marks an insert, and with no current record.
    if (record == nullptr) {
        CurrentRecordGuard current{cursor};
        cursor.CurrentRecord = nullptr;
        return cursor.OpenBlob(true, false, column, openMode, false);
    }
    return WithSavedPosition(record, [&](TZEMLocalCursor& c) {
        // The record id sits directly behind the record data: with a RecordSize of 100 it is bytes
        // 100 to 105. Copying it tells the cursor which stored record the BLOB belongs to, as the
        // cursor may stand on another one. WithSavedPosition puts the old position back
        // afterwards.
        std::memcpy(c.CurrentRecordID.data(), record + c.RecordSize, kRecordIDSize);
        return c.OpenBlob(state == dsInsert, state == dsEdit, column, openMode, state == dsBrowse);
    });
}

void TZEMDataSet::CloseBlob(TField* field) {
    TZEMLocalCursor& cursor = Checked(10108);
    CurrentRecordGuard current{cursor};
    cursor.CurrentRecord = GetActiveRecBuf();
    cursor.CloseBlob(field->FieldNo - 1);
}

std::unique_ptr<TStream> TZEMDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
    if (mode != bmRead && ReadOnly) throw EZEMException(10107, "Dataset is in read only mode");
    auto stream = std::make_unique<TZEMBLOBStream>(field, mode, this);
    // From here on the cursor gave no engine stream. A writer raises, a reader of a non-null value
    // raises, and a reader of a null value gets the stream back as it is.
    if (stream->HasEngineStream()) return stream;
    // A writer must not lose its value, nor a reader take a stored value for an empty one.
    if (mode != bmRead) stream->RequireEngineStream(kBlobWriteError);
    if (GetFieldData(field, nullptr)) stream->RequireEngineStream(kBlobReadError);
    // Refreshing posts pending edits, so only a browsing dataset refreshes (once).
    if (!refreshingForBlob_ && State() == dsBrowse) {
        // Refresh can run code that asks for BLOB streams again. The flag keeps such a nested call
        // from starting another refresh, and Reset clears it even when Refresh raises.
        refreshingForBlob_ = true;
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{refreshingForBlob_};
        Refresh();
    }
    return stream;
}

// ---- the SQL processor's helpers ----

TField* TZEMDataSet::FieldOfColumn(std::int32_t fieldNo, bool byPhysicalNo) const {
    // The result is sought by FieldNo, which is the visible position plus 1. If physical column 4
    // is shown at visible position 1, the field sought has FieldNo 2. A physical column that is
    // not shown leaves visible at -1 and so asks for FieldNo 0.
    std::int32_t visible = fieldNo;
    if (byPhysicalNo) {
        visible = -1;
        const TZEMFieldDefs& defs = *cursor_->VisibleFieldDefs;
        for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
            if (defs.GetFieldDef(i)->PhysicalFieldNo == fieldNo) visible = i;
        }
    }
    for (std::int32_t i = 0; i < FieldCount(); ++i) {
        // Calculated and lookup fields are passed over, because they have no column in the cursor.
        if (Fields(i).FieldNo == visible + 1 && Fields(i).FieldKind() == fkData) return &Fields(i);
    }
    return nullptr;
}

TField* TZEMDataSet::BlobFieldOfColumn(const TZEMLocalCursor& cursor, std::int32_t fieldNo,
                                       bool byPhysicalNo) const {
    const TZEMFieldDefs* defs =
        byPhysicalNo ? cursor.FieldDefs.get() : cursor.VisibleFieldDefs.get();
    // A number the cursor refuses is refused as before.
    const bool known = PlainColumnsUnsearchedAllowed && defs != nullptr && fieldNo >= 0 &&
                       fieldNo < defs->GetCount();
    // Nil here means "let the cursor handle it", not that the column has no field. Both callers
    // treat nil and a non-BLOB field alike.
    if (known && !IsBlobBaseType(defs->GetFieldDef(fieldNo)->BaseType)) return nullptr;
    return FieldOfColumn(fieldNo, byPhysicalNo);
}

void TZEMDataSet::GetFieldValue(TZEMVariant& value, std::int32_t fieldNo, bool byPhysicalNo) {
    TZEMLocalCursor& cursor = Checked(10315);
    cursor.CurrentRecord = GetActiveRecBuf();
    TField* field = BlobFieldOfColumn(cursor, fieldNo, byPhysicalNo);
    if (field == nullptr || !field->IsBlob()) {
        cursor.GetFieldValue(value, fieldNo, byPhysicalNo);
        return;
    }
    // fieldNo may be a physical number, so the type is looked up through the field's own visible
    // position.
    const std::uint8_t baseType =
        cursor.VisibleFieldDefs->GetFieldDef(field->FieldNo - 1)->BaseType;
    std::unique_ptr<TStream> stream = CreateBlobStream(field, bmRead);
    const std::int64_t size = stream->GetSize();
    // A BLOB of no bytes is reported as null, though the value still takes the column's type. An
    // empty BLOB and a null one therefore read the same.
    if (size == 0) {
        value.Clear(baseType);
        value.SetNull();
        return;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ReadBufferChecked(bytes.data(), static_cast<std::int32_t>(size), *stream, kBlobReadError);
    value.SetData(bytes.data(), static_cast<std::int32_t>(size), baseType, true);
}

void TZEMDataSet::SetFieldValue(const TZEMVariant& value, std::int32_t fieldNo, bool byPhysicalNo) {
    TZEMLocalCursor& cursor = Checked(10316);
    cursor.CurrentRecord = GetActiveRecBuf();
    TField* field = BlobFieldOfColumn(cursor, fieldNo, byPhysicalNo);
    // Null goes to the cursor even for a BLOB column: opening a stream and writing nothing would
    // not express it.
    if (field == nullptr || !field->IsBlob() || value.IsNull()) {
        cursor.SetFieldValue(value, fieldNo, byPhysicalNo);
        return;
    }
    // Text values go without their terminator; BLOB values are their bytes.
    std::string bytes;
    if (value.IsBlob()) {
        bytes.assign(static_cast<const char*>(value.Data()),
                     static_cast<std::size_t>(value.DataSize()));
    } else if (value.IsWideString()) {
        const std::u16string text = value.GetAsWideString();
        // The byte count is twice the number of UTF-16 units, so a text of 3 units is written as 6
        // bytes.
        bytes.assign(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    } else {
        bytes = value.GetAsString();
    }
    std::unique_ptr<TStream> stream = CreateBlobStream(field, bmWrite);
    WriteBufferChecked(bytes.data(), static_cast<std::int32_t>(bytes.size()), *stream,
                       kBlobWriteError);
}

void TZEMDataSet::CopyFieldTo(std::int32_t fieldNo, bool byPhysicalNo, TZEMDataSet* dest,
                              std::int32_t destFieldNo) {
    // Checked first so that a source without a cursor is reported ahead of a nil or closed
    // destination.
    Checked(10500);
    if (dest == nullptr) throw EZEMException(10503, "Nil pointer occured");
    TZEMLocalCursor& destCursor = dest->Checked(10504);
    destCursor.CurrentRecord = dest->GetActiveRecBuf();
    CopyFieldToCursor(fieldNo, byPhysicalNo, destCursor, destFieldNo);
}

void TZEMDataSet::CopyFieldToCursor(std::int32_t fieldNo, bool byPhysicalNo, TZEMLocalCursor& dest,
                                    std::int32_t destFieldNo) {
    // The caller must already have set dest.CurrentRecord, as CopyFieldTo does. Unlike
    // GetFieldValue, this opens no stream here: the source cursor copies straight into the
    // destination cursor, whatever the column's type.
    TZEMLocalCursor& cursor = Checked(10500);
    cursor.CurrentRecord = GetActiveRecBuf();
    cursor.CopyFieldValue(fieldNo, byPhysicalNo, destFieldNo, dest);
}

void TZEMDataSet::SetFilterExpression(TZEMCursorExpression* expression,
                                      std::uint8_t comparisonOperator, TZEMCursor* outerCursor) {
    Checked(10300).SetFilterExpression(expression, comparisonOperator, outerCursor);
}

void TZEMDataSet::SetProjection(const std::vector<std::string>& fieldNames,
                                const std::vector<std::string>& newNames) {
    TZEMLocalCursor& cursor = Checked(10320);
    // Done while the dataset is still open, so a projection the cursor refuses raises here and
    // leaves the dataset open as it was.
    cursor.SetProjection(fieldNames, newNames);
    cursor.ProjectionSet = true;
    // The close keeps the cursor: it is lent to the dataset for the moment.
    void* const owner = CursorOwner;
    CursorOwner = this;
    Close();
    // Closing lets go of the cursor without freeing it, so it is put back for Open to find. The
    // former owner returns with it, so that later closings treat the cursor as they did before.
    cursor_ = &cursor;
    CursorOwner = owner;
    // The cursor's definitions are those it had open: only the shown ones changed.
    reopenDefsFresh_ = true;
    try {
        Open();
    } catch (...) {
        // A failed opening freed the cursor; the dataset opens on a new one, without the
        // projection, and the first error is the one reported.
        reopenDefsFresh_ = false;
        Close();
        try {
            Open();
        } catch (...) {
        }
        // The inner handler has ended by now, so this rethrows the first opening's exception, not
        // the one swallowed from the second attempt.
        throw;
    }
}

bool TZEMDataSet::OpenProjected(const std::vector<std::string>& fieldNames,
                                const std::vector<std::string>& newNames) {
    // These point at the caller's vectors and are valid for this call alone. Both the normal and
    // the failing path reset them, so no later opening can follow them.
    openFieldNames_ = &fieldNames;
    openNewNames_ = &newNames;
    projectedAtOpen_ = false;
    try {
        Open();
    } catch (...) {
        openFieldNames_ = openNewNames_ = nullptr;
        throw;
    }
    openFieldNames_ = openNewNames_ = nullptr;
    return projectedAtOpen_;
}

void TZEMDataSet::ProjectNewHandle() {
    try {
        // Needs cursor_ and both name lists to be set. An engine error is swallowed and leaves
        // projectedAtOpen_ false, which OpenProjected returns; exceptions of other types still end
        // the opening.
        cursor_->SetProjection(*openFieldNames_, *openNewNames_);
    } catch (const EZEMException&) {
        // The cursor is as it was; the error is raised where SetProjection raises it.
        return;
    }
    cursor_->ProjectionSet = true;
    projectedAtOpen_ = true;
}

// ---- values written by statements ----

void AssignValueToField(const TZEMVariant* value, TField& field) {
    // A missing value and an SQL null differ: a nil pointer is an error, while a value that is
    // null clears the field.
    if (value == nullptr) throw EZEMException(30359, "Value is Null");
    if (value->IsNull()) {
        field.Clear();
        return;
    }
    switch (field.DataType()) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
            field.SetAsInteger(value->GetAsInteger());
            return;
        case ftDate:
        case ftTime:
        case ftDateTime:
        case ftTimeStamp:
            field.SetAsDateTime(value->GetAsDateTime());
            return;
        case ftBlob:
        case ftGraphic:
        case ftMemo:
        case ftFmtMemo: {
            TVariantValue bytes;
            bytes.VType = varString;
            // Copying by length keeps zero bytes inside the value, where a copy by C string would
            // stop at the first one.
            bytes.Ansi.assign(static_cast<const char*>(value->Data()),
                              static_cast<std::size_t>(value->DataSize()));
            // The slot of a text value ends with its terminator, which is no byte of the
            // BLOB (MimeToBin gives its bytes so); a memo value carries none either.
            const bool text = value->DataType() == dtChar || value->DataType() == dtString;
            const bool memo = field.DataType() == ftMemo || field.DataType() == ftFmtMemo;
            // At most one trailing zero goes: a text of "abc" and its terminator has 4 bytes and
            // stores 3. Binary data bound for a ftBlob or ftGraphic field keeps a final zero,
            // since there it can be content.
            if ((text || memo) && !bytes.Ansi.empty() && bytes.Ansi.back() == '\0') {
                bytes.Ansi.pop_back();
            }
            field.SetAsVariant(bytes);
            return;
        }
        // Kept apart from the smaller integer types so that the value does not pass through
        // GetAsInteger on its way.
        case ftLargeint:
            field.SetAsLargeInt(value->GetAsLargeInt());
            return;
        default:
            field.SetAsVariant(value->GetAsVariant());
    }
}

}  // namespace orlo::engine
