// The client's settings file orlo.ini: single-byte text in the system code
// page, one "key=value" line per setting, lines ended by CR LF, no sections.
// The writer writes lower-case keys, only the settings that have a value, and
// replaces the file in one step (a new file renamed over the old one), so a
// failed write never leaves a half-written file. The reader accepts any case
// of a key and leaves values untrimmed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orlo::client {

// Information window during a session: 0 always visible, 1 always hidden,
// 2 shown from the tray icon.
enum InfoMode : std::int32_t { kInfoVisible = 0, kInfoHidden = 1, kInfoTray = 2 };

struct ClientConfig {
    std::string BACKGROUND{};  // picture of the lock window; empty: the wallpaper
    std::string ONLOGIN{};     // command lines started on the console's messages
    std::string ONLOGOUT{};
    std::string ONUNDO{};
    std::string ONPAY{};
    bool SHUTDOWN = true;  // the user may end the session or the machine
    bool LOGIN = false;    // the lock window shows Start when the computer is free
    bool LOGOUT = true;    // the information window's and tray's Logout are enabled
    std::string HREF{};    // the information window's link
    std::int32_t INFO = kInfoVisible;
    std::string SERVER{};  // the console's address; empty: discovery by broadcast
    bool SHOWTIME = true;
    bool SHOWPRICE = true;
    bool SHOWLIMIT = true;

    friend bool operator==(const ClientConfig&, const ClientConfig&) = default;
};

// /etc/orlo/orlo.ini, or the name given by OverrideClientConfigFileName.
std::string ClientConfigFileName();
// Tests and the installer's options; an empty name returns to the default.
void OverrideClientConfigFileName(std::string file_name);

// 1 for "DISABLE", 2 for "TRAY", 0 for anything else (the value in upper case).
std::int32_t ParseInfoMode(std::string_view upper_value);
// "ENABLE" or "DISABLE".
std::string_view BoolToSetting(bool value);
// Appends "key=value" CR LF, the key in lower case and the value trimmed,
// unless the trimmed value is empty.
void AppendSetting(std::string_view key, std::string_view value, std::string& text);

// Reads the file's settings into `config`: keys that occur override (the last
// occurrence wins), the rest keep their values. A Boolean is off only for a
// value that reads "DISABLE" in upper case. A missing or unreadable file is
// logged; what was read stays. Returns whether the file was read.
bool ReadClientConfig(const std::string& file_name, ClientConfig& config);

// The file's text: BACKGROUND, the four commands, SHUTDOWN, LOGIN, LOGOUT,
// HREF, INFO, SERVER, SHOWTIME, SHOWPRICE, SHOWLIMIT in this order; text
// settings only when they have a value.
std::string ClientConfigText(const ClientConfig& config);

// Writes the text, lets every user read and run the picture, the commands
// (when they are plain file names) and the file itself. Errors are logged and
// give false; the old file then stays as it was.
bool WriteClientConfig(const std::string& file_name, const ClientConfig& config);

// What the settings change in the windows: the lock window's picture and the
// information window's buttons, link and rows.
class ClientConfigTarget {
  public:
    virtual ~ClientConfigTarget() = default;
    virtual void SetBackgroundPicture(const std::string& path) = 0;
    virtual void SetInformationOptions(bool logout, const std::string& href, bool show_time,
                                       bool show_price, bool show_limit) = 0;
};

void ApplyClientConfig(const ClientConfig& config, ClientConfigTarget& target);

}  // namespace orlo::client
