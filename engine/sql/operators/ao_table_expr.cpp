// TZEMAOTableExpr: taking over a scan's ORDER BY, fitted to the projection's columns.
#include "engine/sql/operators/ao_table_expr.h"

#include "engine/sql/operators/ao_table.h"

namespace orlo::engine {

void TZEMAOTableExpr::Prepare(bool isRoot, TZEMAO* bind1, TZEMLocalCursor* bind2) {
    if (Left != nullptr && Left->IsTableScan && !HasOrderBy()) TakeScanOrderBy();
    TZEMAO::Prepare(isRoot, bind1, bind2);
}

void TZEMAOTableExpr::TakeScanOrderBy() {
    auto& scan = static_cast<TZEMAOTable&>(*Left);
    std::vector<std::string> fields;
    std::vector<std::string> directions;
    std::vector<std::string> cases;
    if (!scan.TakeOrderBy(fields, directions, cases)) return;
    std::int32_t no = 0;
    std::int32_t childNo = 0;
    // An entry naming a scan column that is shown here under its display name.
    for (std::string& entry : fields) {
        if (FindColumn(entry, no) || !scan.FindColumn(entry, childNo)) continue;
        const std::string& displayName = scan.Columns[childNo].DisplayName;
        if (!displayName.empty()) entry = displayName;
    }
    // The result table must hold every entry's column: one kept hidden here is revealed
    // (not shown), a scan column that is not here is added (not shown).
    for (const std::string& entry : fields) {
        if (FindColumn(entry, no)) {
            Columns[no].Hidden = false;
        } else if (scan.FindColumn(entry, childNo)) {
            AddChildColumn(childNo, false);
            Columns.back().Hidden = false;
        }
    }
    OrderByFields = std::move(fields);
    OrderByDirections = std::move(directions);
    OrderByCases = std::move(cases);
}

}  // namespace orlo::engine
