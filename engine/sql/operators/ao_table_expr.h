// TZEMAOTableExpr: a projection over one input that computes the select list (expression
// columns), DISTINCT and ORDER BY into its result. It reads and caps its input as the
// row-limit operator does; an ORDER BY that a scan below cannot serve from an index is
// taken over and sorted here, on columns added to the result when the list lacks them.
#pragma once

#include <memory>

#include "engine/sql/operators/ao_top_row_count.h"

namespace orlo::engine {

class TZEMAOTableExpr final : public TZEMAOSQLTopRowCount {
  public:
    // Takes over the input's shown columns; the columns of an input without a select list
    // stay hidden until this operator's select list names them.
    explicit TZEMAOTableExpr(std::unique_ptr<TZEMAO> child)
        : TZEMAOSQLTopRowCount(std::move(child), false) {}

    void Prepare(bool isRoot, TZEMAO* bind1, TZEMLocalCursor* bind2) override;
    bool StreamsToParent() const override { return ReadByGrouping; }

    // Set by a grouping above before Prepare: it reads this projection row by row, as its
    // input makes them, instead of from a sorted copy.
    bool ReadByGrouping = false;

  private:
    void TakeScanOrderBy();
};

}  // namespace orlo::engine
