/*
 * Binds the main window's widgets to MainCommands, with one QAction per command shared by menus,
 * tool bar and shortcut, so enabling or disabling it once takes effect in all of them. The
 * constructor registers the actions by name, then builds the menus from those names, then the tool
 * bar, which needs both. Before a menu shows, its popup method asks the commands which items apply
 * and writes the answer into the shared actions. Keys and mouse events of the two grids arrive
 * through the event filter, which turns Qt's rows from 0 into the commands' rows from 1.
 */
#include "console/app/main_actions.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>

#include "console/app/dialog_parts.h"
#include "console/app/grid_cell_delegate.h"
#include "console/commands/main_commands.h"
#include "console/commands/status_bar.h"

namespace orlo::console {

MainActions::MainActions(QMainWindow& window, MainCommands& commands)
    : QObject(&window), window_(window), commands_(commands) {
    // findChild gives null for a grid that is not there, and the code below and the event filter
    // test for that. The grids must therefore exist in the window before this object is made.
    dgcomputers_ = window.findChild<QTableWidget*>("dgcomputers");
    dgbills_ = window.findChild<QTableWidget*>("dgbills");
    if (dgcomputers_ != nullptr) computer_area_ = dgcomputers_->viewport();
    if (dgbills_ != nullptr) bill_area_ = dgbills_->viewport();
    using C = MainCommands;
    // The name is both the key in actions_ and the object name. Menus, tool bar and the enabling
    // code look actions up by it, so a renamed action must be renamed there too.
    Add("alogin", tr("Login"), QKeySequence("Ctrl+I"), &C::Login);
    Add("alogout", tr("Logout"), QKeySequence("Ctrl+O"), &C::Logout);
    Add("achange", tr("Change"), QKeySequence("Ctrl+G"), &C::Change);
    Add("abill", tr("Bill"), {}, &C::Bill);
    Add("amove", tr("Move"), QKeySequence("Ctrl+M"), &C::Move);
    Add("aswitch", tr("Switch"), QKeySequence("Ctrl+W"), &C::Switch);
    Add("amessage", tr("Message"), QKeySequence("Ctrl+E"), &C::Message);
    Add("anewbill", tr("New bill"), QKeySequence("Ctrl+B"), &C::NewBill);
    Add("areview", tr("Review"), QKeySequence("Ctrl+R"), &C::Review);
    Add("aprepaid", tr("Prepaid"), QKeySequence("Ctrl+D"), &C::Prepaid);
    Add("aprintsetup", tr("Print setup"), QKeySequence("Ctrl+P"), &C::PrintSetup);
    Add("aconfiguration", tr("Configuration"), {}, &C::Configuration);
    Add("achangepassword", tr("Change password"), {}, &C::ChangePassword);
    Add("adatabase", tr("Database"), {}, &C::Database);
    Add("apricetest", tr("Price calculation test"), {}, &C::PriceTest);
    Add("aabout", tr("About ..."), QKeySequence(Qt::Key_F1), &C::About);
    Add("areboot", tr("Reboot"), {}, &C::Reboot);
    Add("arebootall", tr("Reboot all"), {}, &C::RebootAll);
    Add("ashutdown", tr("Shutdown"), {}, &C::Shutdown);
    Add("ashutdownall", tr("Shutdown all"), {}, &C::ShutdownAll);
    Add("asleep", tr("Sleep"), {}, &C::Sleep);
    Add("asleepall", tr("Sleep all"), {}, &C::SleepAll);
    Add("awakeup", tr("Wake up"), {}, &C::WakeUp);
    Add("awakeupall", tr("Wake up all"), {}, &C::WakeUpAll);
    Add("amaintenance", tr("Computer maintenance"), {}, &C::Maintenance);
    Add("amaintenanceall", tr("All computers maintenance"), {}, &C::MaintenanceAll);
    Add("aremove", tr("Remove"), QKeySequence(Qt::Key_Delete), &C::Remove);
    Add("alogoff", tr("Logoff"), {}, &C::Logoff);
    // Must follow the Add calls, since the menus look their actions up by name, and precede the
    // tool bar, whose two buttons take the finished menus.
    BuildMenus();

    auto* tools = window.addToolBar(tr("Commands"));
    tools->setObjectName("speedbuttons");
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const char* name : {"alogin", "alogout", "areview", "achange", "amove", "amessage",
                             "aswitch", "aprepaid", "anewbill"}) {
        tools->addAction(Action(name));
    }
    tools->addSeparator();
    // The control and settings buttons drop their menus below themselves.
    for (auto [name, caption, menu] : {std::tuple{"sbcontrol", tr("Control panel"), pmcontrol_},
                                       std::tuple{"sbsettings", tr("Settings"), pmsettings_}}) {
        auto* button = new QToolButton(tools);
        button->setObjectName(name);
        button->setText(caption);
        button->setMenu(menu);
        // The button has no command of its own, so a click opens the menu at once.
        button->setPopupMode(QToolButton::InstantPopup);
        tools->addWidget(button);
    }
    // Ctrl+L pops the control menu up at its button.
    auto* acontrol = new QAction(tr("Control panel"), &window);
    acontrol->setObjectName("acontrol");
    acontrol->setShortcut(QKeySequence("Ctrl+L"));
    window.addAction(acontrol);
    actions_["acontrol"] = acontrol;
    // Made without Add because it opens a menu instead of calling a MainCommands method. The point
    // (0, height) is the button's lower left corner, so the menu hangs below it as it does after a
    // click.
    connect(acontrol, &QAction::triggered, this, [this, tools] {
        auto* button = tools->findChild<QToolButton*>("sbcontrol");
        pmcontrolPopup();
        pmcontrol_->popup(button->mapToGlobal(QPoint(0, button->height())));
    });

    for (QTableWidget* grid : {dgcomputers_, dgbills_}) {
        if (grid == nullptr) continue;
        grid->setItemDelegate(new GridCellDelegate(grid));
        // GridCellDelegate draws the lines and marks the row of the current cell itself, so the
        // view's own grid and selection are switched off to keep them from painting over that.
        grid->setShowGrid(false);
        grid->setSelectionMode(QAbstractItemView::NoSelection);
        grid->setFocusPolicy(Qt::StrongFocus);
        // Both objects are watched because key presses arrive at the grid itself and mouse events
        // at its viewport.
        grid->installEventFilter(this);
        grid->viewport()->installEventFilter(this);
        // The highlight covers a whole row, while Qt by itself repaints little more than the old
        // and new current cells. Updating the whole viewport clears the old row's frame and draws
        // the new one completely.
        connect(grid, &QTableWidget::currentCellChanged, grid->viewport(),
                qOverload<>(&QWidget::update));
    }
    if (dgbills_ != nullptr) dgbills_->horizontalHeader()->setStretchLastSection(true);
}

// Makes an action owned by the window and files it under its name. Adding it to the window keeps
// the shortcut working even if no menu or tool bar holds the action. The connection keeps a
// pointer to the commands object, which must outlive this one.
QAction* MainActions::Add(const char* name, const QString& caption, const QKeySequence& shortcut,
                          void (MainCommands::*command)()) {
    auto* action = new QAction(caption, &window_);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    window_.addAction(action);
    connect(action, &QAction::triggered, this,
            [commands = &commands_, command] { (commands->*command)(); });
    actions_[name] = action;
    return action;
}

// Gives null for an unknown name instead of adding an empty entry, as operator[] would.
QAction* MainActions::Action(const std::string& name) const {
    const auto found = actions_.find(name);
    return found == actions_.end() ? nullptr : found->second;
}

// Builds the three menus from lists of action names, in which "-" stands for a separator. An
// action may sit in two menus: "areboot" is in both pmcomputer and pmcontrol, and its enabled
// state is the same in each.
void MainActions::BuildMenus() {
    const auto menu = [this](const char* name, std::initializer_list<const char*> items) {
        auto* built = new QMenu(&window_);
        built->setObjectName(name);
        for (const char* item : items) {
            if (*item == '-') {
                built->addSeparator();
            } else {
                built->addAction(Action(item));
            }
        }
        return built;
    };
    pmcomputer_ = menu("pmcomputer", {"abill", "alogin", "alogout", "achange", "-", "areboot",
                                      "ashutdown", "awakeup", "asleep", "amaintenance", "aremove"});
    pmcontrol_ = menu("pmcontrol", {"areboot", "ashutdown", "awakeup", "asleep", "amaintenance",
                                    "aremove", "-", "arebootall", "ashutdownall", "awakeupall",
                                    "asleepall", "amaintenanceall", "-", "alogoff"});
    pmsettings_ = menu("pmsettings", {"aprintsetup", "aconfiguration", "achangepassword",
                                      "adatabase", "apricetest", "-", "aabout"});
    // aboutToShow comes before the menu is drawn, so the items already have their new state when
    // the user sees them.
    connect(pmcomputer_, &QMenu::aboutToShow, this, [this] { pmcomputerPopup(); });
    connect(pmcontrol_, &QMenu::aboutToShow, this, [this] { pmcontrolPopup(); });
}

namespace {

// The enabling of the ten items that follow a computer, as a state says.
void Apply(const std::map<std::string, QAction*>& actions, const ComputerMenuState& state,
           bool sessionItems) {
    // Pairs each action name with its flag. The names must be registered, as at() below throws for
    // an unknown one.
    const std::pair<const char*, bool> items[] = {{"areboot", state.reboot},
                                                  {"ashutdown", state.shutdown},
                                                  {"awakeup", state.wakeup},
                                                  {"asleep", state.sleep},
                                                  {"amaintenance", state.maintenance},
                                                  {"aremove", state.remove},
                                                  {"abill", state.bill},
                                                  {"alogin", state.login},
                                                  {"alogout", state.logout},
                                                  {"achange", state.change}};
    for (const auto& [name, enabled] : items) {
        const bool session =
            std::string_view(name) == "abill" || std::string_view(name) == "alogin" ||
            std::string_view(name) == "alogout" || std::string_view(name) == "achange";
        // The control menu leaves bill, login, logout and change alone, so their last state stays
        // in force for the tool bar and shortcuts.
        if (session && !sessionItems) continue;
        actions.at(name)->setEnabled(enabled);
    }
}

// Reads the present enabling back from the actions. The values are matched by position, session
// items first, which is not the order of the table in Apply, so a new field must be put in at the
// right place here.
ComputerMenuState Current(const std::map<std::string, QAction*>& actions) {
    const auto on = [&](const char* name) { return actions.at(name)->isEnabled(); };
    return {on("abill"),     on("alogin"),  on("alogout"), on("achange"),      on("areboot"),
            on("ashutdown"), on("awakeup"), on("asleep"),  on("amaintenance"), on("aremove")};
}

}  // namespace

// Hands the present enabling to the commands along with the question and applies all ten answers,
// session items included.
void MainActions::pmcomputerPopup() {
    Apply(actions_, commands_.ComputerMenu(Current(actions_)), true);
}

void MainActions::pmcontrolPopup() {
    Apply(actions_, commands_.ControlMenu(), false);
}

// Fits the panels to the texts by reusing existing labels, found by their object name. With five
// panels and three texts, panels 3 and 4 are removed and 0 to 2 get new texts; with too few,
// labels are added at the end.
void MainActions::UpdateStatusBar(const ConsoleConfig& config) {
    QStatusBar* bar = window_.statusBar();
    const std::vector<std::string> texts = StatusBarTexts(config);
    QList<QLabel*> panels = bar->findChildren<QLabel*>("statuspanel");
    for (qsizetype i = static_cast<qsizetype>(texts.size()); i < panels.size(); ++i) {
        bar->removeWidget(panels[i]);
        panels[i]->deleteLater();
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        QLabel* panel = nullptr;
        if (static_cast<qsizetype>(i) < panels.size()) {
            panel = panels[static_cast<qsizetype>(i)];
        } else {
            panel = new QLabel(bar);
            panel->setObjectName("statuspanel");
            panel->setFrameShape(QFrame::Panel);
            panel->setFrameShadow(QFrame::Sunken);
            bar->addWidget(panel);
        }
        panel->setText(platform::FromAnsi(texts[i]));
        // Measured after setText, because the width is taken from the text the panel now holds.
        panel->setFixedWidth(StatusPanelWidth(bar->fontMetrics().horizontalAdvance(panel->text())));
    }
}

// Qt's row 0 becomes 1, and 0 means that no row is current.
int MainActions::CurrentComputerRow() const {
    if (dgcomputers_ == nullptr || dgcomputers_->currentRow() < 0) return 0;
    return dgcomputers_->currentRow() + 1;
}

// Handles Enter and double-clicks for the bill grid and returns true when the event is used up.
// Other keys, such as the arrows, return false and go on to the grid.
bool MainActions::BillGridEvent(QObject* watched, QEvent* event) {
    if (watched == dgbills_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        commands_.ActivateBillRow(dgbills_->currentRow() + 1);
        return true;
    }
    if (watched == bill_area_ && event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const int row = dgbills_->rowAt(mouse->position().toPoint().y());
        // rowAt gives -1 below the last row. Such a double-click runs no command but is still used
        // up.
        if (row >= 0) commands_.ActivateBillRow(row + 1);
        return true;
    }
    return false;
}

// Returning true keeps the event from the widget, false lets Qt handle it as usual. The bill grid
// is asked first, and what it leaves is tested against the computer grid.
bool MainActions::eventFilter(QObject* watched, QEvent* event) {
    // Compared by address only: a grid may be half destroyed when its last events come.
    if (dgbills_ != nullptr && BillGridEvent(watched, event)) return true;
    if (dgcomputers_ == nullptr) return false;
    const bool grid = watched == dgcomputers_;
    const bool area = watched == computer_area_;
    if (grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            commands_.ActivateRow(CurrentComputerRow());
            return true;
        }
        if (key == Qt::Key_F11) {
            commands_.ShowComputerInfo(CurrentComputerRow());
            return true;
        }
    }
    if (area && event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const int row = dgcomputers_->rowAt(mouse->position().toPoint().y());
        if (row >= 0) commands_.ActivateRow(row + 1);
        return true;
    }
    if (area && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            const QModelIndex cell = dgcomputers_->indexAt(mouse->position().toPoint());
            // The press makes the cell under the mouse current, so that the menu opened at the
            // release concerns the row clicked. A press on empty space leaves the current row as
            // it was.
            if (cell.isValid()) dgcomputers_->setCurrentCell(cell.row(), cell.column());
            return true;
        }
    }
    if (area && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            const QModelIndex cell = dgcomputers_->indexAt(mouse->position().toPoint());
            // No menu opens over empty space or without a selected computer. popup returns at
            // once, and the chosen action then runs through its own connection.
            if (cell.isValid() && commands_.HasSelectedComputer()) {
                pmcomputer_->popup(mouse->globalPosition().toPoint());
            }
            return true;
        }
    }
    return false;
}

}  // namespace orlo::console
