/*
 * Decides from cell indices alone whether the mouse is over a usable row or cell.
 */
#include "console/commands/grid_hit.h"

namespace orlo::console {

bool DBGridRowHit(bool dataSetEmpty, GridCell mouse, std::int32_t titleRows) {
    return !dataSetEmpty && mouse.row >= titleRows;
}

bool DrawGridCellHit(const DrawGridShape& grid, GridCell mouse, GridCell* current) {
    // With fixed counts of 0 or more, the lower bounds also reject the -1 of a position outside
    // the grid.
    const bool hit = mouse.column >= grid.fixedColumns && mouse.column < grid.columnCount &&
                     mouse.row >= grid.fixedRows && mouse.row < grid.rowCount;
    if (hit && current != nullptr) {
        current->row = mouse.row;
        if (!grid.rowSelect) current->column = mouse.column;
    }
    return hit;
}

}  // namespace orlo::console
