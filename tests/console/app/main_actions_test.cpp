// The main window with its commands offscreen: the computer grid painted into an image
// (cream behind the selected row, the fuchsia frame out to the grid's width, the ink of
// each state), the actions' shortcuts, the menus' enabling for the selected computer, the
// status bar's panels, and pictures of the window and its menus; the bill grid over real
// open bills, its cells and paint, and Enter and double-click showing the row's bill.
#include "console/app/main_actions.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTableWidget>
#include <cstdlib>
#include <deque>
#include <set>

#include "console/app/command_ports.h"
#include "console/app/forlosrv.h"
#include "console/app/grid_cell_delegate.h"
#include "console/bills/bill_choices.h"
#include "console/commands/main_commands.h"
#include "console/data/data_module.h"
#include "console/sessions/sessions.h"
#include "platform/os/user_locale.h"
#include "tests/console/app/main_window_rig.h"
#include "tests/console/bill_rig.h"
#include "tests/console/server_fakes.h"
#include "tests/console/session_fakes.h"
#include "tests/support/temp_folder.h"

namespace orlo::console {
namespace {

// Checks the main window by putting computers or bills into known states, running its actions and
// events, and reading what the grids then hold or paint. MainActionsTest answers the commands with
// GridPorts, which notes the windows asked for, while MainWindowBillsTest runs the real
// ConsoleCommandPorts over a bill rig. In both, the commands are built over the ports and the
// actions over the commands, so the constructor has to hand the actions back to the ports
// afterwards. Paint checks render a grid's viewport into an image and sample pixels at places
// worked out from the row's band.
void Shoot(QWidget& widget, const char* name) {
    if (const char* shots = std::getenv("ORLO_SCREENSHOT_DIR")) {
        widget.grab().save(QString(shots) + "/" + name + ".png");
    }
}

// Whether a pixel of the row's band (inside its cells) has this colour.
bool RowHas(const QImage& image, const QRect& band, const QColor& colour) {
    // The margins keep frame and grid lines from counting as cell content. For a band 30 pixels
    // high starting at 0, bottom() is 29 and y runs from 2 to 27.
    for (int y = band.top() + 2; y < band.bottom() - 1; ++y) {
        for (int x = band.left() + 1; x < band.right(); ++x) {
            // One pixel of the exact colour is enough; the blended edges of smoothed letters do
            // not match.
            if (image.pixelColor(x, y) == colour) return true;
        }
    }
    return false;
}

// The row's band across the grid's viewport.
QRect Band(const QTableWidget& grid, int row) {
    // These are viewport coordinates, the same as those of the image Painted returns, so a band
    // can be used on that image directly.
    return QRect(0, grid.rowViewportPosition(row), grid.viewport()->width(), grid.rowHeight(row));
}

QImage Painted(QTableWidget& grid) {
    // Lets pending layout and selection changes take effect first, so the picture shows the state
    // the test has just set.
    QApplication::processEvents();
    // The image has the viewport's own size, so one image pixel stands for one viewport position,
    // and it has no alpha channel to upset the colour comparisons.
    QImage image(grid.viewport()->size(), QImage::Format_RGB32);
    grid.viewport()->render(&image);
    return image;
}

// Gives every question a fixed or simple answer and turns the other requests into nothing, so a
// command can run to its end without a prompt or a network. Only the windows asked for are kept.
class GridPorts final : public MainCommandPorts {
  public:
    int CurrentComputerRow() override {
        // The pointer stays null until the fixture's constructor sets it; up to then the first row
        // is the answer.
        return actions != nullptr ? actions->CurrentComputerRow() : 0;
    }
    bool AskPassword() override { return true; }
    void WakeComputer(const tcomputer&) override {}
    std::string PeerAddress(const tcomputer&) override { return {}; }
    bool HasOpenBill(const tcomputer& computer) override { return computer.bill_number != 0; }
    void ShowBill(tcomputer&) override {}
    void ShowBillAtRow(int) override {}
    void NewCounterBill() override {}
    void ShowWindow(Window window) override { shown.push_back(window); }
    MainActions* actions = nullptr;
    std::vector<Window> shown;
};

// Acts like a dialog the user cancels: it returns false and leaves the result untouched.
class NoDialog final : public SessionDialogPort {
  public:
    bool ShowSessionDialog(const std::vector<std::string>&, const std::string&, bool,
                           SessionDialogResult&) override {
        return false;
    }
};

class MainActionsTest : public ::testing::Test, protected test::MainWindowRig {
  protected:
    // The commands and actions are members and already exist here. The computers are brought into
    // their states before ShowComputers puts them into the grid.
    MainActionsTest() {
        platform::SetUserLocale("en_US");
        data.CreateIfMissing();
        window.Bind(main, &sessions);
        main.FormCreate();
        // PC1 offline, PC2 free, PC3 running, PC4 connected with an unpaid bill.
        for (int i = 1; i <= 4; ++i) {
            const std::string name = "PC" + std::to_string(i);
            tcomputer& computer = sessions.RestoreComputer(name, {});
            // Without a connection PC1 stays offline.
            if (i == 1) continue;
            sessions.RegisterComputer(connections.emplace_back(), name, "");
            // PC4 logs in just as PC3 does, since its unpaid bill can only come from a session
            // that has ended.
            if (i >= 3) sessions.LoginComputer(computer, {}, 0);
            if (i == 4) sessions.LogoutComputer(computer, false);
        }
        ports.actions = &actions;
        // A fixed size gives the paint checks the same room on each run.
        window.resize(900, 500);
        window.ShowComputers();
        window.show();
        QApplication::processEvents();
    }

    // The order of these members matters: commands refers to ports and dialog, and actions refers
    // to commands.
    GridPorts ports;
    NoDialog dialog;
    MainCommands commands{{config, sessions, sender, messages, dialog, ports}};
    MainActions actions{window, commands};
    // The window belongs to a base class and is complete by now, so its grid can already be found.
    QTableWidget* grid = window.findChild<QTableWidget*>("dgcomputers");
};

TEST_F(MainActionsTest, GridPaintsFillFrameAndInk) {
    grid->setCurrentCell(2, 0);  // PC3
    const QImage image = Painted(*grid);
    const auto band = [&](int row) { return Band(*grid, row); };
    const int width = grid->viewport()->width();
    const QRect selected = band(2);
    // The last pixel of the viewport, so the frame has to run the full width and not stop at a
    // cell's edge.
    EXPECT_EQ(image.pixelColor(width - 1, selected.center().y()), kFuchsia)
        << "the frame's right side at the grid's total width";
    EXPECT_EQ(image.pixelColor(0, selected.center().y()), kFuchsia);
    EXPECT_EQ(image.pixelColor(width / 2, selected.top()), kFuchsia);
    // This point lies inside the frame near the right end of the row, clear of the text; the same
    // point one row up is plain white.
    EXPECT_EQ(image.pixelColor(width - 4, selected.top() + 3), kCream) << "cream fill";
    EXPECT_EQ(image.pixelColor(width - 4, band(1).top() + 3), QColor(Qt::white));
    EXPECT_TRUE(RowHas(image, band(0), QColor(Qt::red))) << "offline";
    EXPECT_TRUE(RowHas(image, band(1), QColor(Qt::black))) << "free";
    // Blue marks a session or an unpaid bill, so a free computer must show none of it.
    EXPECT_FALSE(RowHas(image, band(1), QColor(Qt::blue)));
    EXPECT_TRUE(RowHas(image, band(2), QColor(Qt::blue))) << "running";
    EXPECT_TRUE(RowHas(image, band(3), QColor(Qt::blue))) << "connected, unpaid";
    EXPECT_FALSE(RowHas(image, band(1), kFuchsia)) << "no frame on other rows";
    // The last two entries tell empty from zero: a free computer leaves column 2 blank, while a
    // running one shows 0 in column 8.
    const struct {
        int row, column;
        const char* text;
    } cells[] = {{0, 1, "Offline"},    {1, 1, "Logged out"}, {2, 1, "Logged in"},
                 {3, 1, "Waiting..."}, {1, 2, ""},           {2, 8, "0"}};
    for (const auto& c : cells) {
        EXPECT_EQ(grid->item(c.row, c.column)->text().toStdString(), c.text)
            << c.row << "," << c.column;
    }
    if (const char* shots = std::getenv("ORLO_SCREENSHOT_DIR")) {
        image.save(QString(shots) + "/dgcomputers.png");
    }
    Shoot(window, "forlosrv_commands");
}

TEST_F(MainActionsTest, ActionsMenusAndStatusBar) {
    const struct {
        const char* action;
        const char* caption;
        const char* shortcut;
    } table[] = {
        {"alogin", "Login", "Ctrl+I"},
        {"alogout", "Logout", "Ctrl+O"},
        {"achange", "Change", "Ctrl+G"},
        {"abill", "Bill", ""},
        {"amove", "Move", "Ctrl+M"},
        {"aswitch", "Switch", "Ctrl+W"},
        {"amessage", "Message", "Ctrl+E"},
        {"anewbill", "New bill", "Ctrl+B"},
        {"areview", "Review", "Ctrl+R"},
        {"aprepaid", "Prepaid", "Ctrl+D"},
        {"acontrol", "Control panel", "Ctrl+L"},
        {"aprintsetup", "Print setup", "Ctrl+P"},
        {"aabout", "About ...", "F1"},
        {"aremove", "Remove", "Del"},
        {"amaintenanceall", "All computers maintenance", ""},
        {"alogoff", "Logoff", ""},
    };
    for (const auto& row : table) {
        QAction* action = actions.Action(row.action);
        ASSERT_NE(action, nullptr) << row.action;
        EXPECT_EQ(action->text().toStdString(), row.caption);
        // toString() gives the portable spelling, the same on each platform, and an empty text
        // where an action has no shortcut.
        EXPECT_EQ(action->shortcut().toString().toStdString(), row.shortcut) << row.action;
    }
    grid->setCurrentCell(0, 0);  // offline PC1
    // The items are enabled or disabled when the menu is about to open, so the handler has to run
    // again after each change of row.
    actions.pmcomputerPopup();
    EXPECT_TRUE(actions.Action("awakeup")->isEnabled());
    EXPECT_TRUE(actions.Action("aremove")->isEnabled());
    EXPECT_FALSE(actions.Action("areboot")->isEnabled());
    EXPECT_FALSE(actions.Action("alogin")->isEnabled());
    grid->setCurrentCell(1, 0);  // free PC2
    // alogin is still off from PC1's popup although PC2 is free, because this handler does not
    // touch it; the pmcomputerPopup call below turns it on.
    actions.pmcontrolPopup();
    EXPECT_TRUE(actions.Action("areboot")->isEnabled());
    EXPECT_TRUE(actions.Action("amaintenance")->isEnabled());
    EXPECT_FALSE(actions.Action("alogin")->isEnabled())
        << "the control menu leaves the session items";
    actions.pmcomputerPopup();
    EXPECT_TRUE(actions.Action("alogin")->isEnabled());
    // popup() returns at once, unlike exec(), so the test can go on; the events that follow let
    // the menu lay itself out before its picture, and it is hidden before the next one opens.
    actions.pmcomputer()->popup(window.mapToGlobal(QPoint(100, 100)));
    QApplication::processEvents();
    Shoot(*actions.pmcomputer(), "pmcomputer");
    actions.pmcomputer()->hide();
    actions.pmcontrol()->popup(window.mapToGlobal(QPoint(100, 100)));
    QApplication::processEvents();
    Shoot(*actions.pmcontrol(), "pmcontrol");
    actions.pmcontrol()->hide();
    actions.pmsettings()->popup(window.mapToGlobal(QPoint(100, 100)));
    QApplication::processEvents();
    Shoot(*actions.pmsettings(), "pmsettings");
    actions.pmsettings()->hide();

    // Goes from the action through the commands to the port, which only notes the window, so no
    // dialog opens here.
    actions.Action("amove")->trigger();
    EXPECT_EQ(ports.shown, std::vector<MainCommandPorts::Window>{MainCommandPorts::kMove});

    // Three lines with a backslash make three tiers, which with the free and minimum panels gives
    // five. The doubled backslash in the source is a single one in the text.
    ParsePriceSetting("2\r\n60\r\n0\\50\r\n30\\40\r\n60\\30\r\n", config.Price);
    actions.UpdateStatusBar(config);
    auto panels = window.statusBar()->findChildren<QLabel*>("statuspanel");
    ASSERT_EQ(panels.size(), 5) << "free, minimum and three tiers";
    EXPECT_EQ(panels[0]->text().toStdString(), "Free: 0 min");
    for (QLabel* panel : panels) {
        // Measured with the status bar's own font, so it holds for any font: a text 60 pixels wide
        // needs a panel of 68.
        EXPECT_EQ(panel->width(),
                  window.statusBar()->fontMetrics().horizontalAdvance(panel->text()) + 8);
    }
    ParsePriceSetting("1\r\n60\r\n", config.Price);
    actions.UpdateStatusBar(config);
    QApplication::processEvents();
    // processEvents does not carry out deleteLater when no event loop is running, so the deletion
    // is forced here; otherwise old panels waiting to be deleted would still be counted.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.statusBar()->findChildren<QLabel*>("statuspanel").size(), 3);
}

// The window over real bills in a database: a counter bill with three goods at 2.00, a
// computer's bill after a 30-minute session at the default 60.00 an hour, and an empty
// counter bill, in that order.
class MainWindowBillsTest : public ::testing::Test {
  protected:
    // The bills are opened in the order their rows are expected, and tests address them by row: 0
    // for Table 1, 1 for PC1 and 2 for Bar.
    MainWindowBillsTest() {
        platform::SetUserLocale("en_US");
        window.Bind(main, &rig.sessions, &rig.bills);
        ports.SetActions(&actions);
        OpenBill& table = rig.CounterBill("Table 1");
        rig.bills.ChangeItemCount(table, "Cola", kGoodsItem, 1, common::Money::FromUnits(2), 3);
        rig.SessionOf("PC1", 30);
        rig.CounterBill("Bar");
        window.resize(900, 500);
        // Brings the bill grid's page to the front; paint and click positions need a grid that is
        // visible and laid out.
        window.SetPage(1);
        window.RefreshGrids();
        window.show();
        QApplication::processEvents();
    }

    // Takes y in viewport coordinates and sends the event to the viewport, where a scroll area
    // receives its mouse input. Only the double-click is sent, without the press and release a
    // real mouse gives before it.
    void DoubleClick(int y) {
        const QPointF at(grid->viewport()->width() / 2.0, y);
        QMouseEvent click(QEvent::MouseButtonDblClick, at, grid->viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &click);
    }
    void PressEnter() {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(grid, &enter);
    }

    int argc = 1;
    char name[8] = "orlosrv";
    char* argv[1] = {name};
    QApplication application{argc, argv};
    // Comes before the rig, whose database file lies in this folder, so at the end the rig is
    // destroyed first.
    orlo::test::TempFolder folder;
    test::BillRig rig{folder.File("orlosrv.zdb")};
    Tforlosrv window;
    ServerMain main{
        rig.config,
        {rig.data, window, rig.messages, rig.clock, &rig.sessions, nullptr, "0.1", "operator"}};
    // One object fills two places in the ports below.
    BillChoices choices{rig.bills};
    tcards card_types;
    // Built before the actions and without a session dialog; SetActions in the constructor and
    // SetSessionDialog in a test supply them later.
    ConsoleCommandPorts ports{{window,
                               rig.data,
                               rig.config,
                               rig.sessions,
                               rig.sender,
                               rig.messages,
                               rig.view,
                               rig.bills,
                               choices,
                               choices,
                               card_types,
                               rig.clock,
                               "0.1",
                               {},
                               {},
                               {}}};
    NoDialog dialog;
    MainCommands commands{{rig.config, rig.sessions, rig.sender, rig.messages, dialog, ports}};
    MainActions actions{window, commands};
    QTableWidget* grid = window.findChild<QTableWidget*>("dgbills");
};

TEST_F(MainWindowBillsTest, RowsPerOpenBillPaintedLikeTheComputerGrid) {
    // Three goods at 2.00 make 6.00, and half an hour at 60.00 makes 30.00. The last column names
    // the computer, so counter bills leave it empty, while an empty bill still shows a total of
    // zero.
    const std::vector<std::vector<std::string>> expected{
        {"Table 1", "$6.00", ""}, {"PC1", "$30.00", "PC1"}, {"Bar", "$0.00", ""}};
    ASSERT_EQ(grid->rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        std::vector<std::string> texts;
        for (int column = 0; column < 3; ++column)
            texts.push_back(grid->item(row, column)->text().toStdString());
        EXPECT_EQ(texts, expected[row]) << row;
        // Tested as a flag because the alignment may carry a vertical part as well.
        EXPECT_TRUE(grid->item(row, 1)->textAlignment() & Qt::AlignRight) << "totals right";
    }
    grid->setCurrentCell(1, 0);
    const QImage image = Painted(*grid);
    const QRect selected = Band(*grid, 1);
    const int width = grid->viewport()->width();
    EXPECT_EQ(image.pixelColor(width - 1, selected.center().y()), kFuchsia);
    EXPECT_EQ(image.pixelColor(0, selected.center().y()), kFuchsia);
    EXPECT_EQ(image.pixelColor(width - 4, selected.top() + 3), kCream);
    EXPECT_TRUE(RowHas(image, selected, QColor(Qt::black)));
    EXPECT_FALSE(RowHas(image, Band(*grid, 0), kFuchsia));
    Shoot(window, "forlosrv_bills");

    // The grid is refreshed by hand after the payment; the rows then move up, so PC1 goes from row
    // 1 to row 0.
    rig.bills.PayAndClose(*rig.bills.FindBillByName("Table 1"), false);
    window.RefreshGrids();
    ASSERT_EQ(grid->rowCount(), 2) << "a paid bill leaves the grid";
    EXPECT_EQ(grid->item(0, 0)->text().toStdString(), "PC1");
}

// One bill's change rewrites its own row of the grid and no other; a bill the grid does
// not show yet brings the whole list in.
TEST_F(MainWindowBillsTest, RefreshBillRewritesItsRowAlone) {
    // Connected after the constructor has filled the grid, so the set holds only rows changed from
    // here on.
    std::set<int> changed;
    QObject::connect(grid->model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& top, const QModelIndex& bottom) {
                         for (int row = top.row(); row <= bottom.row(); ++row) changed.insert(row);
                     });
    OpenBill& bar = *rig.bills.FindBillByName("Bar");
    rig.bills.ChangeItemCount(bar, "Cola", kGoodsItem, 1, common::Money::FromUnits(2), 1);
    window.RefreshBill(bar);
    // Only Bar's row, the third, was rewritten; its new total is one good at 2.00.
    EXPECT_EQ(changed, std::set<int>{2});
    EXPECT_EQ(grid->item(2, 1)->text().toStdString(), "$2.00");
    OpenBill& late = rig.CounterBill("Late");
    // Late has no row to rewrite, so the same call has to add one, and the bill comes last as the
    // newest.
    window.RefreshBill(late);
    ASSERT_EQ(grid->rowCount(), 4);
    EXPECT_EQ(grid->item(3, 0)->text().toStdString(), "Late");
}

TEST_F(MainWindowBillsTest, EnterAndDoubleClickShowTheRowsBill) {
    // The view's own Enter handling would report the row as activated.
    int activated = 0;
    QObject::connect(grid, &QAbstractItemView::activated, [&] { ++activated; });
    // Clears the current cell, so that Enter has no row to act on.
    grid->setCurrentIndex({});
    PressEnter();
    EXPECT_TRUE(rig.windows.shown.empty()) << "no current row: nothing";
    grid->setCurrentCell(1, 0);
    PressEnter();
    DoubleClick(Band(*grid, 2).center().y());
    // 40 pixels under the last row there is no bill, so this click must add nothing to the names
    // compared below.
    DoubleClick(Band(*grid, 2).bottom() + 40);  // below the last row
    // PC1 comes from Enter on the current row 1 and Bar from the double-click on row 2, in that
    // order.
    EXPECT_EQ(rig.windows.shown, (std::vector<std::string>{"PC1", "Bar"}));
    EXPECT_EQ(activated, 0) << "Enter is consumed";
}

// Ctrl+B opens a counter bill under the name asked and shows its window at once; a
// cancelled name opens nothing and shows nothing.
TEST_F(MainWindowBillsTest, NewBillShowsTheNewBillsWindow) {
    QAction* newBill = actions.Action("anewbill");
    ASSERT_EQ(newBill->shortcut(), QKeySequence("Ctrl+B"));
    // Queues the answer to the name prompt. The hex escapes end properly here because the letters
    // after them, r and p, are not hex digits.
    rig.windows.names.push_back("Kav\xE1rna U L\xEDpy");  // "Kavárna U Lípy" in windows-1252
    newBill->trigger();
    ASSERT_NE(rig.bills.FindBillByName("Kav\xE1rna U L\xEDpy"), nullptr);
    EXPECT_EQ(rig.windows.shown, (std::vector<std::string>{"Kav\xE1rna U L\xEDpy"}));
    // An empty optional stands for a cancelled prompt.
    rig.windows.names.push_back(std::nullopt);
    newBill->trigger();
    // The three bills of the fixture and the one just made.
    EXPECT_EQ(rig.bills.OpenBills().size(), 4u) << "a cancelled name makes no bill";
    EXPECT_EQ(rig.windows.shown.size(), 1u);
}

// A bill window's Change: the session dialog captioned "Change" over the bill's computer
// alone, its terms taken on OK; nothing when the dialog is cancelled or no session runs.
TEST_F(MainWindowBillsTest, BillChangeRunsTheSessionDialogOverItsComputer) {
    // Stands in for the user: it notes each call and, once ok is set, returns new terms as if OK
    // had been pressed. While ok is false it leaves the result alone, as a cancelled dialog does.
    struct Dialog final : SessionDialogPort {
        bool ShowSessionDialog(const std::vector<std::string>& names, const std::string& caption,
                               bool enableTerms, SessionDialogResult& result) override {
            // Caption and terms flag go into one text, so a single comparison covers both.
            calls.push_back(caption + ":" + (enableTerms ? "terms" : "-"));
            shown = names;
            if (!ok) return false;
            result.computer = computer;
            result.customer_name = "Ren\351e";  // "Renée" (octal: a hex escape eats the "e")
            result.limit_kind = kTimeLimit;
            result.limit_value = common::Money::FromUnits(90);
            return true;
        }
        bool ok = false;
        tcomputer* computer = nullptr;
        std::vector<std::string> calls, shown;
    } dialog;
    // Inside this test the name dialog means the local one; the commands still hold the fixture's
    // NoDialog.
    ports.SetSessionDialog(&dialog);
    test::RecordingConnection& connection = rig.connections.emplace_back();
    tcomputer& running = rig.sessions.RegisterComputer(connection, "Caf\xE9 2", "");
    rig.sessions.LoginComputer(running, {.customer_name = "Jane"}, 0);
    dialog.computer = &running;

    ports.ChangeSession(running);
    EXPECT_EQ(running.customer_name, "Jane") << "cancelled: nothing changes";
    dialog.ok = true;
    // Set by hand after the cancelled call, so the check below shows that taking new terms clears
    // it.
    running.warned = true;
    ports.ChangeSession(running);
    // The cancelled call counts too: both times the dialog was asked in the same way.
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"Change:terms", "Change:terms"}));
    EXPECT_EQ(dialog.shown, (std::vector<std::string>{"Caf\xE9 2"}));
    EXPECT_EQ(running.customer_name, "Ren\351e");
    EXPECT_EQ(running.limit_kind, kTimeLimit);
    EXPECT_FALSE(running.warned);

    // PC1's session ended in the fixture, so the computer is known but has nothing to change, and
    // the count of calls stays at two.
    tcomputer& ended = *rig.sessions.FindComputer("PC1");
    ports.ChangeSession(ended);
    EXPECT_EQ(dialog.calls.size(), 2u) << "no session runs: no dialog";
}

}  // namespace
}  // namespace orlo::console
