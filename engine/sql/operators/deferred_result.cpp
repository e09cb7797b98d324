// TZEMDeferredResult: copying the rows of a scanned table into a result table batch by batch.
#include "engine/sql/operators/deferred_result.h"

#include <limits>
#include <utility>

#include "engine/components/engine_error.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {
namespace {

// A record buffer of the cursor's own for a scope, freed with it; the cursor's buffer
// before is put back.
struct OwnRecord {
    explicit OwnRecord(TZEMLocalCursor& cursor) : cursor(cursor), before(cursor.CurrentRecord) {
        buffer = cursor.AllocRecordBuffer();
        cursor.CurrentRecord = buffer;
    }
    ~OwnRecord() {
        cursor.CurrentRecord = before;
        cursor.FreeRecordBuffer(buffer);
    }
    OwnRecord(const OwnRecord&) = delete;
    OwnRecord& operator=(const OwnRecord&) = delete;
    TZEMLocalCursor& cursor;
    std::uint8_t* const before;
    std::uint8_t* buffer = nullptr;
};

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
    OpenUntilDone scanOpen(nullptr);
    if (lentScan_ == nullptr) {
        ownScan.Session = scanSession_;
        ownScan.TableName = scanTableName_;
        ownScan.OpenTable(TZEMFieldDefs(), TZEMIndexDefs(), TZEMConstraintDefs());
        scanOpen.cursor = &ownScan;
        ownScan.InitFieldDefs();
    }
    TZEMLocalCursor& scan = lentScan_ != nullptr ? *lentScan_ : ownScan;
    OwnRecord scanRecord(scan);
    TZEMLocalCursor result;
    result.Session = resultSession_;
    result.TableName = resultTableName_;
    result.Temporary = true;
    result.MemoryOnly = resultMemoryOnly_;
    result.OpenOnTableData(resultData_);
    OpenUntilDone resultOpen(&result);
    OwnRecord resultRecord(result);
    // A lent scan is wherever its statement left it.
    if (started_) {
        scan.CurrentRecordID = last_;
        scan.Bof = scan.Eof = false;
    } else {
        scan.First();
    }
    std::int64_t copied = 0;
    bool more = true;
    while (copied < count) {
        if (scan.GetRecord(grmNext) != grOK) {
            more = false;
            break;
        }
        result.InitRecord(resultRecord.buffer, true);
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            scan.CopyFieldValue(columns_[i], true, static_cast<std::int32_t>(i), result);
        }
        result.Post(true);
        CheckEngineResult(result.LastResult, result.LastErrorMessage);
        last_ = scan.CurrentRecordID;
        started_ = true;
        --rowsLeft_;
        ++copied;
    }
    if (!more) Release();
    return copied > 0;
}

}  // namespace orlo::engine
