// Cell text placement as a table (a centred text wider than its cell included), the
// alignment and ink of each computer state, and the status bar's panels by price mode.
#include "console/commands/grid_drawing.h"

#include <gtest/gtest.h>

#include "common/display_texts.h"
#include "console/commands/status_bar.h"
#include "console/data/console_config.h"
#include "console/sessions/computer.h"

namespace orlo::console {
namespace {

// Compares the figures and texts of the console's grids and status bar with values worked out by
// hand, without a window. Text placement takes a cell's edge, its width and the text's width and
// gives the origin; colour and alignment follow from a computer's connection, session and bill
// fields. The status bar test goes one step further back, parsing a price setting into a config
// and reading the panel texts from that.
TEST(GridDrawingTest, CellTextOrigins) {
    // The first four numbers are the cell's left, top and width and the width of the text; x and y
    // are the expected origin.
    const struct {
        int left, top, width, text;
        CellAlign align;
        int x, y;
        const char* shows;
    } cases[] = {
        {10, 20, 100, 30, CellAlign::kLeft, 12, 21, "2 pixels in"},
        {10, 20, 100, 30, CellAlign::kRight, 77, 21, "ends 3 before the right edge 110"},
        {10, 20, 100, 30, CellAlign::kCenter, 44, 21, "(100-30-1)/2 = 34"},
        {10, 20, 100, 31, CellAlign::kCenter, 44, 21, "(100-31-1)/2 = 34"},
        {10, 20, 100, 120, CellAlign::kCenter, 0, 21, "(100-120-1)/2 = -10 towards zero"},
        {10, 20, 100, 102, CellAlign::kCenter, 9, 21, "(100-102-1)/2 = -1 (not -2)"},
        {0, 0, 50, 80, CellAlign::kRight, -33, 1, "wider than the cell: starts left of it"},
    };
    for (const auto& c : cases) {
        // Right alignment gives 10 + 100 - 30 - 3 = 77. Centring adds (width - text - 1) / 2 to
        // the left edge, and integer division drops the fraction towards zero: for a text of 102
        // that is -3 / 2 = -1, hence 9. A shift or a floor would give 8.
        const CellTextOrigin origin = DrawCellText(c.left, c.top, c.width, c.text, c.align);
        EXPECT_EQ(origin.x, c.x) << c.shows;
        EXPECT_EQ(origin.y, c.y) << c.shows;
    }
}

TEST(GridDrawingTest, AlignmentAndInkByState) {
    // No object lives at this address. Ink and alignment have to follow from the pointer being
    // set, not from anything read through it.
    ClientConnection* const connected = reinterpret_cast<ClientConnection*>(0x10);
    tcomputer offline, free, running, unpaid;
    free.connection = running.connection = connected;
    // Times are day numbers with the time of day as fraction. A login without a logout makes the
    // running session; the unpaid computer also gets a logout 0.1 day later.
    running.login = unpaid.login = 46000.5;
    unpaid.logout = 46000.6;
    unpaid.bill_number = -1;
    EXPECT_EQ(ComputerRowInk(offline), RowInk::kRed);
    EXPECT_EQ(ComputerRowInk(unpaid), RowInk::kRed);
    EXPECT_EQ(ComputerRowInk(free), RowInk::kBlack);
    EXPECT_EQ(ComputerRowInk(running), RowInk::kBlue);
    // The same unpaid computer turns from red to blue by its connection alone.
    unpaid.connection = connected;
    EXPECT_EQ(ComputerRowInk(unpaid), RowInk::kBlue) << "connected with an open bill";
    for (int column = 0; column < 9; ++column) {
        // Columns 2 to 7 are right-aligned only while a session runs; column 8 is so for the free
        // computer too.
        const bool session_column = column >= 2;
        EXPECT_EQ(ComputerCellAlign(running, column),
                  session_column ? CellAlign::kRight : CellAlign::kLeft);
        EXPECT_EQ(ComputerCellAlign(free, column),
                  column == 8 ? CellAlign::kRight : CellAlign::kLeft);
    }
    EXPECT_EQ(BillCellAlign(0), CellAlign::kLeft);
    EXPECT_EQ(BillCellAlign(1), CellAlign::kRight);
    EXPECT_EQ(BillCellAlign(2), CellAlign::kLeft);
}

TEST(StatusBarTest, PanelsByPriceMode) {
    // The first line of the setting is the price mode, the second a price, and further lines are
    // threshold\price pairs. Mode 1 shows the second line's 60, modes 2 and 3 show one panel per
    // pair, in minutes or hours, and the unknown mode 7 shows a question mark.
    const struct {
        const char* price;
        std::vector<std::string> tariff_panels;
    } cases[] = {
        {"1\r\n60\r\n", {"Price per hour: " + common::MoneyText(common::Money::FromUnits(60))}},
        {"2\r\n60\r\n0\\50\r\n30\\40\r\n60\\30\r\n",
         {">0 min: " + common::MoneyText(common::Money::FromUnits(50)),
          ">30 min: " + common::MoneyText(common::Money::FromUnits(40)),
          ">60 min: " + common::MoneyText(common::Money::FromUnits(30))}},
        {"3\r\n60\r\n8\\50\r\n20\\70\r\n",
         {">8h: " + common::MoneyText(common::Money::FromUnits(50)),
          ">20h: " + common::MoneyText(common::Money::FromUnits(70))}},
        {"4\r\n60\r\n", {"Custom price calculation"}},
        {"7\r\n60\r\n", {"?"}},
    };
    for (const auto& c : cases) {
        ConsoleConfig config;
        config.FreeMinutes = 5;
        ParsePriceSetting(c.price, config.Price);
        // The test sets just the free minutes and the price, so the 15 minutes rest on what the
        // config otherwise holds; a changed default shows up here.
        std::vector<std::string> expected{"Free: 5 min", "Min.: 15 min"};
        expected.insert(expected.end(), c.tariff_panels.begin(), c.tariff_panels.end());
        EXPECT_EQ(StatusBarTexts(config), expected) << c.price;
    }
    EXPECT_EQ(StatusPanelWidth(40), 48);
}

}  // namespace
}  // namespace orlo::console
