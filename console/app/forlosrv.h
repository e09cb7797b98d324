// Tforlosrv: the console's main window. It holds the widgets (user, date and time, the
// language button, the pages "Computers" and "Bills" with their grids, the wait panel and
// the status bar) and its timers, and passes every decision to ServerMain and Sessions;
// it is the ServerWindow and SessionView those talk to. Closing it asks ServerMain first.
// The grids show one row per computer and one per open bill, in list order; a repaint
// rewrites only the cells whose text, ink or alignment changed, and a session tick
// repaints only its computer's row and its bill's row, so a round of ticks costs one
// row of each grid per computer.
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <functional>

#include "console/commands/server_main.h"

class QLabel;
class QTabWidget;
class QTableWidget;
class QTimer;
class QFrame;

namespace orlo::console {

class Sessions;
class Bills;
struct OpenBill;

class Tforlosrv final : public QMainWindow, public ServerWindow, public SessionView {
  public:
    explicit Tforlosrv(QWidget* parent = nullptr);
    ~Tforlosrv() override;

    // The logic this window serves; set once, before FormCreate. Without bills the bill
    // grid stays empty.
    void Bind(ServerMain& main, Sessions* sessions, const Bills* bills = nullptr);
    // Starts the clock, session tick and wait animation timers.
    void StartTimers();
    // A client has connected: the wait animation stops and its panel goes.
    void HideWaitPanel();

    // ---- ServerWindow ----
    bool SetPage(std::int32_t index) override;
    std::int32_t Page() const override;
    std::int32_t ReviewPage() const override { return reviewPage_ ? reviewPage_() : 0; }
    // Where the review window's page in front is read when the window closes.
    void SetReviewPage(std::function<std::int32_t()> page) { reviewPage_ = std::move(page); }
    WindowPlacement Placement() const override;
    void SetPlacement(const WindowPlacement& placement) override;
    std::pair<std::int32_t, std::int32_t> ScreenSize() const override;
    void SetCaption(const std::string& caption) override;
    void SetUserName(const std::string& name) override;
    void ShowClock(common::DateTime now) override;
    void ShowComputers() override;
    void EndLoop() override;

    // ---- SessionView ----
    void RefreshGrids() override;
    void RefreshComputer(std::size_t index) override;
    // The bill grid's row of this open bill only (the whole grid when the rows no
    // longer match the open bills).
    void RefreshBill(const OpenBill& bill);
    void SetTickInterval(int milliseconds) override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    // The grid of the page in front takes the focus.
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class WaitBox;

    void BuildWidgets();
    void ShowBills();
    void ShowBillRow(std::size_t row);
    void ShowComputerRow(std::size_t row);
    // The resize step: column widths and the wait panel centred on its page.
    void Arrange();
    void ChooseLanguage(std::uint32_t locale);

    ServerMain* main_ = nullptr;
    Sessions* sessions_ = nullptr;
    const Bills* bills_ = nullptr;
    QLabel* stuser_ = nullptr;
    QLabel* stdate_ = nullptr;
    QLabel* sttime_ = nullptr;
    QTabWidget* pages_ = nullptr;
    QTableWidget* dgcomputers_ = nullptr;
    QTableWidget* dgbills_ = nullptr;
    QFrame* pwait_ = nullptr;
    WaitBox* pbwait_ = nullptr;
    QTimer* timer1_ = nullptr;  // session tick
    QTimer* timer2_ = nullptr;  // clock
    QTimer* twait_ = nullptr;   // wait animation
    std::function<std::int32_t()> reviewPage_;
};

}  // namespace orlo::console
