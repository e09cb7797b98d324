// TZEMRecordAppender: adds records to an engine dataset straight through its cursor, each made
// of the current record of another engine dataset, for the whole-table copies (CopyRecords,
// BatchMove). It makes the cursor calls an insert and post of the dataset make, in their
// order: the new record with its column defaults, the values, the required-field check, the
// cursor's post, and the cursor's cancel of a record that fails. It skips what the dataset
// does around them: the record window read again after every post, events and data links,
// and the values' trips through variants. Make serves only where that work can do nothing:
// - the destination is a browsing, writable single-user dataset without events, data links,
//   calculated fields, master link or BLOB columns, whose fields are its cursor's columns;
// - every pair joins a data field of the source to one of the destination of the same
//   type and size, of a type whose copy cannot fail (texts, integers, floats, booleans,
//   date-times).
// Where the source has no events either, its posts form a header run of the destination's
// cursor (local_cursor.h): the table's counters are written once, at EndRun, instead of
// after every post; EndRun comes before anything outside the copy can run (a progress
// handler) and before the window is read again.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace orlo::engine {

class TDataSet;
class TField;
class TZEMDataSet;
class TZEMLocalCursor;

class TZEMRecordAppender {
  public:
    struct Pair {
        TField* from;
        TField* to;  // nil: the source field is not copied
    };
    // Tests turn it off to compare with the dataset's own inserts.
    static inline bool Allowed = true;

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
    // The destination's window read again around its cursor's record, as after a post;
    // ends the header run first.
    void Resync();
    // Writes the counters the posts since the last EndRun kept back.
    void EndRun();

  private:
    enum class Kind : std::uint8_t { Bytes, Text, Boolean, DateTime };
    struct Column {
        TField* fromField;
        TField* toField;
        std::int32_t from, to;  // column numbers of the two cursors
        std::int32_t size;      // bytes of the native value
        Kind kind;
    };
    TZEMRecordAppender(TZEMDataSet& source, TZEMDataSet& destination);

    TZEMDataSet& source_;
    TZEMDataSet& destination_;
    TZEMLocalCursor& from_;
    TZEMLocalCursor& to_;
    std::vector<Column> columns_;
    // Destination fields that must have a value.
    std::vector<TField*> required_;
    std::uint8_t* record_ = nullptr;
    bool runAllowed_ = false;
    bool inRun_ = false;
};

}  // namespace orlo::engine
