// TZEMDeferredResult: copying the rows of a scanned table into a result table batch by batch.
#include "engine/sql/operators/deferred_result.h"

#include <limits>
#include <utility>

#include "engine/sql/operators/cursor_append.h"
#include "engine/sql/operators/own_record.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {
namespace {

// Closes a cursor on every path (none: nothing to close).
struct OpenUntilDone {
    explicit OpenUntilDone(TZEMLocalCursor* cursor) : cursor(cursor) {}
    ~OpenUntilDone() {
        if (cursor != nullptr) cursor->CloseTable();
    }
    OpenUntilDone(const OpenUntilDone&) = delete;
    OpenUntilDone& operator=(const OpenUntilDone&) = delete;
    TZEMLocalCursor* cursor;
};

}  // namespace

// Keeps what is needed to open cursors later, not the cursors themselves: FillMore works from the
// stored sessions, names and table data. The count of rows left starts from the scan's record
// count at this moment.
TZEMDeferredResult::TZEMDeferredResult(TZEMLocalCursor& scan, TZEMLocalCursor& result,
                                       std::vector<std::int32_t> columns)
    : scanSession_(scan.Session),
      scanTableName_(scan.TableName),
      resultSession_(result.Session),
      resultTableName_(result.TableName),
      resultMemoryOnly_(result.MemoryOnly),
      resultData_(result.TableData),
      columns_(std::move(columns)),
      rowsLeft_(scan.GetRecordCount()) {}

TZEMDeferredResult::~TZEMDeferredResult() {
    Release();
}

// Takes effect once, whether the last batch or the destructor comes first. The mutex is recursive
// because FillMore calls this while holding it. Afterwards FillMore copies nothing and RowsLeft
// gives 0.
void TZEMDeferredResult::Release() noexcept {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (released_) return;
    released_ = true;
    UnwatchTableChanges(this);
    TZEMLocalCursor::StopDeferring(resultData_, this);
}

std::int64_t TZEMDeferredResult::RowsLeft() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return released_ ? 0 : rowsLeft_;
}

void TZEMDeferredResult::LendScan(TZEMLocalCursor* scan) noexcept {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    lentScan_ = scan;
}

void TZEMDeferredResult::FillAll() {
    FillMore(std::numeric_limits<std::int64_t>::max());
}

bool TZEMDeferredResult::FillMore(std::int64_t count) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (released_) return false;
    TZEMLocalCursor ownScan;
    // Declared after ownScan and so destroyed before it; it stays empty until the table has
    // opened, and a lent scan is not closed here.
    OpenUntilDone scanOpen(nullptr);
    if (lentScan_ == nullptr) {
        ownScan.Session = scanSession_;
        ownScan.TableName = scanTableName_;
        ownScan.OpenTable(TZEMFieldDefs(), TZEMIndexDefs(), TZEMConstraintDefs());
        scanOpen.cursor = &ownScan;
        ownScan.InitFieldDefs();
    }
    TZEMLocalCursor& scan = lentScan_ != nullptr ? *lentScan_ : ownScan;
    TZEMLocalCursor result;
    result.Session = resultSession_;
    result.TableName = resultTableName_;
    result.Temporary = true;
    result.MemoryOnly = resultMemoryOnly_;
    result.OpenOnTableData(resultData_);
    OpenUntilDone resultOpen(&result);
    // A lent scan is wherever its statement left it.
    if (started_) {
        // The scan is put back on the last copied row, inside the table, so that the next read
        // takes the row after it.
        scan.CurrentRecordID = last_;
        scan.Bof = scan.Eof = false;
    } else {
        scan.First();
    }
    std::int64_t copied = 0;
    const std::uint8_t ended =
        AppendScanRows(scan, true, result, columns_, count, [&](const TZEMRecordID& id) {
            // Runs after each successful post, so when a post raises, last_ still names the last
            // row copied and a later batch resumes behind it.
            last_ = id;
            started_ = true;
            --rowsLeft_;
            ++copied;
        });
    // With 5 rows and a count of 2 the third batch copies one row, meets the end and releases, yet
    // returns true; with 4 rows the second batch fills exactly, and only a third one finds the
    // end, returning false.
    if (ended != grOK) Release();
    return copied > 0;
}

std::uint8_t AppendScanRows(TZEMLocalCursor& scan, bool byPhysicalNo, TZEMLocalCursor& result,
                            const std::vector<std::int32_t>& columns, std::int64_t count,
                            const std::function<void(const TZEMRecordID&)>& appended) {
    TZEMOwnRecord scanRecord(scan);
    TZEMCursorAppend append(result);
    for (std::int64_t copied = 0; copied < count; ++copied) {
        const std::uint8_t read = scan.GetRecord(grmNext);
        if (read != grOK) return read;
        append.NewRecord();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            // The position in columns is the result's field number: with columns 4 and 1, scan
            // field 4 goes to result field 0 and scan field 1 to result field 1.
            scan.CopyFieldValue(columns[i], byPhysicalNo, static_cast<std::int32_t>(i), result);
        }
        append.Post();
        appended(scan.CurrentRecordID);
    }
    return grOK;
}

}  // namespace orlo::engine
