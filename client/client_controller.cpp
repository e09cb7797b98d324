/*
 * Turns the console's messages and the user's clicks into changes of one ClientScreen, which Draw
 * hands whole to the windows. The constructor only creates the link; Start must be called to draw
 * the first screen and set the link going, after which the link calls LinkConnected,
 * LinkDisconnected and MessageReceived. Clicks on Start and Logout merely send a request: the lock
 * opens or closes when the console's LOGIN or LOGOUT arrives. Printed pages that could not be sent
 * wait in two pending counts for the next report or connection.
 */
#include "client/client_controller.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "client/admin_password.h"
#include "common/process.h"
#include "common/protocol_line.h"
#include "common/text_helpers.h"
#include "platform/os/log_file.h"
#include "platform/os/power.h"

namespace orlo::client {
namespace {

constexpr std::string_view kOfflineText = "* Offline *";
// The cut applies to the NAME line alone; the status text shows the computer name in full.
constexpr std::size_t kMaxNameBytes = 15;

}  // namespace

// A caller may leave start_command empty and gets real processes; one that sets it can catch the
// command lines instead. The default has to be in place before the link starts, because
// StartEventCommand calls it without a check.
ClientController::ClientController(ClientControllerOptions options, ClientConfig config,
                                   ClientWindows& windows)
    : options_(std::move(options)), config_(std::move(config)), windows_(windows) {
    if (!options_.start_command)
        options_.start_command = [](const std::string& line) {
            return common::StartProcess(line, false);
        };
    link_ = std::make_unique<ConsoleLink>(options_.link, config_.SERVER, *this);
    screen_.status_text = kOfflineText;
}

ClientController::~ClientController() = default;

// The screen is drawn and the SHUTDOWN setting reported before the link starts, so a message from
// the console finds both already set up.
void ClientController::Start() {
    Draw();
    if (options_.shutdown_allowed_changed) options_.shutdown_allowed_changed(config_.SHUTDOWN);
    link_->Start();
}

// Start stays hidden after a connection until a PAY message shows it, and then only if the LOGIN
// setting is on.
void ClientController::LinkConnected() {
    screen_.wait_panel_visible = false;
    screen_.start_visible = false;
    screen_.shutdown_menu_visible = false;
    screen_.shutdown_menu_button_visible = false;
    screen_.status_text = options_.computer_name;
    Draw();
    link_->SendToServer("NAME", std::string_view(options_.computer_name).substr(0, kMaxNameBytes));
    // A count of 0 adds nothing but sends what is still pending, so pages reported while the
    // console was away are delivered now. NAME goes out before them.
    ReportMonoPages(0);
    ReportColorPages(0);
}

// The lock and the information window stay as they are, so a lost connection does not end a
// running session. Start is hidden because its request could not reach the console.
void ClientController::LinkDisconnected() {
    screen_.status_text = kOfflineText;
    screen_.start_visible = false;
    screen_.shutdown_menu_button_visible = true;
    Draw();
}

void ClientController::MessageReceived(const std::string& command, const std::string& argument) {
    using Reaction = void (*)(ClientController&, const std::string&);
    // Lambdas without captures convert to plain function pointers, which allows a constexpr table;
    // the controller comes in as "c". The size must equal the number of entries: a spare one would
    // have an empty name and a null function, and an empty command would match and call it.
    static constexpr std::array<std::pair<std::string_view, Reaction>, 16> kReactions{{
        {"LOGIN", [](ClientController& c, const std::string&) { c.HandleLogin(); }},
        {"LOGOUT", [](ClientController& c, const std::string&) { c.HandleLogout(); }},
        {"PAY",
         [](ClientController& c, const std::string&) {
             c.screen_.start_visible = c.config_.LOGIN;
             c.Draw();
         }},
        {"ONLOGIN",
         [](ClientController& c, const std::string&) { c.StartEventCommand(c.config_.ONLOGIN); }},
        {"ONLOGOUT",
         [](ClientController& c, const std::string&) { c.StartEventCommand(c.config_.ONLOGOUT); }},
        {"ONUNDO",
         [](ClientController& c, const std::string&) { c.StartEventCommand(c.config_.ONUNDO); }},
        {"ONPAY",
         [](ClientController& c, const std::string&) { c.StartEventCommand(c.config_.ONPAY); }},
        {"TIME",
         [](ClientController& c, const std::string& argument) {
             c.screen_.time_text = argument;
             c.Draw();
         }},
        {"PRICE",
         [](ClientController& c, const std::string& argument) {
             c.screen_.price_text = argument;
             c.Draw();
         }},
        {"LIMIT", [](ClientController& c, const std::string& argument) { c.ShowLimit(argument); }},
        {"REBOOT", [](ClientController& c, const std::string&) { c.RebootByCommand(); }},
        {"SHUTDOWN", [](ClientController& c, const std::string&) { c.PowerOffByCommand(); }},
        {"SUSPEND", [](ClientController& c, const std::string&) { c.HibernateByCommand(); }},
        {"KILL", [](ClientController& c, const std::string&) { c.CloseClient(); }},
        {"MESSAGE",
         [](ClientController& c, const std::string& argument) { c.ShowOperatorMessage(argument); }},
        {"PASSWORD",
         [](ClientController& c, const std::string& argument) { c.admin_password_ = argument; }},
    }};
    // Names must match exactly, including case, and a command that is not in the table is ignored.
    for (const auto& [name, reaction] : kReactions)
        if (name == command) return reaction(*this, argument);
}

void ClientController::HandleLogin() {
    screen_.start_visible = false;
    screen_.password_panel_visible = false;
    screen_.lock_visible = false;
    // With INFO hidden or in the tray the window is not opened here; in tray mode the tray's entry
    // is offered instead.
    if (config_.INFO == kInfoVisible) screen_.info_visible = true;
    screen_.tray_info_visible = config_.INFO == kInfoTray;
    // Pages still pending from before this login are dropped, so that they are not reported during
    // the new session.
    pending_mono_ = 0;
    pending_color_ = 0;
    Draw();
}

// The lock is drawn before it is raised, so that the window is already shown when it is brought to
// the front. Message windows and an open logout dialog belong to the session that has ended and
// are closed.
void ClientController::HandleLogout() {
    screen_.lock_visible = true;
    screen_.info_visible = false;
    Draw();
    windows_.RaiseLockWindow();
    windows_.CloseMessageWindows();
    windows_.CancelLogoutDialog();
}

void ClientController::ShowLimit(const std::string& text) {
    screen_.limit_text = text;
    Draw();
}

void ClientController::ShowOperatorMessage(const std::string& argument) {
    // With 32 windows open the next message is dropped. The flag limits the log to one entry per
    // flood: it is cleared as soon as a message can be opened again, so a later flood is logged
    // anew.
    if (windows_.OpenMessageWindowCount() >= kMaxMessageWindows) {
        if (!flood_logged_)
            platform::WriteLog("Too many open messages: further messages are dropped",
                               platform::kLogLimit);
        flood_logged_ = true;
        return;
    }
    flood_logged_ = false;
    std::string text = argument;
    std::string sender;
    common::TakeToSeparator(text, "\r\n", sender);
    windows_.OpenMessageWindow(sender, text);
}

void ClientController::StartClick() {
    link_->SendToServer("LOGINREQ", "");
}

void ClientController::LogoutConfirmed() {
    link_->SendToServer("LOGOUT", "");
}

bool ClientController::AdminExitKey() {
    // Until the console has sent a PASSWORD there is nothing to compare with, so the panel is not
    // offered.
    if (admin_password_.empty()) return false;
    screen_.password_panel_visible = true;
    Draw();
    return true;
}

bool ClientController::PasswordEntered(const std::string& typed) {
    if (!AdminPasswordMatches(admin_password_, typed)) return false;
    screen_.password_panel_visible = false;
    Draw();
    CloseClient();
    return true;
}

void ClientController::PasswordCancelled() {
    screen_.password_panel_visible = false;
    Draw();
}

void ClientController::BackgroundClicked() {
    screen_.password_panel_visible = false;
    screen_.shutdown_menu_visible = false;
    Draw();
}

// The same click opens and closes the menu; BackgroundClicked and a new connection close it too.
void ClientController::ShutdownMenuClick() {
    screen_.shutdown_menu_visible = !screen_.shutdown_menu_visible;
    Draw();
}

// The permission must come first: shutdown_allowed_changed lets the owner release its hold on the
// shutdown, which could otherwise block the power-off. RebootByCommand and LogOffByCommand keep
// the same order.
void ClientController::PowerOffByCommand() {
    SetShutdownAllowed(true);
    platform::PowerOffComputer(true);
}

void ClientController::RebootByCommand() {
    SetShutdownAllowed(true);
    platform::RebootComputer(true);
}

void ClientController::LogOffByCommand() {
    SetShutdownAllowed(true);
    platform::LogOffWindows(true);
}

// Hibernation does not end the session, so the SHUTDOWN setting stays untouched.
void ClientController::HibernateByCommand() {
    platform::HibernateComputer(true);
}

void ClientController::ReportMonoPages(std::int32_t count) {
    ReportPages(count, pending_mono_, "PRINTPAGESMONO");
}

void ClientController::ReportColorPages(std::int32_t count) {
    ReportPages(count, pending_color_, "PRINTPAGESCOLOR");
}

// "pending" refers to one of the two member counts, so what is left after a failed send survives
// this call.
void ClientController::ReportPages(std::int32_t count, std::int32_t& pending, const char* command) {
    // A count from the spooler cannot overflow the total; saturate if it would.
    if (__builtin_add_overflow(pending, count, &pending)) pending = INT32_MAX;
    // The console takes at most kMaxPagesPerLine pages a line: a larger count
    // goes as several lines, and only what was written leaves the pending count.
    while (pending > 0) {
        const std::int32_t line = std::min(pending, common::kMaxPagesPerLine);
        // The count drops only after a successful send. With a limit of L, a total of 2L + 1 goes
        // as L, L and 1; if the second line fails, L + 1 stays pending and is tried again on the
        // next report or connection.
        if (!link_->SendToServer(command, std::to_string(line))) return;
        pending -= line;
    }
}

// The link stops before the event loop is told to end, so the console is no longer served while
// the windows go down.
void ClientController::CloseClient() {
    link_->Stop();
    windows_.Quit();
}

// Changes the copy in memory, which SessionEndAllowed answers from; the settings file is not
// written.
void ClientController::SetShutdownAllowed(bool allowed) {
    config_.SHUTDOWN = allowed;
    if (options_.shutdown_allowed_changed) options_.shutdown_allowed_changed(allowed);
}

void ClientController::StartEventCommand(const std::string& command_line) {
    if (!command_line.empty()) options_.start_command(command_line);
}

void ClientController::Draw() {
    windows_.ShowScreen(screen_);
}

}  // namespace orlo::client
