// The console program's side of the main window's commands: the password prompt, the
// dialogs each command opens (created for the command and freed after it) and the seams
// to the bills and the client protocol, which stand in until those parts are wired.
#pragma once

#include <functional>
#include <string>

#include "console/cards/card_sale.h"
#include "console/commands/main_commands.h"
#include "console/data/card.h"
#include "console/sessions/session_move.h"

class QWidget;

namespace orlo::console {

class Tdata;
class Sessions;
class CommandSender;
class ServerMessages;
class SessionView;
class Bills;
class MainActions;
class Tfreview;
class Printing;
struct ConsoleConfig;

class ConsoleCommandPorts final : public MainCommandPorts {
  public:
    struct Parts {
        QWidget& window;
        Tdata& data;
        ConsoleConfig& config;
        Sessions& sessions;
        CommandSender& sender;
        ServerMessages& messages;
        SessionView& view;
        Bills& bills;
        CounterBills& counter_bills;
        SessionBills& session_bills;
        const tcards& card_types;
        SessionClock& clock;
        std::string version;  // the program's full version
        // Frees the computers and restarts the program after "Delete all data".
        std::function<void()> restart;
        // Restarts the program, its sessions kept, after the configuration was saved.
        std::function<void()> restart_keeping_sessions;
        // Whether any bill window is open.
        std::function<bool()> bills_open;
    };

    explicit ConsoleCommandPorts(Parts parts) : parts_(std::move(parts)) {}
    void SetActions(MainActions* actions) { actions_ = actions; }
    // The review window, made once for the run.
    void SetReview(Tfreview* review) { review_ = review; }
    // The receipt printer of the configuration's "Preview".
    void SetPrinting(Printing* printing) { printing_ = printing; }
    // The session dialog, made once for the run.
    void SetSessionDialog(SessionDialogPort* dialog) { session_dialog_ = dialog; }

    // A bill window's "Change": the session dialog over the bill's running computer
    // alone; on OK the session takes the terms.
    void ChangeSession(tcomputer& computer);

    int CurrentComputerRow() override;
    bool AskPassword() override;
    void WakeComputer(const tcomputer& computer) override;
    std::string PeerAddress(const tcomputer& computer) override;
    bool HasOpenBill(const tcomputer& computer) override;
    void ShowBill(tcomputer& computer) override;
    void ShowBillAtRow(int row) override;
    void NewCounterBill() override;
    void ShowWindow(Window window) override;

  private:
    std::string SelectedName();

    Parts parts_;
    MainActions* actions_ = nullptr;
    Tfreview* review_ = nullptr;
    Printing* printing_ = nullptr;
    SessionDialogPort* session_dialog_ = nullptr;
};

}  // namespace orlo::console
