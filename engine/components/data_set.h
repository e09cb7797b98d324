// TZEMDataSet: the engine's dataset component, a TDataSet whose records live in one local
// cursor. Record buffer layout (R = the cursor's RecordSize, C = CalcFieldsSize):
//   [0, R) record data in the cursor's memory layout (null bitmap first);
//   [R, R+4) bookmark page (int32), [R+4, R+6) bookmark slot (int16); the 6 bytes are the
//   cursor's record id; [R+6] bookmark flag (0 current, 1 BOF, 2 EOF, 3 inserted);
//   [R+7, R+7+C) calculated area: per calculated/lookup field a has-value byte and its value;
//   a wide-string value is a pointer to a cell owned by that buffer (freed with it).
// Key buffers are R + 6 bytes: record data, a modified byte, an exclusive byte, int32 count.
// Rules: (1) the cursor's CurrentRecord is set before every record call, LastResult read
// after it; (2) every override raises "Nil pointer occured" with its own code when no cursor
// is held; (3) the dataset is in its database component's list exactly while a DB flag is set.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/adv_field_defs.h"
#include "engine/components/adv_field_defs_due.h"
#include "engine/components/adv_index_defs.h"
#include "engine/components/framework/data_set.h"
#include "engine/components/framework/index_def.h"
#include "engine/components/session_dataset.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {

class TZEMDatabase;
class TZEMCursorExpression;
class TZEMLocalBLOBStream;
class TZEMVariant;

// Writes an engine value into a dataset field as a statement does: no value raises 30359,
// null clears the field; a memo takes the text's own length (a trailing zero dropped).
void AssignValueToField(const TZEMVariant* value, TField& field);

using TUpdateRecordEvent =
    std::function<void(TDataSet& dataSet, TUpdateKind updateKind, TUpdateAction& action)>;

class TZEMDataSet : public TDataSet, public TZEMSessionDataSet {
  public:
    // Bytes of the bookmark within a buffer and of the framework's bookmark.
    static constexpr std::int32_t kBookmarkSize = 7;
    static constexpr std::int32_t kKeyBufferCount = 6;
    // The key buffers: the search key, the range being edited, the range in force, a copy.
    enum TKeyIndex { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave };

    explicit TZEMDataSet(TComponent* owner = nullptr);
    ~TZEMDataSet() override;

    // ---- properties ----
    // "5.18 " whatever the locale; a written value is kept but never read.
    std::string GetCurrentVersion() const { return "5.18 "; }
    void SetCurrentVersion(const std::string& value) { writtenVersion_ = value; }
    const std::string& GetDatabaseName() const { return databaseName_; }
    void SetDatabaseName(const std::string& value);
    const std::string& GetSessionName() const override { return sessionName_; }
    void SetSessionName(const std::string& value) override;
    bool GetInMemory() const { return inMemory_; }
    void SetInMemory(bool value);
    bool ReadOnly = false;
    TUpdateRecordEvent OnUpdateRecord;

    // ---- new virtual operations ----
    void CloseDataSet() override { Close(); }
    virtual void SetDBFlag(std::int32_t flag, bool value);
    // The cursor the dataset reads; nil here.
    virtual TZEMLocalCursor* CreateHandle() { return nullptr; }
    virtual void DestroyHandle();
    virtual void OpenCursorComplete() {}

    // ---- state the other components read ----
    TZEMLocalCursor* Cursor() const { return cursor_; }
    TZEMDatabase* Database() const { return database_; }
    std::uint16_t DBFlags() const { return dbFlags_; }
    // Set by a query that lends its statement's result cursor (the dataset never frees it).
    void* CursorOwner = nullptr;
    TIndexDefs& IndexDefs() { return indexDefs_; }
    // The columns and indexes with engine detail (a table component keeps its own columns),
    // and the index copies restructuring edits. The columns of a cursor without constraints
    // are converted when first asked for after the opening: only table transfers read them.
    TZEMAdvFieldDefs& AdvFieldDefs();
    // Off: the columns with engine detail are converted as the dataset opens, also where
    // nothing asks for them (tests compare both ways).
    static inline bool AdvFieldDefsWhenAskedAllowed = true;
    TZEMAdvIndexDefs& AdvIndexDefs() { return advIndexDefs_; }
    TZEMAdvIndexDefs& RestructureIndexDefs() { return restructureIndexDefs_; }
    std::int32_t IndexFieldCount() const { return indexFieldCount_; }
    const std::vector<std::int16_t>& IndexFieldNumbers() const { return indexFieldNumbers_; }
    std::int32_t IndexKeySize() const { return indexKeySize_; }
    // A key buffer of the open dataset (nil while closed), made as it is first asked for.
    TRecordBuffer KeyBuffer(std::int32_t index) {
        if (keyBuffersDue_) AllocKeyBuffers();
        return keyBuffers_.at(static_cast<std::size_t>(index));
    }
    // Off: the key buffers are made as the dataset opens, also where nothing asks for them
    // (tests compare both ways).
    static inline bool KeyBuffersWhenAskedAllowed = true;
    // Set by a statement that opens the dataset on the same disk table run after run:
    // closing keeps the default fields and their definitions, and the next opening takes
    // them as they are when its cursor shows the very lists they were made from (a table's
    // shared column and constraint lists are never changed: new definitions are new lists).
    bool FieldsKeptClosed = false;
    // Off: closing frees the default fields as ever (tests compare both ways).
    static inline bool FieldsKeptClosedAllowed = true;
    // Whether the closed dataset holds fields kept for its next opening.
    bool HoldsKeptFields() const { return keptFields_; }

    // The database component for a caller that needs it without a DB flag, and its release.
    TZEMDatabase* OpenDatabase();
    void CloseDatabase(TZEMDatabase* database);

    // Index information of the cursor's current index (fields, their numbers, key size).
    void GetIndexInfo();
    void SwitchToIndex(const std::string& indexName);
    // Cancels the cursor's range; true when one was in force.
    bool ResetCursorRange();
    bool HasIndexFieldCount();
    // The record buffer the current state works on: the active buffer while browsing (none
    // when empty), editing or inserting; the key buffer in dsSetKey; the calculation buffer
    // while calculated fields are computed; the filter buffer in dsFilter; the old record in
    // dsOldValue; none in any other state.
    TRecordBuffer GetActiveRecBuf();

    // ---- framework operations ----
    void SetActive(bool value) override;
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
    // What a cursor read that found no record answers: the end it met, or the error raised
    // where doCheck asks for one.
    static TGetResult FailedRead(std::uint8_t result, bool doCheck);
    bool BookmarkValid(const TBookmark& bookmark) override;
    std::int32_t CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) override;
    bool GetCurrentRecord(TRecordBuffer buffer) override;
    bool GetFieldData(TField* field, void* buffer) override;
    void SetFieldData(TField* field, const void* buffer) override;
    void DataConvert(TField* field, const void* source, void* dest, bool toNative) override;
    void SetFiltered(bool value) override;
    void SetFilterText(const std::string& value) override;
    void SetFilterOptions(TFilterOptions value) override;
    void SetOnFilterRecord(const TFilterRecordEvent& value) override;

    // ---- searches, BLOBs and the SQL processor's helpers (data_set_fields.cpp) ----
    bool Locate(const std::string& keyFields, const std::vector<TVariantValue>& keyValues,
                TLocateOptions options) override;
    // Empty when no record matches.
    std::vector<TVariantValue> Lookup(const std::string& keyFields,
                                      const std::vector<TVariantValue>& keyValues,
                                      const std::string& resultFields) override;
    // A writing stream, or a reading one on a non-null value, that the cursor cannot open
    // raises (10113, 10112) rather than drop or hide the value.
    std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
    void CloseBlob(TField* field) override;
    // The cursor's engine stream of the field in the record of the state, or nil.
    TZEMLocalBLOBStream* OpenBlobStream(TField* field, TBlobStreamMode mode);
    // Field numbers count from 0, table columns with byPhysicalNo, visible ones without.
    // A BLOB field's value goes through a stream; the others through the cursor.
    void GetFieldValue(TZEMVariant& value, std::int32_t fieldNo, bool byPhysicalNo);
    void SetFieldValue(const TZEMVariant& value, std::int32_t fieldNo, bool byPhysicalNo);
    void CopyFieldTo(std::int32_t fieldNo, bool byPhysicalNo, TZEMDataSet* dest,
                     std::int32_t destFieldNo);
    // The same into visible column destFieldNo of the record dest stands on.
    void CopyFieldToCursor(std::int32_t fieldNo, bool byPhysicalNo, TZEMLocalCursor& dest,
                           std::int32_t destFieldNo);
    // Off: every value read or set by column number looks for the column's field to learn
    // whether it is a BLOB, also where the column's type is none (tests compare both ways).
    static inline bool PlainColumnsUnsearchedAllowed = true;
    // Keeps the record before the active one in the window: a reader that looks one row
    // ahead steps back and forward again without reading the cursor.
    void KeepPriorRecord() { SetBufferCount(std::max(BufferCount(), 2)); }
    void SetFilterExpression(TZEMCursorExpression* expression, std::uint8_t comparisonOperator,
                             TZEMCursor* outerCursor);
    // The visible fields become the listed table fields under the new names; the dataset
    // reopens on the same cursor.
    void SetProjection(const std::vector<std::string>& fieldNames,
                       const std::vector<std::string>& newNames);
    // Opens as Open and SetProjection after it leave the dataset, opening once: the new
    // cursor takes the projection before the fields are made. A projection the cursor
    // refuses is left off (false): SetProjection then raises its error as before.
    bool OpenProjected(const std::vector<std::string>& fieldNames,
                       const std::vector<std::string>& newNames);
    // Opens the cursor alone, as an opening makes it, without fields, buffers or a first
    // read: a result filled through its cursor opens as a dataset once, under its projection.
    // Close, or an opening that keeps the cursor, ends that state.
    void OpenHandle();
    bool HandleOnly() const { return handleOnly_; }

  protected:
    void OpenCursor(bool infoQuery) override;
    void CloseCursor() override;
    void InternalOpen() override;
    void InternalClose() override;
    void InternalInitFieldDefs() override;
    // The columns as the framework lists them, read from the cursor's definitions, which
    // are made afresh unless the handle just made them.
    void InitFrameworkFieldDefs();
    bool IsCursorOpen() override { return cursor_ != nullptr; }
    void InternalHandleException() override;
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer& buffer) override;
    void InternalInitRecord(TRecordBuffer buffer) override;
    void InitRecord(TRecordBuffer buffer) override;
    std::int32_t GetRecordSize() override;
    void ClearCalcFields(TRecordBuffer buffer) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
    void GetBookmarkData(TRecordBuffer buffer, void* data) override;
    void SetBookmarkData(TRecordBuffer buffer, const void* data) override;
    void InternalGotoBookmark(const void* bookmark) override;
    void InternalSetToRecord(TRecordBuffer buffer) override;
    void InternalFirst() override;
    void InternalLast() override;
    std::int64_t GetRecordCount() override;
    std::int64_t GetRecNo() override;
    void SetRecNo(std::int64_t value) override;
    void InternalEdit() override;
    void InternalInsert() override;
    void InternalCancel() override;
    void InternalPost() override;
    void InternalDelete() override;
    void InternalAddRecord(TRecordBuffer buffer, bool append) override;
    void InternalRefresh() override;
    bool GetCanModify() override;
    bool GetIsIndexField(TField* field) override;
    bool FindRecord(bool restart, bool goForward) override;

    // Puts the filter text and the record callback on the cursor; clears them.
    void ApplyFilter();
    void ClearFilter();
    // The key buffer that the key-editing state writes into.
    TRecordBuffer CurrentKeyBuffer() { return KeyBuffer(keyIndex_); }
    void SetCurrentKeyBuffer(TKeyIndex index) { keyIndex_ = index; }
    void InitKeyBuffer(TRecordBuffer buffer);

    // The handle just made has read its cursor's definitions from the table: the next
    // definition update of this open takes them as they are instead of reading them again.
    bool handleDefsFresh_ = false;
    // Set for one reopening on the cursor the dataset kept (a new projection): its
    // definitions are fresh too.
    bool reopenDefsFresh_ = false;

  private:
    TZEMLocalCursor& Checked(std::int32_t code) const;
    // The calculated-area slot of a field in a buffer.
    std::uint8_t* CalcSlot(TRecordBuffer buffer, const TField& field) const;
    // Frees the wide-string cells of a buffer's calculated area.
    void FreeCalcCells(TRecordBuffer buffer);
    void FreeOldRecord();
    // Notes for the post of an edit the read the edited record was copied from, where it
    // stands for the post's check (TZEMLocalCursor::NoteOldRecordRead), or forgets any.
    void NoteEditedRead(TZEMLocalCursor& cursor);
    // Sets OpenProjected's projection on the cursor just made, when the cursor takes it.
    void ProjectNewHandle();
    void AllocKeyBuffers();
    void FreeKeyBuffers();
    // The record callback: the cursor asks whether the record in `buffer` is shown.
    bool FilterRecord(std::uint8_t* buffer);
    // Runs action with the cursor's position saved (and its current buffer given), restored
    // on every path.
    template <typename Action>
    auto WithSavedPosition(TRecordBuffer buffer, Action action);

    // The located record in the temporary buffer; the cursor stands on it when found.
    bool SearchRecord(const std::string& keyFields, const std::vector<TVariantValue>& keyValues,
                      TLocateOptions options);
    // The dataset field of a cursor column (see GetFieldValue), nil when it has none.
    TField* FieldOfColumn(std::int32_t fieldNo, bool byPhysicalNo) const;
    // The field of a column that may be a BLOB, nil for a column of another type: a field
    // takes its column's type, so only a BLOB column's field is looked for.
    TField* BlobFieldOfColumn(const TZEMLocalCursor& cursor, std::int32_t fieldNo,
                              bool byPhysicalNo) const;

    bool refreshingForBlob_ = false;
    // The projection OpenProjected gives the cursor that its opening makes, and whether the
    // cursor took it.
    const std::vector<std::string>* openFieldNames_ = nullptr;
    const std::vector<std::string>* openNewNames_ = nullptr;
    bool projectedAtOpen_ = false;
    TZEMLocalCursor* cursor_ = nullptr;
    // The cursor was opened by OpenHandle and the dataset has not opened on it since.
    bool handleOnly_ = false;
    TZEMDatabase* database_ = nullptr;
    std::uint16_t dbFlags_ = 0;
    std::string databaseName_;
    std::string sessionName_;
    std::string writtenVersion_;
    bool inMemory_ = false;
    TRecordBuffer oldRecord_ = nullptr;
    // The stamp of the last read of the current record (grmCurrent) into a record buffer,
    // which the post of an edit of that buffer notes for its check; empty when none.
    TZEMCursor::TStampedRead currentRead_;
    TRecordBuffer filterBuffer_ = nullptr;
    std::array<TRecordBuffer, kKeyBufferCount> keyBuffers_{};
    // The dataset is open and its key buffers are still to be made.
    bool keyBuffersDue_ = false;
    TKeyIndex keyIndex_ = kiLookup;  // the buffer key editing writes into
    std::int32_t indexFieldCount_ = 0;
    std::vector<std::int16_t> indexFieldNumbers_;
    std::int32_t indexKeySize_ = 0;
    TIndexDefs indexDefs_;
    TZEMIndexDefs engineIndexDefs_;
    TZEMAdvFieldDefs advFieldDefs_;
    // What advFieldDefs_ is still to be converted from; nothing once converted, or when the
    // dataset closes or converts as it opens.
    TZEMAdvFieldDefsDue advFieldDefsDue_;
    TZEMAdvIndexDefs advIndexDefs_;
    TZEMAdvIndexDefs restructureIndexDefs_;
    // The lists the fields and FieldDefs were last made from (while FieldsKeptClosed), held
    // weakly: a list made later where a released one lay never owns the same block.
    std::weak_ptr<const TZEMFieldDefs> fieldsMadeFromColumns_;
    std::weak_ptr<const TZEMConstraintDefs> fieldsMadeFromConstraints_;
    bool fieldsMadeFromKnown_ = false;
    // Closed with the default fields kept for the next opening.
    bool keptFields_ = false;
};

template <typename Action>
inline auto TZEMDataSet::WithSavedPosition(TRecordBuffer buffer, Action action) {
    TZEMLocalCursor& cursor = *cursor_;
    const TZEMLocalCursor::Position position = cursor.SavePosition();
    std::uint8_t* previous = cursor.CurrentRecord;
    cursor.CurrentRecord = buffer;
    struct Restore {
        TZEMLocalCursor& cursor;
        const TZEMLocalCursor::Position& position;
        std::uint8_t* previous;
        ~Restore() {
            cursor.RestorePosition(position);
            cursor.CurrentRecord = previous;
        }
    } restore{cursor, position, previous};
    return action(cursor);
}

}  // namespace orlo::engine
