// TZEMRecordAppender: adds records to an engine dataset straight through its cursor, each made
// of the current record of another engine dataset, for the whole-table copies (CopyRecords,
// BatchMove). It makes the cursor calls an insert and post of the dataset make, in their
// order: the new record with its column defaults, the values, the required-field check, the
// cursor's post, and the cursor's cancel of a record that fails. It skips what the dataset
// does around them: the record window read again after every post, events and data links,
// and the values' trips through variants. BatchMove also searches keys and updates the
// records it finds through it, making the cursor calls of the dataset's SetKey and GotoKey
// (the key built in a key buffer, the cursor's search) and of its Edit and Post (the found
// record read, the values, the required-field check, the cursor's edit and post). Make
// serves only where that work can do nothing:
// - the destination is a browsing, writable single-user dataset without events, data links,
//   calculated fields, master link or BLOB columns, whose fields are its cursor's columns;
// - every pair joins a data field of the source to one of the destination of the same
//   type and size, of a type whose copy cannot fail (texts, integers, floats, booleans,
//   date-times).
// Where the source has no events either, its posts form a header run of the destination's
// cursor (local_cursor.h): the table's counters are written once, at EndRun, instead of
// after every post; EndRun comes before anything outside the copy can run (a progress
// handler) and before the window is read again.
// Where both tables have one record layout (the same columns, slots and order), every column
// is paired with its own place and the destination has no column defaults, a new record is
// the source's record copied whole and then mended to what the column-by-column build
// leaves: slots of NULL columns zeroed, texts ended and cut, converted values written again.
// Where nothing sees the source between its records (ReadNext), the records past its window
// are read from its cursor into a buffer of the appender's instead of moving the dataset; the
// rest of a record's page is read ahead at once, and a record read ahead is served only while
// the source table is unchanged since (its change stamp), else read again.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {

class TDataSet;
class TField;
class TZEMDataSet;

class TZEMRecordAppender {
  public:
    struct Pair {
        TField* from;
        TField* to;  // nil: the source field is not copied
    };
    // Tests turn it off to compare with the dataset's own inserts.
    static inline bool Allowed = true;
    // Tests turn it off to compare with the dataset's own key searches and updates.
    static inline bool KeyedUpdatesAllowed = true;
    // Tests turn it off to copy every value through the cursors' field reads and writes.
    static inline bool SlotCopiesAllowed = true;
    // Off: a text column whose slot holds its dataset form is read into a value, cut and
    // written again instead of copied from slot to slot (tests compare both ways).
    static inline bool TextSlotCopiesAllowed = true;
    // Off: an update's read of the found record is stamped for its post's check apart from
    // the read, under a lock of its own, instead of by the read itself (tests compare both
    // ways).
    static inline bool ReadStampedOnceAllowed = true;
    // Off: a record of a destination with the source's layout is built column by column on a
    // new record instead of copied whole and mended (tests compare both ways).
    static inline bool WholeRecordCopiesAllowed = true;
    // Off: a copy moves the source dataset to every record instead of reading the records
    // past its window straight from its cursor (ReadNext; tests compare both ways).
    static inline bool CursorReadsAllowed = true;
    // Off: ReadNext reads every record through the cursor's GetRecord instead of serving the
    // rest of a record's page from one read ahead (tests compare both ways).
    static inline bool PageReadsAheadAllowed = true;

    // Nil when the copy must go through the dataset.
    static std::unique_ptr<TZEMRecordAppender> Make(TDataSet& source, TDataSet& destination,
                                                    const std::vector<Pair>& pairs);
    ~TZEMRecordAppender();
    TZEMRecordAppender(const TZEMRecordAppender&) = delete;
    TZEMRecordAppender& operator=(const TZEMRecordAppender&) = delete;

    // Posts a record of the source's current values; raises as the dataset's post does.
    void Append();
    // Drops the record whose post failed, as the dataset's cancel does.
    void Cancel();
    // The destination's window read again around its cursor's record (rmExact | rmCenter as
    // after a key search, 0 as after a post); ends the header run first.
    void Resync(std::uint8_t mode);
    // Writes the counters the posts since the last EndRun kept back.
    void EndRun();
    // In place of the source's Next: reads its next record straight from its cursor, for the
    // next Append, or ends the source (Eof) as the move's read would; false where the source
    // must move itself. Serves a copy whose source nothing else sees until the copy puts it
    // back on its former record (the caller sees to that and to no progress handler): a
    // single-user dataset without events, data links, calculated fields or a filter handler.
    // Reads start once the source has moved and stands on the last record of its window, with
    // its cursor there, so that the cursor makes the reads the dataset's moves would make.
    bool ReadNext();

    // Takes the key of the searches: the source field of each field of the destination's
    // current index, in index order, and the destination's lookup key before them. False
    // where a pair's copy could change its value or the destination has edit events (the
    // dataset searches and updates then).
    bool UseKey(const std::vector<Pair>& keys, const std::uint8_t* lookupKey);
    // Searches the key of the source's current record as the dataset's SetKey, the key
    // fields' assignments and GotoKey do; the cursor stands on the record found.
    bool FindKey();
    // The keys the dataset's lookup and saved key buffers would hold after the searches: the
    // last one searched and the one before it (the lookup key given to UseKey at first).
    const std::uint8_t* LastKey() const { return keys_[last_]; }
    const std::uint8_t* PreviousKey() const { return keys_[1 - last_]; }
    // The record the last search found, given the source's values and posted as the dataset's
    // Edit and Post do. False where the dataset must do it (a required field without a value,
    // a refused edit or post): nothing is changed then.
    bool Update();
    // Whether Append copies the source's records whole.
    bool CopiesWholeRecords() const { return !wholeRecord_.empty(); }

  private:
    enum class Kind : std::uint8_t { Bytes, Text, Boolean, DateTime };
    struct Column {
        TField* fromField;
        TField* toField;
        std::int32_t from, to;  // column numbers of the two cursors
        std::int32_t size;      // bytes of the native value
        Kind kind;
        // Where both columns' values are their slots, of one type and size: the value is
        // the null flag and the slot's bytes (a text's up to its end or cut), copied without
        // the field reads and writes.
        bool slotCopy;
        TZEMLocalCursor::Slot fromSlot, toSlot;
    };
    TZEMRecordAppender(TZEMDataSet& source, TZEMDataSet& destination);
    // The column for a pair, false where its copy could change the value.
    bool MakeColumn(const Pair& pair, Column& column) const;
    // The source's current values of `columns` into `record` of the destination's layout.
    void WriteValues(const std::vector<Column>& columns, std::uint8_t* record);
    // Where a record copied whole is mended: every column of the layout, in column order.
    struct CopiedColumn {
        // Bytes: the slot as copied; Text: ended and cut to `longest`; Converted: written
        // again from its value as WriteValues writes it (convertedColumns_).
        enum class Mend : std::uint8_t { Bytes, Text, Converted };
        std::int32_t physicalNo, offset, size;
        Mend mend;
        std::size_t longest;
    };
    // Fills wholeRecord_ where the two layouts allow the whole copy.
    void PlanWholeRecord();
    // The source's current record into record_ as InitRecord and WriteValues of columns_ leave
    // it.
    void CopyWholeRecord(const std::uint8_t* current);
    // The first required field `record` holds no value of, nil when there is none.
    const TField* MissingRequiredField(const std::uint8_t* record) const;
    // The source record Append copies: the one ReadNext read, else the dataset's active one.
    const std::uint8_t* SourceRecord();
    void BeginRun();

    TZEMDataSet& source_;
    TZEMDataSet& destination_;
    TZEMLocalCursor& from_;
    TZEMLocalCursor& to_;
    std::vector<Column> columns_;
    std::vector<CopiedColumn> wholeRecord_;
    std::vector<Column> convertedColumns_;
    // Destination fields that must have a value.
    std::vector<TField*> required_;
    std::uint8_t* record_ = nullptr;
    // The searches' key columns, and their two key buffers, used in turn.
    std::vector<Column> keyColumns_;
    std::uint8_t* keys_[2] = {nullptr, nullptr};
    std::uint8_t* old_ = nullptr;
    std::size_t last_ = 1;
    bool runAllowed_ = false;
    bool inRun_ = false;
    // ReadNext's next record from the records read ahead, false when there is none left or
    // they may be stale.
    bool ServeReadAhead();

    // Whether ReadNext may read, the source's layout buffer it reads into, and the record the
    // source would stand on (read_ or one read ahead; nil: the dataset's active record).
    bool cursorReads_ = false;
    std::uint8_t* read_ = nullptr;
    const std::uint8_t* readRecord_ = nullptr;
    // The records read ahead on one source page (RecordBufferSize bytes apart), their
    // identifiers, the source table's change stamp then, and how many are served.
    std::vector<std::uint8_t> ahead_;
    std::vector<TZEMRecordID> aheadIds_;
    std::int32_t aheadStamp_ = 0;
    std::size_t aheadCount_ = 0, aheadServed_ = 0;
};

}  // namespace orlo::engine
