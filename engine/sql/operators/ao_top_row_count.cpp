// TZEMAOSQLTopRowCount: the input's shown columns and the window handed down as a cap.
#include "engine/sql/operators/ao_top_row_count.h"

namespace orlo::engine {

TZEMAOSQLTopRowCount::TZEMAOSQLTopRowCount(std::unique_ptr<TZEMAO> child, bool showUnresolved)
    : TZEMAO(std::move(child), nullptr, "", "") {
    Materialised = false;
    if (Left->SelectListResolved) {
        ReserveColumns(Left->VisibleColumns.size());
        for (const std::int32_t no : Left->VisibleColumns) AddChildColumn(no, true);
        return;
    }
    ReserveColumns(static_cast<std::size_t>(Left->ColumnCount()));
    for (std::int32_t no = 0; no < Left->ColumnCount(); ++no) {
        AddChildColumn(no, true);
        if (showUnresolved) Columns.back().Hidden = false;
    }
}

void TZEMAOSQLTopRowCount::SetTopRowCount(std::int64_t firstRow, std::int64_t count) {
    TZEMAO::SetTopRowCount(firstRow, count);
    // Without DISTINCT or ORDER BY here the input's first rows are the ones the window
    // takes; with them every input row may be needed. A negative count takes every row.
    std::int64_t cap = 0;
    if (TopRowCount < 0 || __builtin_add_overflow(FirstRowNo - 1, TopRowCount, &cap)) return;
    Left->SetTopRowCount(1, cap);
}

}  // namespace orlo::engine
