// The main window's commands on the screen: the actions with their captions and
// window-wide shortcuts, the tool bar, the control and settings buttons with their menus,
// the computer grid's context menu and input (double-click, Enter, F11, right button),
// the bill grid's input (double-click, Enter), the cell painter of both grids and the
// status bar panels. Every decision is
// MainCommands'; this class only binds widgets to it.
#pragma once

#include <QObject>
#include <map>
#include <string>

class QAction;
class QMainWindow;
class QMenu;
class QTableWidget;

namespace orlo::console {

class MainCommands;
struct ConsoleConfig;

class MainActions final : public QObject {
  public:
    // The window must hold the grids "dgcomputers" and "dgbills".
    MainActions(QMainWindow& window, MainCommands& commands);

    // The action of the name ("alogin", "areboot", ...), or none.
    QAction* Action(const std::string& name) const;
    QMenu* pmcomputer() const { return pmcomputer_; }
    QMenu* pmcontrol() const { return pmcontrol_; }
    QMenu* pmsettings() const { return pmsettings_; }

    // The enabling of the menus for the selected computer, as their popups set it.
    void pmcomputerPopup();
    void pmcontrolPopup();

    // UpdateStatusBar: one panel per text, each as wide as its text plus 8 pixels.
    void UpdateStatusBar(const ConsoleConfig& config);

    // The computer grid's current row as the commands count it (1: the first computer).
    int CurrentComputerRow() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool BillGridEvent(QObject* watched, QEvent* event);
    QAction* Add(const char* name, const QString& caption, const QKeySequence& shortcut,
                 void (MainCommands::*command)());
    void BuildMenus();

    QMainWindow& window_;
    MainCommands& commands_;
    QTableWidget* dgcomputers_ = nullptr;
    QTableWidget* dgbills_ = nullptr;
    QObject* computer_area_ = nullptr;  // dgcomputers' viewport
    QObject* bill_area_ = nullptr;      // dgbills' viewport
    std::map<std::string, QAction*> actions_;
    QMenu* pmcomputer_ = nullptr;
    QMenu* pmcontrol_ = nullptr;
    QMenu* pmsettings_ = nullptr;
};

}  // namespace orlo::console
