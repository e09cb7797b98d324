// Grid hit tests over a table of mouse positions: title and fixed cells, cells past the
// last row or column, an empty dataset, and what the select flag makes current.
#include "console/commands/grid_hit.h"

#include <gtest/gtest.h>

namespace orlo::console {
namespace {

TEST(GridHit, DataGridRowsBelowTheTitleOnly) {
    struct Case {
        bool empty;
        GridCell mouse;
        bool hit;
        const char* shows;
    } cases[] = {
        {false, {2, 1}, true, "first record row"},
        {false, {0, 5}, true, "indicator column still names the row"},
        {false, {2, 0}, false, "title row"},
        {false, {2, -1}, false, "below the last record"},
        {true, {2, 1}, false, "empty dataset"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DBGridRowHit(c.empty, c.mouse), c.hit) << c.shows;
    }
}

TEST(GridHit, DrawGridCellsAndSelection) {
    const DrawGridShape grid{.columnCount = 9, .rowCount = 4, .fixedColumns = 1, .fixedRows = 1};
    struct Case {
        GridCell mouse;
        bool rowSelect;
        bool hit;
        GridCell current;  // after a hit with the select flag; {5, 5} untouched
        const char* shows;
    } cases[] = {
        {{1, 1}, false, true, {1, 1}, "first free cell"},
        {{8, 3}, false, true, {8, 3}, "last cell"},
        {{8, 3}, true, true, {5, 3}, "whole-row selection keeps the column"},
        {{0, 2}, false, false, {5, 5}, "fixed column"},
        {{3, 0}, false, false, {5, 5}, "fixed row"},
        {{9, 2}, false, false, {5, 5}, "past the last column"},
        {{3, 4}, false, false, {5, 5}, "past the last row"},
        {{-1, -1}, false, false, {5, 5}, "outside the grid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        DrawGridShape shape = grid;
        shape.rowSelect = c.rowSelect;
        EXPECT_EQ(DrawGridCellHit(shape, c.mouse, nullptr), c.hit);
        GridCell current{5, 5};
        EXPECT_EQ(DrawGridCellHit(shape, c.mouse, &current), c.hit);
        EXPECT_EQ(current.column, c.current.column);
        EXPECT_EQ(current.row, c.current.row);
    }
}

}  // namespace
}  // namespace orlo::console
