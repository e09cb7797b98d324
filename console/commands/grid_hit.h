// Hit tests of the mouse over the console's grids, as pure functions of what the grid
// reports for the mouse position (the cell under it, -1 where it is outside the rows or
// columns) and of the grid's shape, so that double-click and context-menu handlers are
// tested without a window.
#pragma once

#include <cstdint>

namespace orlo::console {

struct GridCell {
    std::int32_t column = -1;
    std::int32_t row = -1;
};

// A data-aware grid: true when its dataset has records and the mouse is over a record
// row, below the title row(s).
bool DBGridRowHit(bool dataSetEmpty, GridCell mouse, std::int32_t titleRows = 1);

struct DrawGridShape {
    std::int32_t columnCount = 0;
    std::int32_t rowCount = 0;
    std::int32_t fixedColumns = 0;
    std::int32_t fixedRows = 0;
    bool rowSelect = false;  // the grid selects whole rows
};

// A draw grid: true when the mouse is over a cell neither fixed nor outside the grid.
// With `current` given (the select flag), a hit makes that cell's row current, and its
// column too unless the grid selects whole rows.
bool DrawGridCellHit(const DrawGridShape& grid, GridCell mouse, GridCell* current);

}  // namespace orlo::console
