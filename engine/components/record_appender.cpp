// Records added through the cursor, for the whole-table copies.
#include "engine/components/record_appender.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/components/copy_field_value.h"
#include "engine/components/current_record_guard.h"
#include "engine/components/data_set.h"
#include "engine/components/database.h"
#include "engine/components/engine_error.h"
#include "engine/components/framework/database_error.h"
#include "engine/components/framework/field.h"
#include "engine/components/table.h"
#include "engine/foundation/search/scan_search_condition.h"
#include "engine/foundation/values/date_time.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {

namespace {

// The largest native value the appender copies, with room for a text's end.
constexpr std::size_t kLargestValue = 64;
// The most records read ahead on one source page, and the most bytes they take.
constexpr std::size_t kMostAhead = 64;
constexpr std::size_t kAheadBytes = 64 * 1024;

// Asked by UseKey alone, since appending never edits a record: a destination with edit handlers
// can still take appended records but no keyed updates.
bool HasEditEvents(const TDataSet& dataSet) {
    return dataSet.BeforeEdit || dataSet.AfterEdit;
}

// On the destination any of these handlers rules the appender out. On the source they merely turn
// off header runs and cursor reads, and the copy still goes through the appender.
bool HasEvents(const TDataSet& dataSet) {
    for (const TDataSetNotifyEvent* event :
         {&dataSet.BeforeInsert, &dataSet.AfterInsert, &dataSet.BeforePost, &dataSet.AfterPost,
          &dataSet.BeforeCancel, &dataSet.AfterCancel, &dataSet.BeforeScroll, &dataSet.AfterScroll,
          &dataSet.OnNewRecord, &dataSet.OnCalcFields}) {
        if (*event) return true;
    }
    return false;
}

// A destination the dataset's insert and post touch only through its cursor.
bool PlainDestination(TZEMDataSet& destination) {
    // The cursor is tested for null before the later terms of the condition, which dereference it.
    // The field count must match the cursor's column count so that, with the loop below, each
    // field is a data field.
    TZEMLocalCursor* cursor = destination.Cursor();
    if (cursor == nullptr || destination.State() != dsBrowse || destination.ReadOnly ||
        destination.HasDataSources() || HasEvents(destination) ||
        destination.CalcFieldsSize() != 0 || destination.Database() == nullptr ||
        destination.Database()->MultiUser || cursor->FieldDefs == nullptr ||
        cursor->FieldDefs->GetCount() != destination.FieldCount()) {
        return false;
    }
    if (auto* table = dynamic_cast<TZEMTable*>(&destination);
        table != nullptr && table->GetMasterSource() != nullptr) {
        return false;
    }
    // Values are written to the cursor and not through the fields, so a field's OnChange or
    // OnValidate handler would never run. One such field therefore refuses the whole destination.
    for (std::int32_t i = 0; i < destination.FieldCount(); ++i) {
        const TField& field = destination.Fields(i);
        if (field.FieldKind() != fkData || field.IsBlob() || field.DataType() == ftWideString ||
            field.OnChange || field.OnValidate) {
            return false;
        }
    }
    return true;
}

}  // namespace

// A nil result at any step is an ordinary answer, not an error. An appender already built by then
// is destroyed on return, which frees its record buffer.
std::unique_ptr<TZEMRecordAppender> TZEMRecordAppender::Make(TDataSet& source,
                                                             TDataSet& destination,
                                                             const std::vector<Pair>& pairs) {
    auto* const from = dynamic_cast<TZEMDataSet*>(&source);
    auto* const to = dynamic_cast<TZEMDataSet*>(&destination);
    // Source and destination must differ, because Append and Update point the destination cursor's
    // CurrentRecord at their own buffer. PlainDestination also proves that the destination has a
    // cursor, which the constructor dereferences.
    if (!Allowed || from == nullptr || to == nullptr || from == to || from->Cursor() == nullptr ||
        from->State() != dsBrowse || !PlainDestination(*to)) {
        return nullptr;
    }
    std::unique_ptr<TZEMRecordAppender> appender(new TZEMRecordAppender(*from, *to));
    // A source handler could run code between two posts, while the table's counters are still held
    // back, so its presence forbids runs.
    appender->runAllowed_ = !HasEvents(*from);
    // Filtering by itself does not forbid cursor reads; it does so when a filter handler is set as
    // well, since that is outside code that would look at the dataset.
    appender->cursorReads_ = CursorReadsAllowed && appender->runAllowed_ &&
                             !from->HasDataSources() && from->CalcFieldsSize() == 0 &&
                             !(from->Filtered() && from->OnFilterRecord()) &&
                             from->Database() != nullptr && !from->Database()->MultiUser;
    for (const Pair& pair : pairs) {
        // The source field is checked even when the pair copies nothing, so an unsuitable source
        // field refuses the copy whether or not it has a destination.
        if (pair.from == nullptr || pair.from->FieldKind() != fkData ||
            pair.from->DataSet() != from) {
            return nullptr;
        }
        if (pair.to == nullptr) continue;
        Column column{};
        if (pair.to->DataSet() != to || !appender->MakeColumn(pair, column)) return nullptr;
        appender->columns_.push_back(column);
    }
    // Required fields are gathered from the whole destination, not just from the pairs: an
    // unpaired required field that gets no default makes Append raise. Read-only fields are left
    // out.
    for (std::int32_t i = 0; i < to->FieldCount(); ++i) {
        TField& field = to->Fields(i);
        if (field.Required && !field.ReadOnly) appender->required_.push_back(&field);
    }
    // This must follow the loop over the pairs, because the plan checks that columns_ covers the
    // whole layout.
    appender->PlanWholeRecord();
    return appender;
}

// Every early return leaves wholeRecord_ empty, which is how Append knows to build records column
// by column. The plan is made in locals and moved into the members at the end, so a half-made plan
// is never seen.
void TZEMRecordAppender::PlanWholeRecord() {
    const TZEMFieldDefs* const from = from_.FieldDefs.get();
    const TZEMFieldDefs* const to = to_.FieldDefs.get();
    if (!WholeRecordCopiesAllowed || from == nullptr || to == nullptr ||
        from_.VisibleFieldDefs == nullptr || to_.VisibleFieldDefs == nullptr ||
        from->GetCount() != to->GetCount() || from_.FirstFieldOffset != to_.FirstFieldOffset ||
        from_.RecordSize != to_.RecordSize) {
        return;
    }
    // One layout: the same slots, packed after the null flags, of one type each; and no
    // default that a new record would take.
    std::vector<CopiedColumn> plan;
    // The running end of the slots checked so far. With FirstFieldOffset 1 and columns of 4 and 21
    // bytes, the offsets must be 1 and 5, and end finishes at 26, which must then equal
    // RecordSize.
    std::int32_t end = to_.FirstFieldOffset;
    for (std::int32_t i = 0; i < to->GetCount(); ++i) {
        const TZEMFieldDef& a = *from->GetFieldDef(i);
        const TZEMFieldDef& b = *to->GetFieldDef(i);
        if (a.BaseType != b.BaseType || a.AdvancedType != b.AdvancedType ||
            a.MemoryOffset != b.MemoryOffset || a.MemorySize != b.MemorySize ||
            b.MemoryOffset != end || b.MemorySize <= 0 || !b.DefaultValue.IsNull()) {
            return;
        }
        end += b.MemorySize;
        plan.push_back({i, b.MemoryOffset, b.MemorySize, CopiedColumn::Mend::Bytes, 0});
    }
    // Bytes after the last slot would be copied from the source without any column to account for
    // them, so a longer record is refused.
    if (end != to_.RecordSize) return;
    // Every column paired once, with the column in its own place.
    std::vector<bool> paired(plan.size(), false);
    std::vector<Column> converted;
    for (const Column& column : columns_) {
        if (column.from >= from_.VisibleFieldDefs->GetCount() ||
            column.to >= to_.VisibleFieldDefs->GetCount()) {
            return;
        }
        // Columns number the visible definitions while the plan is in physical order, so each is
        // translated first. A visible column 0 with PhysicalFieldNo 2 marks paired[2] and mends
        // plan[2]. A second pair for the same place ends the planning.
        const std::int32_t no = to_.VisibleFieldDefs->GetFieldDef(column.to)->PhysicalFieldNo;
        if (from_.VisibleFieldDefs->GetFieldDef(column.from)->PhysicalFieldNo != no || no < 0 ||
            no >= static_cast<std::int32_t>(plan.size()) || paired[static_cast<std::size_t>(no)]) {
            return;
        }
        paired[static_cast<std::size_t>(no)] = true;
        CopiedColumn& copied = plan[static_cast<std::size_t>(no)];
        // Booleans and date-times always land here, as MakeColumn gives them no slot copy; a text
        // or plain value does so when its slots could not be matched.
        if (!column.slotCopy) {
            copied.mend = CopiedColumn::Mend::Converted;
            converted.push_back(column);
        } else if (column.kind == Kind::Text) {
            copied.mend = CopiedColumn::Mend::Text;
            copied.longest = static_cast<std::size_t>(column.size) - 1;
        }
    }
    // An unpaired column would carry the source's value into the new record, where the
    // column-by-column build leaves it NULL.
    if (std::find(paired.begin(), paired.end(), false) != paired.end()) return;
    wholeRecord_ = std::move(plan);
    convertedColumns_ = std::move(converted);
}

// Used for the copied columns and for the search keys alike. A false answer makes the caller give
// up the whole set of pairs, not just this one.
bool TZEMRecordAppender::MakeColumn(const Pair& pair, Column& column) const {
    const TFieldType type = pair.from->DataType();
    // The two bytes of room make 62 the largest accepted DataSize: 62 + 2 is 64 and passes, 63 + 2
    // is 65 and is refused. WriteValues relies on this for its fixed value array.
    if (pair.from->FieldKind() != fkData || pair.to->DataType() != type ||
        pair.to->Size() != pair.from->Size() ||
        static_cast<std::size_t>(pair.from->DataSize()) + 2 > kLargestValue) {
        return false;
    }
    Kind kind = Kind::Bytes;
    if (type == ftString || type == ftFixedChar) {
        kind = Kind::Text;
    } else if (type == ftBoolean) {
        kind = Kind::Boolean;
    } else if (type == ftDateTime) {
        kind = Kind::DateTime;
    } else if (!NativeCopyKeepsValue(type)) {
        return false;
    }
    column = {pair.from,
              pair.to,
              pair.from->FieldNo - 1,
              pair.to->FieldNo - 1,
              pair.from->DataSize(),
              kind,
              false,
              {},
              {}};
    // Each kind has its own slot query and switch. For Boolean and DateTime the expression is
    // false, so those values go through the conversions in WriteValues. The slots are filled in by
    // these calls and are not looked at when the result is false.
    const bool slots = kind == Kind::Bytes
                           ? SlotCopiesAllowed && from_.SlotOf(column.from, column.fromSlot) &&
                                 to_.SlotOf(column.to, column.toSlot)
                           : kind == Kind::Text && TextSlotCopiesAllowed &&
                                 from_.TextSlotOf(column.from, column.fromSlot) &&
                                 to_.TextSlotOf(column.to, column.toSlot);
    // Equal field types do not prove equal storage, so the slots' own types and sizes are compared
    // too. A mismatch does not refuse the pair; it just sends the value through the field reads
    // and writes.
    column.slotCopy = slots && column.fromSlot.baseType == column.toSlot.baseType &&
                      column.fromSlot.advancedType == column.toSlot.advancedType &&
                      column.fromSlot.size == column.toSlot.size;
    return true;
}

// The cursors are held by reference and the buffers are freed through them, so both datasets must
// keep their cursors until the appender is destroyed. The member order matters as well: to_ is
// declared before record_, whose buffer it allocates.
TZEMRecordAppender::TZEMRecordAppender(TZEMDataSet& source, TZEMDataSet& destination)
    : source_(source),
      destination_(destination),
      from_(*source.Cursor()),
      to_(*destination.Cursor()),
      record_(to_.AllocRecordBuffer()) {}

TZEMRecordAppender::~TZEMRecordAppender() {
    if (inRun_) {
        // Only an error leaves a run open here; that error is the one that passes on.
        try {
            // An exception leaving a destructor would end the program, so a failure to write the
            // counters stops here.
            to_.EndHeaderRun();
        } catch (...) {
        }
    }
    to_.FreeRecordBuffer(record_);
    to_.FreeRecordBuffer(old_);
    from_.FreeRecordBuffer(read_);
    for (std::uint8_t*& key : keys_) {
        // The cursor keeps no pointer to a buffer that goes.
        if (to_.SearchKey == key) to_.SearchKey = nullptr;
        to_.FreeRecordBuffer(key);
    }
}

void TZEMRecordAppender::EndRun() {
    if (!inRun_) return;
    // Cleared before the call, so that if EndHeaderRun raises, the destructor does not try to end
    // the same run again.
    inRun_ = false;
    to_.EndHeaderRun();
}

// Append and Update call this for every record. It opens a run when none is open, so the first
// post after an EndRun starts a new one.
void TZEMRecordAppender::BeginRun() {
    if (runAllowed_ && !inRun_) {
        to_.BeginHeaderRun();
        inRun_ = true;
    }
}

bool TZEMRecordAppender::ReadNext() {
    // Cleared first, so that whenever this returns false SourceRecord falls back to the dataset's
    // active record and not to one already copied.
    readRecord_ = nullptr;
    if (!cursorReads_ || source_.Bof() || !source_.CursorOnLastBuffered()) return false;
    if (ServeReadAhead()) return true;
    if (read_ == nullptr) read_ = from_.AllocRecordBuffer();
    // The cursor's record buffer is the dataset's again after the read, as the dataset left it.
    const CurrentRecordGuard restore{from_};
    from_.CurrentRecord = read_;
    const std::uint8_t result = from_.GetRecord(grmNext, nullptr);
    // A read that finds no record raises or ends the source as the dataset's move takes it;
    // the cursor is not read again (read past its end, one in index order starts over).
    if (result != grOK) {
        // True is returned here with readRecord_ still nil: it means that the move was dealt with,
        // not that a record was read. The caller has to test Eof before the next Append, which
        // would otherwise copy the dataset's active record.
        TZEMDataSet::FailedRead(result, true);
        source_.CursorMetEnd();
        return true;
    }
    readRecord_ = read_;
    return true;
}

bool TZEMRecordAppender::ServeReadAhead() {
    if (!PageReadsAheadAllowed) return false;
    const auto stride = static_cast<std::size_t>(from_.RecordBufferSize);
    // Both counts start at zero, so the first call reads ahead at once, as does each call after
    // the last record of a batch was served.
    if (aheadServed_ == aheadCount_) {
        // Read when the walk's next read would read that page. The buffers start zeroed as
        // read_ does: a record's read writes the same bytes of them.
        if (ahead_.empty()) {
            // Records of 3000 bytes give 65536 / 3000 = 21 per batch. Records of 500 bytes would
            // give 131 and are held to 64, and a record larger than 64 KB still gets room for one.
            const std::size_t most = std::clamp<std::size_t>(kAheadBytes / stride, 1, kMostAhead);
            ahead_.assign(most * stride, 0);
            aheadIds_.resize(most);
        }
        aheadServed_ = 0;
        aheadCount_ = static_cast<std::size_t>(from_.ReadAheadOnPage(
            ahead_.data(), stride, static_cast<std::int32_t>(aheadIds_.size()), aheadIds_.data(),
            aheadStamp_));
        // With nothing read ahead, ReadNext falls back to a single GetRecord, which also finds the
        // end of the source.
        if (aheadCount_ == 0) return false;
    }
    if (!from_.StepToReadAhead(aheadIds_[aheadServed_], aheadStamp_)) {
        // The rest of the batch is dropped along with the refused record. Equal counts make the
        // next call read ahead afresh.
        aheadCount_ = aheadServed_ = 0;
        return false;
    }
    // The pointer stays good until the next ReadNext: ahead_ is sized once and refilled only from
    // there.
    readRecord_ = ahead_.data() + aheadServed_ * stride;
    ++aheadServed_;
    return true;
}

// The result can be nil when the dataset has no active record. Append then takes the
// column-by-column path, and WriteValues writes NULL to each column.
const std::uint8_t* TZEMRecordAppender::SourceRecord() {
    return readRecord_ != nullptr ? readRecord_ : source_.GetActiveRecBuf();
}

void TZEMRecordAppender::Append() {
    BeginRun();
    // The new record as the dataset's insert makes it: column defaults, no bookmark yet.
    const std::uint8_t* const current = SourceRecord();
    // Without its table the destination raises in InitRecord, as the dataset's insert does.
    if (!wholeRecord_.empty() && current != nullptr && to_.TableData != nullptr) {
        CopyWholeRecord(current);
    } else {
        to_.InitRecord(record_, true);
        WriteValues(columns_, record_);
    }
    const std::int32_t r = to_.RecordSize;
    const std::int32_t page = -1;
    const std::int16_t slot = -1;
    // The identifier and flag follow the record's data. For a RecordSize of 100 the page number
    // takes bytes 100 to 103, the slot 104 and 105, and the flag byte 106. They are copied with
    // memcpy because those offsets need not be aligned.
    std::memcpy(record_ + r, &page, sizeof(page));
    std::memcpy(record_ + r + 4, &slot, sizeof(slot));
    record_[r + 6] = bfInserted;
    // Checked before the cursor's post, so a record lacking a required value raises without having
    // been handed to the table.
    if (const TField* field = MissingRequiredField(record_)) {
        DatabaseError("Field '" + field->DisplayName() + "' must have a value", &destination_);
    }
    to_.CurrentRecord = record_;
    to_.Post(true);
    CheckEngineResult(to_.LastResult, to_.LastErrorMessage);
}

void TZEMRecordAppender::CopyWholeRecord(const std::uint8_t* current) {
    // Every column NULL, as in a new record, until its copied value says otherwise.
    const auto first = static_cast<std::size_t>(to_.FirstFieldOffset);
    std::memset(record_, 0xFF, first);
    std::memcpy(record_ + first, current + first, static_cast<std::size_t>(to_.RecordSize) - first);
    for (const CopiedColumn& column : wholeRecord_) {
        std::uint8_t* const slot = record_ + column.offset;
        const auto size = static_cast<std::size_t>(column.size);
        // The bytes of the slot that stay; those after them are zero, as in a new record. A
        // NULL column keeps none, nor does an empty text, which is NULL.
        std::size_t kept = size;
        // A converted column is cleared and left NULL for now, even when the source holds a value;
        // WriteValues fills it after the loop.
        if (column.mend == CopiedColumn::Mend::Converted ||
            TZEMLocalCursor::IsFieldNull(current, column.physicalNo)) {
            kept = 0;
        } else if (column.mend == CopiedColumn::Mend::Text) {
            // The search for the text's end is bounded by the slot, which may be full without a
            // closing zero. In a 21-byte slot with longest 20, "Oslo" keeps 4 bytes and the other
            // 17 are zeroed; an unended text is cut to 20.
            kept = std::min(strnlen(reinterpret_cast<const char*>(slot), size), column.longest);
        }
        if (kept != size) std::memset(slot + kept, 0, size - kept);
        if (kept != 0) TZEMLocalCursor::SetFieldNull(record_, column.physicalNo, false);
    }
    // This has to come after the loop, which would otherwise zero the converted values again.
    if (!convertedColumns_.empty()) WriteValues(convertedColumns_, record_);
}

// Writes both to records and to key buffers, which share the destination's record layout. Columns
// not in the list keep what the buffer held, so the caller must first give it defaults, a cleared
// key or the record found.
void TZEMRecordAppender::WriteValues(const std::vector<Column>& columns, std::uint8_t* record) {
    const std::uint8_t* const current = SourceRecord();
    for (const Column& column : columns) {
        if (column.slotCopy && current != nullptr) {
            if (column.kind == Kind::Text) {
                TZEMLocalCursor::CopyTextSlot(column.fromSlot, current, column.toSlot, record,
                                              static_cast<std::size_t>(column.size) - 1);
            } else {
                TZEMLocalCursor::CopySlot(column.fromSlot, current, column.toSlot, record);
            }
            continue;
        }
        // Zeroed anew for each column, so no bytes of a longer value written before can follow a
        // shorter one.
        std::array<std::uint8_t, kLargestValue> value{};
        if (current == nullptr || !from_.GetFieldData(column.from, value.data(), current)) {
            to_.SetFieldData(column.to, nullptr, record);
            continue;
        }
        switch (column.kind) {
            case Kind::Bytes:
                break;
            case Kind::Text: {
                // Ended and zero-filled as the text's trip through a variant leaves it.
                const auto size = static_cast<std::size_t>(column.size);
                const std::size_t length =
                    std::min(std::strlen(reinterpret_cast<const char*>(value.data())), size - 1);
                std::fill(value.begin() + static_cast<std::ptrdiff_t>(length), value.end(), 0);
                break;
            }
            case Kind::Boolean: {
                std::uint16_t flag = 0;
                std::memcpy(&flag, value.data(), sizeof(flag));
                // Any nonzero flag is stored as 1: a source holding 0xFFFF and one holding 1 give
                // the same bytes in the destination.
                flag = flag != 0 ? 1 : 0;
                std::memcpy(value.data(), &flag, sizeof(flag));
                break;
            }
            case Kind::DateTime: {
                // The stored form to the native milliseconds, to a date-time and back, and to
                // the stored form again, each step as the field and the dataset take it.
                std::array<std::uint8_t, kLargestValue> native{};
                source_.DataConvert(column.fromField, value.data(), native.data(), true);
                double ms = 0;
                std::memcpy(&ms, native.data(), sizeof(ms));
                // The two formulas undo each other on paper, but floating-point division and
                // multiplication round. Leaving them out could store a value differing in its last
                // bits from the one the dataset's own copy stores.
                const TDateTime dateTime = ms / MSecsPerDay - DateDelta;
                ms = (dateTime + DateDelta) * MSecsPerDay;
                std::memcpy(native.data(), &ms, sizeof(ms));
                destination_.DataConvert(column.toField, native.data(), value.data(), false);
                break;
            }
        }
        to_.SetFieldData(column.to, value.data(), record);
    }
}

const TField* TZEMRecordAppender::MissingRequiredField(const std::uint8_t* record) const {
    for (const TField* field : required_) {
        // With no buffer to fill, GetFieldData serves purely as a test for a value. Fields are
        // tried in the destination's field order, which decides the one named in Append's error.
        if (!to_.GetFieldData(field->FieldNo - 1, nullptr, record)) return field;
    }
    return nullptr;
}

// Must succeed before FindKey or Update, which use the buffers allocated here. Call it once per
// appender, as a second call would put new buffers over the pointers to the first ones.
bool TZEMRecordAppender::UseKey(const std::vector<Pair>& keys, const std::uint8_t* lookupKey) {
    if (!KeyedUpdatesAllowed || HasEditEvents(destination_)) return false;
    // Collected in a local, so a refused pair leaves the appender as it was and still able to
    // append.
    std::vector<Column> columns;
    for (const Pair& pair : keys) {
        Column column{};
        if (pair.to == nullptr || pair.from->DataSet() != &source_ ||
            pair.to->DataSet() != &destination_ || !MakeColumn(pair, column)) {
            return false;
        }
        columns.push_back(column);
    }
    keyColumns_ = std::move(columns);
    for (std::uint8_t*& key : keys_) key = to_.AllocKeyBuffer();
    // last_ starts at 1, so the lookup key goes into keys_[1]. The first FindKey turns last_ to 0
    // and builds its key in keys_[0], which makes PreviousKey return this lookup key.
    std::memcpy(keys_[last_], lookupKey, static_cast<std::size_t>(to_.KeyBufferSize));
    old_ = to_.AllocRecordBuffer();
    return true;
}

bool TZEMRecordAppender::FindKey() {
    last_ = 1 - last_;
    std::uint8_t* const key = keys_[last_];
    // The buffer still holds the key of two searches ago, or nothing yet, so it is reset before
    // the new values go in.
    to_.InitKeyBuffer(key);
    WriteValues(keyColumns_, key);
    // The flag a field's assignment in key editing sets.
    if (!keyColumns_.empty()) key[to_.RecordSize] = 1;
    to_.SearchKey = key;
    to_.SearchKeySize = to_.KeyBufferSize;
    to_.SearchKeyFieldCount = destination_.IndexFieldCount();
    return to_.FindKey(scoEqual);
}

bool TZEMRecordAppender::Update() {
    // The found record as the dataset's window reads it, and its copy as Edit keeps it.
    to_.CurrentRecord = record_;
    TZEMCursor::TStampedRead read;
    if (to_.GetRecord(grmCurrent, ReadStampedOnceAllowed ? &read : nullptr) != grOK) return false;
    const std::int32_t r = to_.RecordSize;
    std::memcpy(record_ + r, to_.CurrentRecordID.data(), kRecordIDSize);
    record_[r + kRecordIDSize] = bfCurrent;
    // The copy takes the record, its identifier and the flag byte, and is made before WriteValues
    // changes record_, so that the post has the former values in OldRecord.
    std::memcpy(old_, record_, static_cast<std::size_t>(r + kRecordIDSize + 1));
    // The copy holds what the read gave: the read's stamp is the copy's.
    if (ReadStampedOnceAllowed) {
        to_.NoteOldRecordRead(old_, read);
    } else {
        to_.NoteOldRecordRead(old_);
    }
    BeginRun();
    to_.Edit();
    if (to_.LastResult != crOK) return false;
    WriteValues(columns_, record_);
    // Unlike Append this does not raise. The new values are so far in record_ alone, so the caller
    // can leave the update to the dataset, which reports the error itself.
    if (MissingRequiredField(record_) != nullptr) return false;
    to_.CurrentRecord = record_;
    to_.OldRecord = old_;
    to_.Post(false);
    return to_.LastResult == crOK;
}

void TZEMRecordAppender::Cancel() {
    // The failed record is put back as the cursor's current one, and the true matches the insert
    // form of Post in Append; Update posts with false.
    to_.CurrentRecord = record_;
    to_.Cancel(true);
}

void TZEMRecordAppender::Resync(TResyncMode mode) {
    // Harmless when no run is open, since EndRun then returns at once. A later Append or Update
    // opens a new run.
    EndRun();
    destination_.Resync(mode);
}

}  // namespace orlo::engine
