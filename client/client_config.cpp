/*
 * Reads the client's settings from a text file into a ClientConfig, turns a ClientConfig back into
 * that text, and hands some of the settings to the windows. Reading takes the whole file, cuts it
 * into lines and lets ReadSetting find the field for each key; writing collects the lines through
 * AppendSetting and then replaces the file. Both directions must agree on keys and on the words
 * ENABLE, DISABLE and TRAY, so a new setting needs an entry in ReadSetting and in
 * ClientConfigText. The file name in use is process-wide state behind a mutex.
 */
#include "client/client_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

#include "common/text_helpers.h"
#include "platform/os/access_rights.h"
#include "platform/os/file_replace.h"
#include "platform/os/log_file.h"

namespace orlo::client {
namespace {

constexpr char kDefaultFileName[] = "/etc/orlo/orlo.ini";

struct FileNameState {
    std::mutex mutex;
    std::string name;
};

// The state is built on the first call, which C++ makes thread-safe, so it is ready even for a
// caller that runs during static initialization.
FileNameState& FileName() {
    static FileNameState state;
    return state;
}

// Changes ASCII letters only and ignores the locale, so bytes above 127 in code page text pass
// through unchanged.
std::string UpperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

std::string LowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// Anything but DISABLE counts as on, including an empty value: "login=" switches LOGIN on.
bool SettingIsOn(std::string_view value) {
    return UpperCase(value) != "DISABLE";
}

// Applies one line; unknown keys and lines without "=" do nothing.
void ReadSetting(std::string_view line, ClientConfig& config) {
    // Only the first "=" separates, so a value may contain more of them: "OnLogin = run --a=b"
    // gives the key ONLOGIN and the value " run --a=b", with its leading blank.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    const std::string key = UpperCase(common::TrimBlanks(line.substr(0, equals)));
    const std::string_view value = line.substr(equals + 1);
    // The array sizes here and below must equal the number of entries. A spare entry would hold
    // null pointers, and comparing the key with a null name is undefined.
    const std::array<std::pair<const char*, std::string*>, 7> texts{{
        {"BACKGROUND", &config.BACKGROUND},
        {"ONLOGIN", &config.ONLOGIN},
        {"ONLOGOUT", &config.ONLOGOUT},
        {"ONUNDO", &config.ONUNDO},
        {"ONPAY", &config.ONPAY},
        {"HREF", &config.HREF},
        {"SERVER", &config.SERVER},
    }};
    const std::array<std::pair<const char*, bool*>, 6> flags{{
        {"SHUTDOWN", &config.SHUTDOWN},
        {"LOGIN", &config.LOGIN},
        {"LOGOUT", &config.LOGOUT},
        {"SHOWTIME", &config.SHOWTIME},
        {"SHOWPRICE", &config.SHOWPRICE},
        {"SHOWLIMIT", &config.SHOWLIMIT},
    }};
    for (const auto& [name, target] : texts) {
        if (key == name) *target = value;
    }
    for (const auto& [name, target] : flags) {
        if (key == name) *target = SettingIsOn(value);
    }
    if (key == "INFO") config.INFO = ParseInfoMode(UpperCase(value));
}

// The inverse of ParseInfoMode. A number outside InfoMode is written as ENABLE and so comes back
// as kInfoVisible.
std::string_view InfoSetting(std::int32_t mode) {
    switch (mode) {
        case kInfoHidden:
            return "DISABLE";
        case kInfoTray:
            return "TRAY";
        default:
            return "ENABLE";
    }
}

// 0, or the error number of opening or reading.
int ReadWholeFile(const std::string& file_name, std::string& content) {
    // O_CLOEXEC keeps the descriptor out of programs that another thread may start meanwhile.
    const int fd = open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = 0;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // A signal can interrupt the read before any data arrives; that is no error, so the read
        // is repeated.
        if (got < 0 && errno == EINTR) continue;
        // errno is saved here because close() below may change it. A result of 0 is the end of the
        // file and leaves the error at 0.
        if (got < 0) error = errno;
        if (got <= 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return error;
}

}  // namespace

std::string ClientConfigFileName() {
    FileNameState& state = FileName();
    std::lock_guard lock(state.mutex);
    // The returned string is a copy made while the lock is held, so a later override cannot change
    // it under the caller.
    return state.name.empty() ? kDefaultFileName : state.name;
}

void OverrideClientConfigFileName(std::string file_name) {
    FileNameState& state = FileName();
    std::lock_guard lock(state.mutex);
    state.name = std::move(file_name);
}

std::int32_t ParseInfoMode(std::string_view upper_value) {
    if (upper_value == "DISABLE") return kInfoHidden;
    if (upper_value == "TRAY") return kInfoTray;
    return kInfoVisible;
}

std::string_view BoolToSetting(bool value) {
    return value ? "ENABLE" : "DISABLE";
}

// Leaving out a blank value means that reading the text into a default ClientConfig gives the
// default again. For example, the key "ONPAY" with the value " run " appends "onpay=run" and CR
// LF.
void AppendSetting(std::string_view key, std::string_view value, std::string& text) {
    const std::string trimmed = common::TrimBlanks(value);
    if (trimmed.empty()) return;
    text += LowerCase(key);
    text += '=';
    text += trimmed;
    text += "\r\n";
}

bool ReadClientConfig(const std::string& file_name, ClientConfig& config) {
    std::string content;
    // On an error no line is applied, even if part of the content was read, so the config keeps
    // the values it came with.
    if (const int error = ReadWholeFile(file_name, content); error != 0) {
        platform::WriteLog("Cannot read " + file_name + ": " + std::strerror(error),
                           platform::kLogLimit);
        return false;
    }
    // Lines end with CR LF, or a lone LF or CR.
    std::string_view rest = content;
    while (!rest.empty()) {
        const std::size_t end = rest.find_first_of("\r\n");
        ReadSetting(rest.substr(0, end), config);
        if (end == std::string_view::npos) break;
        // CR LF is skipped as one line end. In "a=1\r\nb=2" the end is at 3, so 5 characters go
        // and "b=2" remains; with a lone LF only 4 would go. Blank lines reach ReadSetting and do
        // nothing there.
        rest.remove_prefix(end + (rest.substr(end, 2) == "\r\n" ? 2 : 1));
    }
    return true;
}

// The Booleans and INFO turn into words that are never blank, so their lines are present in each
// text; only the text settings can be missing.
std::string ClientConfigText(const ClientConfig& config) {
    std::string text;
    AppendSetting("BACKGROUND", config.BACKGROUND, text);
    AppendSetting("ONLOGIN", config.ONLOGIN, text);
    AppendSetting("ONLOGOUT", config.ONLOGOUT, text);
    AppendSetting("ONUNDO", config.ONUNDO, text);
    AppendSetting("ONPAY", config.ONPAY, text);
    AppendSetting("SHUTDOWN", BoolToSetting(config.SHUTDOWN), text);
    AppendSetting("LOGIN", BoolToSetting(config.LOGIN), text);
    AppendSetting("LOGOUT", BoolToSetting(config.LOGOUT), text);
    AppendSetting("HREF", config.HREF, text);
    AppendSetting("INFO", InfoSetting(config.INFO), text);
    AppendSetting("SERVER", config.SERVER, text);
    AppendSetting("SHOWTIME", BoolToSetting(config.SHOWTIME), text);
    AppendSetting("SHOWPRICE", BoolToSetting(config.SHOWPRICE), text);
    AppendSetting("SHOWLIMIT", BoolToSetting(config.SHOWLIMIT), text);
    return text;
}

bool WriteClientConfig(const std::string& file_name, const ClientConfig& config) {
    // A grant fails silently: a command line with arguments is no file name.
    for (const std::string* path :
         {&config.BACKGROUND, &config.ONLOGIN, &config.ONLOGOUT, &config.ONUNDO, &config.ONPAY}) {
        const std::string trimmed = common::TrimBlanks(*path);
        if (!trimmed.empty()) platform::GrantAccessToEveryone(trimmed, platform::kGenericExecute);
    }
    try {
        // Mode 0644 lets the owner write and everybody read. The write reports failure by an
        // exception, which becomes a log entry and false here.
        platform::ReplaceFileContents(file_name, ClientConfigText(config), 0644);
    } catch (const std::system_error& error) {
        platform::WriteLog(error.what(), platform::kLogLimit);
        return false;
    }
    // This has to follow the replacement: the rename puts a new file under the name, and rights
    // granted to the old one would not carry over.
    platform::GrantAccessToEveryone(file_name, platform::kGenericRead);
    return true;
}

void ApplyClientConfig(const ClientConfig& config, ClientConfigTarget& target) {
    // The reader leaves values untrimmed, so blanks around the picture's path are removed here.
    target.SetBackgroundPicture(common::TrimBlanks(config.BACKGROUND));
    target.SetInformationOptions(config.LOGOUT, config.HREF, config.SHOWTIME, config.SHOWPRICE,
                                 config.SHOWLIMIT);
}

}  // namespace orlo::client
