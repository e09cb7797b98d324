/*
 * Computes text positions, alignments and row colours from numbers and a computer's state, leaving
 * all painting to the caller.
 */
#include "console/commands/grid_drawing.h"

#include "console/sessions/computer.h"

namespace orlo::console {

CellTextOrigin DrawCellText(int left, int top, int width, int textWidth, CellAlign align) {
    switch (align) {
        case CellAlign::kRight:
            // With left 10, width 50 and a text 20 wide, x is 37 and the text ends at 57, three
            // before 60.
            return {left + width - 3 - textWidth, top + 1};
        case CellAlign::kCenter:
            // Integer division truncates towards zero, also for a text wider than the cell.
            return {left + (width - textWidth - 1) / 2, top + 1};
        case CellAlign::kLeft:
            break;
    }
    return {left + 2, top + 1};
}

CellAlign ComputerCellAlign(const tcomputer& computer, int column) {
    if (column == 8) return CellAlign::kRight;
    // Columns 0 and 1 stay left-aligned even during a session.
    if (column >= 2 && computer.login != 0) return CellAlign::kRight;
    return CellAlign::kLeft;
}

CellAlign BillCellAlign(int column) {
    return column == 1 ? CellAlign::kRight : CellAlign::kLeft;
}

RowInk ComputerRowInk(const tcomputer& computer) {
    // Tested first, so an offline computer is red even when it is free.
    if (ConnectionState(computer) == kOffline) return RowInk::kRed;
    return IsFree(computer) ? RowInk::kBlack : RowInk::kBlue;
}

}  // namespace orlo::console
