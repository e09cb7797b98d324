/*
 * Reads and replaces a small text file of key=value lines that overrides two built-in keys.
 * Reading starts from the built-in values and overwrites those for which a usable line exists, so
 * the result is complete even when the file cannot be opened. Writing checks the values, builds a
 * new file beside the old one and renames it, so a reader meets either the old content or the new.
 */
#include "common/key_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "common/built_in_keys.h"
#include "common/text_scrambler.h"

namespace orlo::common {
namespace {

constexpr std::string_view kPasswordKey = "DatabasePassword";
constexpr std::string_view kProtocolKey = "ProtocolKey";

[[noreturn]] void RaiseSystemError(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

KeySettings DefaultKeySettings() {
    // The built-in protocol key also unscrambles the stored password, so changing that constant
    // calls for a newly scrambled password text.
    return {UnscrambleFromHex(kDefaultDatabasePasswordHex, kDefaultInitialProtocolKey),
            std::string(kDefaultInitialProtocolKey)};
}

KeySettings ReadKeySettings(const std::string& fileName) {
    KeySettings settings = DefaultKeySettings();
    std::ifstream file(fileName, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string_view key = std::string_view(line).substr(0, equals);
        // Only the first equals sign separates: "DatabasePassword=a=b" gives the password a=b. A
        // later usable line for the same key wins.
        std::string value = line.substr(equals + 1);
        if (key == kPasswordKey) {
            settings.DatabasePassword = std::move(value);
        } else if (key == kProtocolKey && value.size() == kDefaultInitialProtocolKey.size()) {
            settings.ProtocolKey = std::move(value);
        }
    }
    return settings;
}

void WriteKeySettings(const std::string& fileName, const KeySettings& settings) {
    for (const std::string* value : {&settings.DatabasePassword, &settings.ProtocolKey}) {
        // A line break inside a value would be read back as the start of another line.
        if (value->find_first_of("\r\n") != std::string::npos) {
            throw std::invalid_argument("A key setting holds a line break");
        }
    }
    const std::string text = std::string(kPasswordKey) + "=" + settings.DatabasePassword + "\n" +
                             std::string(kProtocolKey) + "=" + settings.ProtocolKey + "\n";
    const std::string partial = fileName + ".new";
    ::unlink(partial.c_str());
    // O_EXCL makes the open fail if the name exists again after the unlink, so the keys go only
    // into a file created here.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) RaiseSystemError(errno, "Cannot create " + partial);
    // The mode is set again in case the umask took bits away from owner access.
    const bool written =
        ::fchmod(fd, 0600) == 0 &&
        ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
        ::fsync(fd) == 0;
    // Saved before close, which may change errno.
    int error = errno;
    ::close(fd);
    if (written && ::rename(partial.c_str(), fileName.c_str()) == 0) return;
    if (written) error = errno;
    ::unlink(partial.c_str());
    RaiseSystemError(error, "Cannot write " + fileName);
}

}  // namespace orlo::common
