// What the configuration window shows and does, without the widgets: the
// choices of its radio buttons, check boxes and edits, their mapping from and
// to the settings file, which buttons are enabled, and the save and close
// questions. Questions go to an asker the window passes (a message box, or a
// test's answers); a reboot goes through platform/os/power.h.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/client_config.h"

namespace orlo::client {

// Asks a yes/no question with the given default; true for Yes.
using Asker = std::function<bool(const std::string& question, bool default_yes)>;

struct ConfigForm {
    bool custom_background = false;  // "Custom:" rather than the wallpaper
    std::string background;
    bool manual_server = false;  // a set address rather than discovery
    std::string server;
    std::int32_t info = kInfoVisible;
    bool login = false, logout = true, show_time = true, show_price = true, show_limit = true;
    bool shutdown = true;
    std::string href;
    std::string on_login, on_logout, on_undo, on_pay;

    // The window's fields for the settings: trimmed paths, server and
    // commands; a choice follows whether its text is empty.
    static ConfigForm FromConfig(const ClientConfig& config);
    // The settings to write: the background and the server only when chosen.
    ClientConfig ToConfig() const;

    bool PingEnabled() const;
    bool HrefTestEnabled() const;

    // A terminal running ping on the server as one argument, no shell; none
    // for a server text that starts with "-" or holds blanks (it would be read
    // as options or several arguments).
    std::optional<std::vector<std::string>> PingCommand() const;
};

enum class FormAction { kStay, kClose };

// Save: asks to save (default Yes); on Yes writes the file (a failure keeps
// the window), then asks to reboot (default No) and reboots without force on
// Yes; the window closes either way once written.
FormAction SaveConfigForm(const ConfigForm& form, const std::string& file_name, const Asker& ask);

// Closing asks to discard the changes (default No); No keeps the window.
FormAction CloseConfigForm(const Asker& ask);

}  // namespace orlo::client
