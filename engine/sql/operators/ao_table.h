// TZEMAOTable: the scan of one table reference, a leaf of every operator tree. Its result is
// the table component it owns, filtered by the scan's WHERE condition, read through the
// ORDER BY index and projected on the select list; only a DISTINCT scan materialises: its
// sorted rows are copied once, without duplicates, into a read-only temporary table that
// becomes its result, while the scanned table stays open for its lock.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/operators/ao.h"

namespace orlo::engine {

class TZEMDatabase;

// The fields a select list of plain columns shows and the names it shows them under, as
// ResolveSelectList projects the scan on them.
struct TZEMScanProjection {
    std::vector<std::string> fieldNames;
    std::vector<std::string> newNames;
};

// Each item's field, under its alias or else its own name, up to highestIndex.
TZEMScanProjection ProjectionOf(const std::vector<TZEMSelectListItem>& items,
                                std::int32_t highestIndex);

class TZEMAOTable final : public TZEMAO {
  public:
    // Takes the table component over and opens it (10303 when that fails); database gives
    // the temporary-files setting. A projection that ResolveSelectList will set is set at
    // the opening instead of by a second one. copiedWhole: the statement's result copies
    // every row and column of the scan, which it may read through the cursor alone; on a
    // file no other process can change, only the cursor opens then, and OpenDataSet opens
    // the dataset if the copy reads it after all.
    TZEMAOTable(const std::string& tableName, std::unique_ptr<TZEMTable> table,
                TZEMDatabase* database, const std::string& alias,
                const TZEMScanProjection* projection = nullptr, bool copiedWhole = false);
    ~TZEMAOTable() override;

    // Test-only switch: off, the table opens whole and reopens under its projection.
    static inline bool ProjectedOpenAllowed = true;
    // Test-only switch: off, a scan copied whole opens as a dataset as every scan does.
    static inline bool CursorAloneAllowed = true;

    void OpenDataSet() override;
    // The scanned table, closed as the scan's end closes it (its read lock released first),
    // for a statement that opens it again on its next run; nil where the result is a copy of
    // it or the closing failed (the table is then freed as the scan's end frees it).
    std::unique_ptr<TZEMTable> TakeClosedTable();

    void Prepare(bool isRoot, TZEMAO* bind1, TZEMLocalCursor* bind2) override;
    void ResolveSelectList(std::vector<TZEMSelectListItem>& items, std::int32_t highestIndex,
                           bool distinct) override;
    // Hands the ORDER BY lists to a projection above when no index serves them yet.
    bool TakeOrderBy(std::vector<std::string>& fieldNames, std::vector<std::string>& directions,
                     std::vector<std::string>& cases);

    // Read while the distinct rows are copied.
    void FirstRaw() override { scanned_->First(); }
    void NextRaw() override { scanned_->Next(); }
    bool EofRaw() override { return scanned_->Eof(); }

  protected:
    bool ReadsByPhysicalNo() const override;
    TZEMTable& LockedTable() override { return scanned_ != nullptr ? *scanned_ : *ResultTable; }

  private:
    // The cursor alone, with the dataset's first read, on a file no other process can
    // change; elsewhere the dataset as well.
    void OpenCursorAlone();
    // 10303 for a failed opening of the table.
    [[noreturn]] void RaiseOpenError(const std::exception& error) const;
    void CopyDistinctRows();
    // Orders a join's filtered input through an index over only the records its WHERE
    // condition takes (made, when no index serves the order, by the search the filtered
    // walk would run); false when that does not apply and the order is left as it was.
    bool OrderOverMatches(TZEMAO* bind1, TZEMLocalCursor* bind2);
    // The hidden columns of every stored field of the opened table.
    void AddStoredColumns();
    // The scanned table once the result is the distinct copy.
    std::unique_ptr<TZEMTable> scanned_;
    // The projection the table opened under, empty when it opened whole.
    TZEMScanProjection openedProjection_;
};

}  // namespace orlo::engine
