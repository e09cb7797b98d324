// TDataSet: the dataset framework's record-set component. It keeps a window ("ring") of record
// buffers over a cursor that a descendant supplies through the virtual operations below,
// moves that window as the user navigates, and runs the state machine of browsing, editing
// and inserting with its Before/After events. Rules of the window:
// (1) buffers_[0 .. recordCount_) hold consecutive records of the cursor's order, the active
//     one at activeRecord_; buffers_[bufferCount_] is the spare a read lands in first;
// (2) currentRecord_ is the window index whose record the descendant's cursor stands on,
//     -1 when unknown (CursorPosChanged); UpdateCursorPos puts the cursor back before work;
// (3) bufferCount_ is the largest BufferCount of the data links, at least 1;
// (4) bookmarks are opaque bytes (BookmarkSize of them) only the descendant interprets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/framework/component.h"
#include "engine/components/framework/field_def.h"
#include "engine/foundation/streams/stream.h"
#include "engine/foundation/values/variant.h"

namespace orlo::engine {

class TDataLink;
class TDataSource;
class TField;
class TParams;

enum TDataSetState : std::uint8_t {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening,
};

enum TGetMode : std::uint8_t { gmCurrent, gmNext, gmPrior };
// Scoped: the storage engine's navigation answers use the same short names.
enum class TGetResult : std::uint8_t { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : std::uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

enum TDataEvent : std::uint8_t {
    deFieldChange,
    deRecordChange,
    deDataSetChange,
    deDataSetScroll,
    deLayoutChange,
    deUpdateRecord,
    deUpdateState,
    deCheckBrowseMode,
    dePropertyChange,
    deFieldListChange,
    deFocusControl,
    deParentScroll,
    deConnectChange,
    deDisabledStateChange,
};

enum TResyncOption : std::uint8_t { rmExact = 1, rmCenter = 2 };
using TResyncMode = std::uint8_t;

enum TLocateOption : std::uint8_t { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = std::uint8_t;
enum TFilterOption : std::uint8_t { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = std::uint8_t;

enum TBlobStreamMode : std::uint8_t { bmRead, bmWrite, bmReadWrite };
enum TUpdateKind : std::uint8_t { ukModify, ukInsert, ukDelete };
enum TUpdateAction : std::uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };

using TRecordBuffer = std::uint8_t*;
// The bytes of a bookmark; empty is no bookmark.
using TBookmark = std::vector<std::uint8_t>;

using TDataSetNotifyEvent = std::function<void(TDataSet& dataSet)>;
using TFilterRecordEvent = std::function<void(TDataSet& dataSet, bool& accept)>;

class TDataSet : public TComponent {
  public:
    explicit TDataSet(TComponent* owner = nullptr);
    // Descendants close themselves in their own destructors (the virtual operations of
    // closing are theirs); this one only frees what the framework made.
    ~TDataSet() override;
    // Off: the default fields an opening makes join the dataset's owned components without
    // room taken for them first (tests compare both ways).
    static inline bool OwnedFieldsReservedAllowed = true;
    // Off: binding looks for each field's definition among all of them by name, also where
    // the definition at the field's own place bears its name (tests compare both ways).
    static inline bool FieldsBoundInPlaceAllowed = true;

    // ---- opening and state ----
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    bool GetActive() const { return state_ != dsInactive && state_ != dsOpening; }
    virtual void SetActive(bool value);
    TDataSetState State() const { return state_; }
    void CheckActive() const;
    void CheckInactive() const;
    // Posts or cancels nothing: asks the data links to store pending edits and, in edit
    // or insert state, posts the record.
    void CheckBrowseMode();

    // ---- navigation ----
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    // The number of records moved (negative backwards).
    std::int32_t MoveBy(std::int32_t distance);
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    bool IsEmpty() const { return activeRecordValid() == false; }
    std::int64_t RecordCount() { return GetRecordCount(); }
    std::int64_t RecNo() { return GetRecNo(); }
    void SetRecNoValue(std::int64_t value) { SetRecNo(value); }
    void Refresh();
    // Re-reads the window around the cursor's record (rmExact: that record must exist;
    // rmCenter: it lands in the middle of the window).
    virtual void Resync(TResyncMode mode);
    // Puts the descendant's cursor on the active record.
    void UpdateCursorPos();
    // The cursor no longer stands on any buffered record.
    void CursorPosChanged() { currentRecord_ = -1; }
    // Whether the descendant's cursor stands on the active record and that is the window's
    // last: the next move reads the cursor's next record without putting the cursor back.
    bool CursorOnLastBuffered() const {
        return recordCount_ > 0 && activeRecord_ == recordCount_ - 1 &&
               currentRecord_ == activeRecord_;
    }
    // The descendant's cursor, moved on from the window's last record by reads of its own,
    // found the end: the dataset ends as a move whose read finds the end (Next), unread.
    void CursorMetEnd();

    // ---- changes ----
    void Edit();
    void Insert();
    void Append();
    virtual void Post();
    virtual void Cancel();
    void Delete();
    // Appends or inserts one record with the values in field order (unassigned ones stay
    // as the new record has them) and posts it through InternalAddRecord.
    void InsertRecord(const std::vector<TVariantValue>& values, bool append);
    // Asks the data links to write pending control values into the fields.
    void UpdateRecord();
    bool Modified() const { return modified_; }

    // ---- bookmarks ----
    TBookmark GetBookmark();
    void GotoBookmark(const TBookmark& bookmark);
    virtual bool BookmarkValid(const TBookmark& bookmark);
    // -1, 0 or 1 by the records' order.
    virtual std::int32_t CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2);
    std::int32_t BookmarkSize = 0;

    // ---- fields ----
    std::int32_t FieldCount() const { return static_cast<std::int32_t>(fields_.size()); }
    TField& Fields(std::int32_t index) const {
        return *fields_.at(static_cast<std::size_t>(index));
    }
    TField* FindField(const std::string& name) const;
    // Raises EDatabaseError "Field '%s' not found".
    TField& FieldByName(const std::string& name) const;
    TFieldDefs& FieldDefs() { return fieldDefs_; }
    // The dataset's persistent fields; default ones are made from FieldDefs when none.
    void AddField(TField* field);
    void RemoveField(TField* field);
    bool DefaultFields() const { return defaultFields_; }
    // Fills FieldDefs from the descendant unless they are up to date.
    void UpdateFieldDefs();
    virtual void UpdateIndexDefs() {}
    // Bytes of the calculated area of a record buffer (has-value byte and value of each
    // calculated or lookup field at its Offset).
    std::int32_t CalcFieldsSize() const { return calcFieldsSize_; }
    bool AutoCalcFields = true;
    // Whether Post reads the posted record (and its neighbours in the window) back into the
    // buffers. A caller that moves to a record by its bookmark before it works on the
    // buffers again, and whose reads take no lock, clears it: the read back can neither
    // fail nor be seen.
    bool RereadAfterPost = true;
    // Field values between a field and a record buffer, in the framework's native form.
    virtual bool GetFieldData(TField* field, void* buffer);
    virtual void SetFieldData(TField* field, const void* buffer);
    // Native form to/from the descendant's buffer form for types whose forms differ.
    virtual void DataConvert(TField* field, const void* source, void* dest, bool toNative);
    virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
    virtual void CloseBlob(TField* field) { (void)field; }
    // Reads the active record into `buffer`; false when there is none.
    virtual bool GetCurrentRecord(TRecordBuffer buffer);

    // ---- filters and searches ----
    const std::string& Filter() const { return filterText_; }
    bool Filtered() const { return filtered_; }
    TFilterOptions FilterOptions() const { return filterOptions_; }
    const TFilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
    virtual void SetFilterText(const std::string& value) { filterText_ = value; }
    virtual void SetFiltered(bool value) { filtered_ = value; }
    virtual void SetFilterOptions(TFilterOptions value) { filterOptions_ = value; }
    virtual void SetOnFilterRecord(const TFilterRecordEvent& value) { onFilterRecord_ = value; }
    // keyValues holds one value per ";"-separated key field.
    virtual bool Locate(const std::string& keyFields, const std::vector<TVariantValue>& keyValues,
                        TLocateOptions options);
    // The values of resultFields (one value; several as a list) of the matching record,
    // or a null when none matches.
    virtual std::vector<TVariantValue> Lookup(const std::string& keyFields,
                                              const std::vector<TVariantValue>& keyValues,
                                              const std::string& resultFields);
    bool FindFirst() { return FindRecord(true, true); }
    bool FindLast() { return FindRecord(true, false); }
    bool FindNext() { return FindRecord(false, true); }
    bool FindPrior() { return FindRecord(false, false); }

    // ---- data links and controls ----
    void DisableControls() { ++disableCount_; }
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }
    bool HasDataSources() const { return !dataSources_.empty(); }
    // Tells every data source and link; descendants add their own reactions.
    virtual void DataEvent(TDataEvent event, std::intptr_t info);
    // Window size of the records; the data links set it through their BufferCount.
    std::int32_t BufferCount() const { return bufferCount_; }
    std::int32_t WindowRecordCount() const { return recordCount_; }
    std::int32_t ActiveRecord() const { return activeRecord_; }
    TRecordBuffer Buffer(std::int32_t index) const {
        return buffers_.at(static_cast<std::size_t>(index));
    }
    TRecordBuffer ActiveBuffer() const;
    // The buffer whose calculated fields are being computed (one of the window's).
    TRecordBuffer CalcBuffer() const { return calcBuffer_; }
    TRecordBuffer TempBuffer() const { return tempBuffer_; }
    // True when the data source belongs to a dataset that is this one or is linked to it.
    bool IsLinkedTo(TDataSource* dataSource) const;
    virtual TDataSource* GetDataSource() const { return nullptr; }

    // ---- events ----
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforeRefresh, AfterRefresh, OnNewRecord, OnCalcFields;

  protected:
    friend class TDataLink;
    friend class TField;

    // ---- opening ----
    virtual void OpenCursor(bool infoQuery);
    virtual void CloseCursor();
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual void InternalInitFieldDefs() = 0;
    virtual bool IsCursorOpen() = 0;
    virtual void InternalHandleException();

    // ---- record buffers ----
    virtual TRecordBuffer AllocRecordBuffer() = 0;
    virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
    virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
    virtual void InitRecord(TRecordBuffer buffer);
    virtual std::int32_t GetRecordSize() = 0;
    virtual void ClearCalcFields(TRecordBuffer buffer) { (void)buffer; }
    // Computes the calculated and lookup fields of `buffer` in calculated-fields state.
    void GetCalcFields(TRecordBuffer buffer);
    virtual void CalculateFields(TRecordBuffer buffer);

    // ---- bookmarks ----
    virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
    virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
    virtual void GetBookmarkData(TRecordBuffer buffer, void* data) = 0;
    virtual void SetBookmarkData(TRecordBuffer buffer, const void* data) = 0;
    virtual void InternalGotoBookmark(const void* bookmark) = 0;
    virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;

    // ---- reading and moving ----
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
    virtual std::int64_t GetRecordCount() { return -1; }
    virtual std::int64_t GetRecNo() { return -1; }
    virtual void SetRecNo(std::int64_t value) { (void)value; }
    virtual bool FindRecord(bool restart, bool goForward);

    // ---- changing ----
    virtual void InternalEdit() {}
    virtual void InternalInsert() {}
    virtual void InternalCancel() {}
    // Checks the required fields; descendants write the record after calling it.
    virtual void InternalPost();
    virtual void InternalDelete() = 0;
    virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
    virtual void InternalRefresh() {}
    virtual bool GetCanModify() { return true; }
    virtual bool GetIsIndexField(TField* field) {
        (void)field;
        return false;
    }
    virtual void DoOnNewRecord();

    // ---- state ----
    void SetState(TDataSetState value);
    // A temporary state for field access (calculated fields, filter, key); gives the old.
    TDataSetState SetTempState(TDataSetState value);
    void RestoreState(TDataSetState value);
    void SetModified(bool value) { modified_ = value; }
    void CreateFields();
    void DestroyFields();
    // Gives the fields their numbers and calculated-area offsets.
    void BindFields(bool binding);
    void SetCalcBuffer(TRecordBuffer buffer) { calcBuffer_ = buffer; }
    void SetBufferCount(std::int32_t value);
    // A data source's links changed: the window size follows their largest BufferCount.
    void UpdateBufferCount();
    void ClearBuffers();

  private:
    friend class TDataSource;

    bool activeRecordValid() const { return recordCount_ > 0; }
    void DoEvent(const TDataSetNotifyEvent& event) {
        if (event) event(*this);
    }
    void ActivateBuffers();
    void SetCurrentRecord(std::int32_t index);
    bool GetNextRecord();
    bool GetPriorRecord();
    std::int32_t GetNextRecords();
    std::int32_t GetPriorRecords();
    // Moves the buffer at index `from` to index `to`, shifting those between.
    void MoveBuffer(std::int32_t from, std::int32_t to);
    void AllocateBuffers(std::int32_t count);
    void FreeBuffers();
    void BeginInsertAppend();
    void EndInsertAppend();

    TDataSetState state_ = dsInactive;
    TDataSetState savedState_ = dsInactive;
    bool bof_ = true;
    bool eof_ = true;
    bool modified_ = false;
    bool infoQuery_ = false;
    bool defaultFields_ = false;
    std::int32_t disableCount_ = 0;
    std::int32_t bufferCount_ = 0;
    std::int32_t recordCount_ = 0;
    std::int32_t activeRecord_ = 0;
    std::int32_t currentRecord_ = -1;
    std::int32_t calcFieldsSize_ = 0;
    std::vector<TRecordBuffer> buffers_;
    TRecordBuffer calcBuffer_ = nullptr;
    TRecordBuffer tempBuffer_ = nullptr;
    TFieldDefs fieldDefs_;
    std::vector<TField*> fields_;
    std::vector<TDataSource*> dataSources_;
    std::string filterText_;
    bool filtered_ = false;
    TFilterOptions filterOptions_ = 0;
    TFilterRecordEvent onFilterRecord_;
};

}  // namespace orlo::engine
