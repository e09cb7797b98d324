// What the client shows, as plain data the logic changes and the windows
// draw, and the window actions that are events rather than state. The lock
// window draws every field; the information window its rows and labels.
#pragma once

#include <string>

namespace orlo::client {

struct ClientScreen {
    bool lock_visible = true;
    bool wait_panel_visible = true;  // "Initialization ..." until the first connection
    std::string status_text;         // shown with a blank either side; hidden when empty
    bool start_visible = false;
    bool password_panel_visible = false;
    bool shutdown_menu_button_visible = true;
    bool shutdown_menu_visible = false;
    bool info_visible = false;      // the information window
    bool tray_info_visible = true;  // the tray menu's "Info"
    std::string time_text;
    std::string price_text;
    std::string limit_text;  // as sent; the window shows "-" greyed when empty

    friend bool operator==(const ClientScreen&, const ClientScreen&) = default;
};

// Window actions the logic asks for.
class ClientWindows {
  public:
    virtual ~ClientWindows() = default;
    // The screen changed: draw it.
    virtual void ShowScreen(const ClientScreen& screen) = 0;
    // Brings the lock window to the front and gives it the focus.
    virtual void RaiseLockWindow() = 0;
    // Opens a message window without waiting; `sender` goes into its caption.
    virtual void OpenMessageWindow(const std::string& sender, const std::string& text) = 0;
    virtual int OpenMessageWindowCount() const = 0;
    virtual void CloseMessageWindows() = 0;
    // Ends an open logout dialog as if No were pressed.
    virtual void CancelLogoutDialog() = 0;
    // Ends the program's event loop.
    virtual void Quit() = 0;
};

}  // namespace orlo::client
