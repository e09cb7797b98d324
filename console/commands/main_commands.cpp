/*
 * Carries out the operator's commands by testing a computer's state and then calling the sessions,
 * the command sender, the message boxes or the window ports. Login, Logout and Change take their
 * computer from the session dialog, the other single-computer commands take it from the grid's
 * current row, and the "all" variants walk the whole list. Conditions are passed as function
 * pointers, so one test can both filter names and gate a question. Only the references in parts_
 * are held, so each call works on the current list and selection.
 */
#include "console/commands/main_commands.h"

#include "common/display_texts.h"
#include "common/power.h"
#include "console/commands/server_main.h"
#include "console/data/console_config.h"
#include "console/sessions/session_seams.h"
#include "console/sessions/sessions.h"

namespace orlo::console {
namespace {

// The connection pointer alone decides here. The negated twin exists because the helpers take a
// plain function pointer, which cannot carry a "not".
bool Connected(const tcomputer& computer) {
    return computer.connection != nullptr;
}
bool NotConnected(const tcomputer& computer) {
    return computer.connection == nullptr;
}

// The text with its "%s" replaced by the name.
std::string Filled(const char* format, const std::string& name) {
    // Only the first "%s" is replaced, and the name goes in as plain text, so a percent sign in a
    // computer's name has no effect.
    std::string text = format;
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, name);
    return text;
}

}  // namespace

tcomputer* MainCommands::ComputerAtRow(int row) const {
    const ComputerList& computers = parts_.sessions.computers();
    // Row 1 is index 0, so with 5 computers rows 1 to 5 are valid. The test for rows below 1 comes
    // first, because a negative row cast to size_t would become a huge number.
    if (row < 1 || static_cast<std::size_t>(row) > computers.size()) return nullptr;
    return &computers[static_cast<std::size_t>(row) - 1];
}

tcomputer* MainCommands::SelectedComputer() const {
    return ComputerAtRow(parts_.ports.CurrentComputerRow());
}

// Keeps the order of the computer list. An empty result means that no computer qualifies, which
// AskAll and MaintenanceAll use as their test.
std::vector<std::string> MainCommands::Names(bool (*qualifies)(const tcomputer&)) const {
    std::vector<std::string> names;
    const ComputerList& computers = parts_.sessions.computers();
    for (std::size_t i = 0; i < computers.size(); ++i) {
        if (qualifies(computers[i])) names.push_back(computers[i].name);
    }
    return names;
}

// ---- session commands ----

void MainCommands::Login() {
    SessionDialogResult result;
    if (!parts_.dialog.ShowSessionDialog(Names(IsFree), "Login", true, result)) return;
    // An accepted dialog may still carry no computer, since the result starts with a null pointer.
    if (result.computer == nullptr) return;
    parts_.sessions.LoginComputer(*result.computer,
                                  {result.customer_name, result.discount, result.limit_kind,
                                   result.limit_value, result.cards},
                                  0);
}

void MainCommands::Logout() {
    SessionDialogResult result;
    if (!parts_.dialog.ShowSessionDialog(Names(IsRunning), "Logout", false, result)) return;
    tcomputer* computer = result.computer;
    // The names were filtered before the dialog opened, so the returned computer's state is tested
    // again: its session may have ended in the meantime.
    if (computer == nullptr || !IsRunning(*computer)) return;
    // The name and the cards are put on the computer before LogoutComputer runs, so that the
    // logout finds what the operator entered last.
    computer->customer_name = result.customer_name;
    parts_.sessions.AttachCards(*computer, result.cards);
    parts_.sessions.LogoutComputer(*computer, true);
}

void MainCommands::Change() {
    SessionDialogResult result;
    if (!parts_.dialog.ShowSessionDialog(Names(IsRunning), "Change", true, result)) return;
    if (result.computer == nullptr) return;
    parts_.sessions.ChangeSession(*result.computer,
                                  {result.customer_name, result.discount, result.limit_kind,
                                   result.limit_value, result.cards});
}

void MainCommands::Bill() {
    tcomputer* computer = SelectedComputer();
    if (computer != nullptr && parts_.ports.HasOpenBill(*computer))
        parts_.ports.ShowBill(*computer);
}

// ---- control commands ----

void MainCommands::Send(tcomputer& computer, const char* command) {
    // Skipping computers without a connection lets SendAll walk the whole list unfiltered, and
    // covers a connection lost while a question was open.
    if (computer.connection != nullptr) parts_.sender.SendCommand(computer.connection, command, "");
}

// Null stands for three outcomes: no computer selected, condition not met, or the operator said
// no. The callers treat them alike and do nothing.
tcomputer* MainCommands::AskSelected(bool (*qualifies)(const tcomputer&), const char* question) {
    tcomputer* computer = SelectedComputer();
    if (computer == nullptr || !qualifies(*computer)) return nullptr;
    if (!parts_.messages.ConfirmationBox(Filled(question, computer->name), false)) return nullptr;
    return computer;
}

void MainCommands::Shutdown() {
    if (tcomputer* computer = AskSelected(Connected, "Do you want to shutdown %s?")) {
        Send(*computer, "SHUTDOWN");
    }
}

void MainCommands::Reboot() {
    if (tcomputer* computer = AskSelected(Connected, "Do you want to reboot %s?")) {
        Send(*computer, "REBOOT");
    }
}

void MainCommands::Sleep() {
    if (tcomputer* computer = AskSelected(Connected, "Do you want to sleep %s?")) {
        // The command word differs from the method's name: sleep is sent as SUSPEND.
        Send(*computer, "SUSPEND");
    }
}

void MainCommands::WakeUp() {
    if (tcomputer* computer = AskSelected(NotConnected, "Do you want to wake up %s?")) {
        // The computers that qualify have no connection to carry a command, so waking goes through
        // the ports instead of Send.
        parts_.ports.WakeComputer(*computer);
    }
}

void MainCommands::Remove() {
    if (tcomputer* computer = AskSelected(IsRemovable, "Do you want to remove %s?")) {
        parts_.sessions.RemoveComputer(*computer);
    }
}

// Does not use AskSelected, because a connected computer that is still in use gets an explanation
// instead of silence, and because the password prompt has to come between the condition and the
// question.
void MainCommands::Maintenance() {
    tcomputer* computer = SelectedComputer();
    if (computer == nullptr || !Connected(*computer)) return;
    if (!IsFree(*computer)) {
        parts_.messages.ErrorBox(
            "The computer must be logged out and paid before terminating the Orlo Client");
        return;
    }
    if (!parts_.ports.AskPassword()) return;
    if (!parts_.messages.ConfirmationBox(
            Filled("Do you want to terminate the Orlo Client on %s", computer->name), false)) {
        return;
    }
    Send(*computer, "KILL");
}

bool MainCommands::AskAll(bool (*qualifies)(const tcomputer&), const char* question) {
    // The list is built only to learn whether it is empty; the question names no computer and is
    // shown unchanged.
    if (Names(qualifies).empty()) return false;
    return parts_.messages.ConfirmationBox(question, false);
}

void MainCommands::SendAll(const char* command) {
    const ComputerList& computers = parts_.sessions.computers();
    for (std::size_t i = 0; i < computers.size(); ++i) Send(computers[i], command);
}

void MainCommands::ShutdownAll() {
    if (AskAll(Connected, "Do you want to shutdown all computers?")) SendAll("SHUTDOWN");
}

void MainCommands::RebootAll() {
    if (AskAll(Connected, "Do you want to reboot all computers?")) SendAll("REBOOT");
}

void MainCommands::SleepAll() {
    if (AskAll(Connected, "Do you want to sleep all computers?")) SendAll("SUSPEND");
}

void MainCommands::WakeUpAll() {
    if (!AskAll(NotConnected, "Do you want to wake up all computers?")) return;
    const ComputerList& computers = parts_.sessions.computers();
    for (std::size_t i = 0; i < computers.size(); ++i) parts_.ports.WakeComputer(computers[i]);
}

void MainCommands::MaintenanceAll() {
    // The list is tested before the password, so the operator is not prompted when no computer is
    // free.
    if (Names(IsFree).empty() || !parts_.ports.AskPassword()) return;
    if (!parts_.messages.ConfirmationBox(
            "Do you want to terminate the Orlo Client on all computers", false)) {
        return;
    }
    const ComputerList& computers = parts_.sessions.computers();
    for (std::size_t i = 0; i < computers.size(); ++i) {
        // Tested again for each computer after the prompts, so one that is in use by now is passed
        // over. Send drops the free ones without a connection.
        if (IsFree(computers[i])) Send(computers[i], "KILL");
    }
}

void MainCommands::Logoff() {
    if (!parts_.messages.ConfirmationBox("Do you want to logoff and logon as a different user?",
                                         false)) {
        return;
    }
    // The console ends with the user's session; its autostart entry brings it back for
    // the next user.
    common::ShutdownWindows(common::kEwxLogOff);
}

// ---- windows ----

void MainCommands::Guarded(MainCommandPorts::Window window) {
    if (parts_.ports.AskPassword()) parts_.ports.ShowWindow(window);
}

void MainCommands::Review() {
    // The setting decides only whether the password is asked first; the window is the same either
    // way.
    if (parts_.config.RPREVIEW) {
        Guarded(MainCommandPorts::kReview);
    } else {
        parts_.ports.ShowWindow(MainCommandPorts::kReview);
    }
}

void MainCommands::Configuration() {
    Guarded(MainCommandPorts::kConfiguration);
}
void MainCommands::ChangePassword() {
    Guarded(MainCommandPorts::kChangePassword);
}
void MainCommands::Database() {
    Guarded(MainCommandPorts::kDatabase);
}

// ---- menus and grid input ----

ComputerMenuState MainCommands::ComputerMenu(ComputerMenuState current) const {
    const tcomputer* computer = SelectedComputer();
    // Without a selection the menu keeps the states it had, whereas ControlMenu then returns
    // everything disabled.
    if (computer == nullptr) return current;
    // Starts from the six control items and adds the four session items, so both menus follow the
    // same rules for the shared ones.
    ComputerMenuState state = ControlMenu();
    state.bill = parts_.ports.HasOpenBill(*computer);
    state.login = IsFree(*computer);
    state.logout = state.change = IsRunning(*computer);
    return state;
}

ComputerMenuState MainCommands::ControlMenu() const {
    ComputerMenuState state;
    const tcomputer* computer = SelectedComputer();
    if (computer == nullptr) return state;
    // Reboot, shutdown and sleep need a connection and wake-up needs its absence, so wake-up is
    // never enabled together with them.
    state.reboot = state.shutdown = state.sleep = Connected(*computer);
    state.wakeup = !Connected(*computer);
    state.maintenance = IsFree(*computer);
    state.remove = IsRemovable(*computer);
    return state;
}

void MainCommands::ActivateRow(int row) {
    tcomputer* computer = ComputerAtRow(row);
    if (computer == nullptr) return;
    // A free computer leads to the login even if it has an open bill. Login takes no row: the
    // computer is the one chosen in the dialog. A computer that is neither free nor billed does
    // nothing.
    if (IsFree(*computer)) {
        Login();
    } else if (parts_.ports.HasOpenBill(*computer)) {
        parts_.ports.ShowBill(*computer);
    }
}

void MainCommands::ShowComputerInfo(int row) {
    const tcomputer* computer = ComputerAtRow(row);
    if (computer == nullptr) return;
    std::string address = parts_.ports.PeerAddress(*computer);
    // An empty address means that there is no connection; a fixed text takes its place, while the
    // name and MAC address come from the computer's own record and are shown regardless.
    if (address.empty()) address = common::kUnknownAddressText;
    parts_.messages.InformationBox("Computer name: " + computer->name + "\r\n\r\nIP address: " +
                                   address + "\r\n\r\nMAC address: " + computer->mac_address);
}

}  // namespace orlo::console
