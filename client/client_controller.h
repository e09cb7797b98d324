// The client's logic without a display: the reactions to the console's
// messages, the lock window's commands (administrator exit, shutdown menu,
// Start), the pending page counts and the end of the program. It changes a
// ClientScreen and asks ClientWindows for window events; the windows only
// draw and forward clicks. Invariants: the screen is drawn after every change;
// the pending counts only grow by reports, drop by what was written to the
// console (in lines of at most common::kMaxPagesPerLine pages) and drop to 0
// on a "LOGIN".
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client/client_config.h"
#include "client/client_screen.h"
#include "client/console_link.h"

namespace orlo::client {

// More message windows than this stay unopened (logged once), so that a
// flood of "MESSAGE" lines cannot exhaust the desktop.
inline constexpr int kMaxMessageWindows = 32;

struct ClientControllerOptions {
    ConsoleLinkOptions link;
    std::string computer_name;  // sent as "NAME", cut to 15 bytes
    // Starts an event command line without waiting; true when started.
    std::function<bool(const std::string& command_line)> start_command;
    // Told whenever the SHUTDOWN setting changes (the shutdown inhibitor).
    std::function<void(bool shutdown_allowed)> shutdown_allowed_changed;
};

class ClientController : public ConsoleLinkListener {
  public:
    ClientController(ClientControllerOptions options, ClientConfig config, ClientWindows& windows);
    ~ClientController() override;

    // First show: status, then the link's first tick.
    void Start();
    const ClientConfig& Config() const { return config_; }
    ConsoleLink& Link() { return *link_; }
    const std::string& AdminPassword() const { return admin_password_; }
    std::int32_t PendingMonoPages() const { return pending_mono_; }
    std::int32_t PendingColorPages() const { return pending_color_; }

    // ConsoleLinkListener: tcpConnected, tcpDisconnected and the message table.
    void LinkConnected() override;
    void LinkDisconnected() override;
    void MessageReceived(const std::string& command, const std::string& argument) override;

    void HandleLogin();
    void HandleLogout();
    void ShowLimit(const std::string& text);
    void ShowOperatorMessage(const std::string& argument);

    // sbstartClick.
    void StartClick();
    // The logout dialog ended with Yes.
    void LogoutConfirmed();
    // Ctrl+Alt+F4 or Ctrl+Shift+F4: shows the password panel once a password
    // was received; true when shown.
    bool AdminExitKey();
    // bokClick: closes the client when the text matches, else keeps the panel.
    bool PasswordEntered(const std::string& typed);
    void PasswordCancelled();
    // imageClick: hides the password panel and the shutdown menu.
    void BackgroundClicked();
    void ShutdownMenuClick();

    // The end of the session or the machine: the first three allow it first.
    void PowerOffByCommand();
    void RebootByCommand();
    void LogOffByCommand();
    void HibernateByCommand();
    // The answer to the system's question whether the session may end.
    bool SessionEndAllowed() const { return config_.SHUTDOWN; }

    // Pending page counts grow by `count`; a positive total is sent, and
    // cleared when the send succeeds.
    void ReportMonoPages(std::int32_t count);
    void ReportColorPages(std::int32_t count);

    // Stops the link and ends the program's event loop.
    void CloseClient();

  private:
    void SetShutdownAllowed(bool allowed);
    void StartEventCommand(const std::string& command_line);
    void ReportPages(std::int32_t count, std::int32_t& pending, const char* command);
    void Draw();

    ClientControllerOptions options_;
    ClientConfig config_;
    ClientWindows& windows_;
    std::unique_ptr<ConsoleLink> link_;
    ClientScreen screen_;
    std::string admin_password_;
    std::int32_t pending_mono_ = 0;
    std::int32_t pending_color_ = 0;
    bool flood_logged_ = false;
};

}  // namespace orlo::client
