// How the main window's two grids draw a cell, without a painter: where a cell's text
// starts, each cell's alignment and the ink of a computer's row. Pixel rules: left text
// starts 2 pixels in, right text ends 3 pixels before the cell's right edge (the first
// pixel beyond the cell), centred text starts half of (width - text width - 1) in,
// the half rounded towards zero; the text's top is one pixel below the cell's.
#pragma once

#include <cstdint>

namespace orlo::console {

struct tcomputer;

enum class CellAlign { kLeft, kRight, kCenter };

struct CellTextOrigin {
    int x = 0;
    int y = 0;
};

// The text's top-left corner in a cell at (left, top) of the width; the text is clipped
// to the cell by the caller.
CellTextOrigin DrawCellText(int left, int top, int width, int textWidth, CellAlign align);

// Column 0 to 8 of the computer grid: the session columns and the pages are
// right-aligned, the pages always, the session columns while a login time is set.
CellAlign ComputerCellAlign(const tcomputer& computer, int column);
// Column 0 to 2 of the bill grid: the total is right-aligned.
CellAlign BillCellAlign(int column);

enum class RowInk { kRed, kBlack, kBlue };
// Red while not connected, black when free, blue otherwise.
RowInk ComputerRowInk(const tcomputer& computer);

}  // namespace orlo::console
