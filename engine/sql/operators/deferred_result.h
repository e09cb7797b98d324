// TZEMDeferredResult: the rows of a root's copy of a plain table scan, appended to its
// temporary result table as they are read instead of all before the first. The scanned
// table is read through a cursor of its own, opened for each batch, in physical order from
// the record after the last one copied; each row is copied field by field as the whole copy
// copies it. Rules: (1) it is made only for a disk table of a file this process has open
// exclusively (no other process can change it) and is watched (deferred_rows.h), so every
// change of the table from this process lets it copy all rows left first; (2) once every row
// is there, or when the result goes, it lets go of both tables and of its watch; (3) while
// the statement still holds the scan the result was made from (until its inputs go), a batch
// reads through that cursor, placed at the record after the last one copied, instead of
// opening one of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/foundation/search/record_id.h"
#include "engine/storage/session/deferred_rows.h"

namespace orlo::engine {

class TZEMBaseSession;
class TZEMLocalCursor;
class TZEMTableData;

class TZEMDeferredResult final : public TZEMDeferredRows {
  public:
    // scan: the open cursor of the scanned table; result: the open cursor of the empty
    // temporary result table; columns: per result field, the scanned table's field number.
    TZEMDeferredResult(TZEMLocalCursor& scan, TZEMLocalCursor& result,
                       std::vector<std::int32_t> columns);
    // Lets go without copying.
    ~TZEMDeferredResult() override;

    bool FillMore(std::int64_t count) override;
    void FillAll() override;
    std::int64_t RowsLeft() const override;
    // The result table no longer wants the rows left.
    void Release() noexcept;
    // The open scan to read batches through until it is taken back (nullptr).
    void LendScan(TZEMLocalCursor* scan) noexcept;

  private:
    mutable std::recursive_mutex mutex_;
    TZEMBaseSession* scanSession_;
    std::string scanTableName_;
    TZEMBaseSession* resultSession_;
    std::string resultTableName_;
    bool resultMemoryOnly_;
    TZEMTableData* resultData_;
    std::vector<std::int32_t> columns_;
    std::int64_t rowsLeft_;
    // The last record copied, once one was.
    TZEMRecordID last_{};
    bool started_ = false;
    bool released_ = false;
    TZEMLocalCursor* lentScan_ = nullptr;
};

// Appends the rows scan reads forward from where it stands, up to count, to result through
// the two cursors, each as a dataset's insert and post of a copy of the scan's current record
// make it: the new record with its column defaults, the columns copied field by field
// (columns: per result field, the scan's field number), the post. appended is told each
// row's record id once it is posted. Returns the scan's answer that ended the copy, grOK when
// count rows were copied; a failing post raises its error.
std::uint8_t AppendScanRows(TZEMLocalCursor& scan, bool byPhysicalNo, TZEMLocalCursor& result,
                            const std::vector<std::int32_t>& columns, std::int64_t count,
                            const std::function<void(const TZEMRecordID&)>& appended);

}  // namespace orlo::engine
