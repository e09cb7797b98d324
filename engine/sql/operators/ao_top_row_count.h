// TZEMAOSQLTopRowCount: the TOP window over one input, read row by row into its result.
// Invariant: the window's offset is applied once, here; the input is only capped at the
// rows the window can reach (FirstRow - 1 + Count), so that it may stop early.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/sql/operators/ao.h"

namespace orlo::engine {

class TZEMAOSQLTopRowCount : public TZEMAO {
  public:
    // Takes over the input's shown columns; an input without a select list (a scan of
    // "*") shows every column.
    explicit TZEMAOSQLTopRowCount(std::unique_ptr<TZEMAO> child)
        : TZEMAOSQLTopRowCount(std::move(child), true) {}

    void FirstRaw() override { Left->First(); }
    void NextRaw() override { Left->Next(); }
    bool EofRaw() override { return Left->Eof(); }
    std::int64_t RecordCountRaw() override { return Left->RecordCount(); }
    bool ReadsInputRows() const override { return true; }
    void SetTopRowCount(std::int64_t firstRow, std::int64_t count) override;

  protected:
    // showUnresolved false: the columns of an input without a select list keep their
    // hidden flags, for a select list of this operator to reveal.
    TZEMAOSQLTopRowCount(std::unique_ptr<TZEMAO> child, bool showUnresolved);
};

}  // namespace orlo::engine
