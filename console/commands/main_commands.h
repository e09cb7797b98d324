// What the main window's commands do, without the window: the session commands through
// the session dialog, the control commands on the selected computer and on all
// computers, the enabling of the context and control menus, both grids' activation and
// the computer grid's information key, and the commands that open other windows.
// Rules kept here:
// (1) a command's conditions are tested before any question is asked;
// (2) an "all" command asks nothing when no computer qualifies;
// (3) a guarded command (AskPassword) ends silently when the prompt fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/console_settings.h"
#include "common/money.h"
#include "console/sessions/computer.h"

namespace orlo::console {

class Sessions;
class CommandSender;
class ServerMessages;
struct ConsoleConfig;

// What the session dialog returns (Tfcomputer's ShowSessionDialog).
struct SessionDialogResult {
    tcomputer* computer = nullptr;
    common::tdiscount discount{};
    std::uint8_t limit_kind = kNoLimit;
    common::Money limit_value{};
    std::vector<std::int32_t> cards{};
    std::string customer_name{};
};

class SessionDialogPort {
  public:
    virtual ~SessionDialogPort() = default;
    // Puts the names into the computer list and runs the dialog; false when it was
    // not shown (an empty list) or not closed with OK.
    virtual bool ShowSessionDialog(const std::vector<std::string>& computers,
                                   const std::string& caption, bool enableTerms,
                                   SessionDialogResult& result) = 0;
};

// The windows and platform services the commands open or use.
class MainCommandPorts {
  public:
    virtual ~MainCommandPorts() = default;
    // The computer grid's current row: 0 the header, 1 the first computer.
    virtual int CurrentComputerRow() = 0;
    virtual bool AskPassword() = 0;
    // Wake-on-LAN of the computer's MAC address (the protocol's magic packet).
    virtual void WakeComputer(const tcomputer& computer) = 0;
    // The peer address of the computer's connection, empty without one.
    virtual std::string PeerAddress(const tcomputer& computer) = 0;
    virtual bool HasOpenBill(const tcomputer& computer) = 0;
    virtual void ShowBill(tcomputer& computer) = 0;
    // The bill on the bill grid's row (1: the first of the open-bill list) shown in its
    // window; nothing when the row holds no bill.
    virtual void ShowBillAtRow(int row) = 0;
    // NewBill without a computer and its window shown.
    virtual void NewCounterBill() = 0;
    enum Window {
        kMove,
        kSwitch,
        kMessage,
        kReview,
        kPrepaid,
        kPrintSetup,
        kConfiguration,
        kChangePassword,
        kDatabase,
        kPriceTest,
        kAbout,
    };
    virtual void ShowWindow(Window window) = 0;
};

// The enabling of the computer grid's context menu and of the control menu.
struct ComputerMenuState {
    bool bill = false, login = false, logout = false, change = false;
    bool reboot = false, shutdown = false, wakeup = false, sleep = false;
    bool maintenance = false, remove = false;
    bool operator==(const ComputerMenuState&) const = default;
};

class MainCommands {
  public:
    struct Parts {
        const ConsoleConfig& config;
        Sessions& sessions;
        CommandSender& sender;
        ServerMessages& messages;
        SessionDialogPort& dialog;
        MainCommandPorts& ports;
    };

    explicit MainCommands(Parts parts) : parts_(parts) {}

    tcomputer* SelectedComputer() const;
    bool HasSelectedComputer() const { return SelectedComputer() != nullptr; }

    void Login();
    void Logout();
    void Change();
    void Bill();

    void Shutdown();
    void Reboot();
    void Sleep();
    void WakeUp();
    void Remove();
    void Maintenance();
    void ShutdownAll();
    void RebootAll();
    void SleepAll();
    void WakeUpAll();
    void MaintenanceAll();
    // Asks, then requests the end of the user's session; the console ends with it.
    void Logoff();

    void Review();
    void Configuration();
    void ChangePassword();
    void Database();
    // The windows opened without a question.
    void Move() { parts_.ports.ShowWindow(MainCommandPorts::kMove); }
    void Switch() { parts_.ports.ShowWindow(MainCommandPorts::kSwitch); }
    void Message() { parts_.ports.ShowWindow(MainCommandPorts::kMessage); }
    void Prepaid() { parts_.ports.ShowWindow(MainCommandPorts::kPrepaid); }
    void PrintSetup() { parts_.ports.ShowWindow(MainCommandPorts::kPrintSetup); }
    void PriceTest() { parts_.ports.ShowWindow(MainCommandPorts::kPriceTest); }
    void About() { parts_.ports.ShowWindow(MainCommandPorts::kAbout); }
    void NewBill() { parts_.ports.NewCounterBill(); }

    // pmcomputerPopup: the states for the selected computer; `current` is kept without
    // one.
    ComputerMenuState ComputerMenu(ComputerMenuState current) const;
    // pmcontrolPopup: the six items of the selected computer (the rest always enabled).
    ComputerMenuState ControlMenu() const;

    // Double-click or Enter on the grid's row.
    void ActivateRow(int row);
    // F11 on the grid's row: the computer's name and addresses.
    void ShowComputerInfo(int row);
    // Double-click or Enter on the bill grid's row (0: the header).
    void ActivateBillRow(int row) { parts_.ports.ShowBillAtRow(row); }

  private:
    tcomputer* ComputerAtRow(int row) const;
    std::vector<std::string> Names(bool (*qualifies)(const tcomputer&)) const;
    void Send(tcomputer& computer, const char* command);
    // The question for the selected computer when it meets the condition; the
    // computer when the operator said yes.
    tcomputer* AskSelected(bool (*qualifies)(const tcomputer&), const char* question);
    // Asks once when a computer qualifies; whether the operator said yes.
    bool AskAll(bool (*qualifies)(const tcomputer&), const char* question);
    void SendAll(const char* command);
    void Guarded(MainCommandPorts::Window window);

    Parts parts_;
};

}  // namespace orlo::console
