// The keys an installation may replace: the console database's password and the
// protocol's initial key. They live in a settings file of the user (mode 0600,
// lines "DatabasePassword=..." and "ProtocolKey=..."); a missing file or key
// keeps the built-in value, so a fresh installation runs on the defaults. Both
// sides of a connection, and the console and the installer, must read the same
// file.
#pragma once

#include <string>

namespace orlo::common {

struct KeySettings {
    std::string DatabasePassword;
    std::string ProtocolKey;  // four characters
};

// The built-in values (the password unscrambled from its stored form).
KeySettings DefaultKeySettings();

// The file's name in the data folder.
inline constexpr char kKeySettingsFileName[] = "orlokeys.conf";

// The settings of the file: unknown lines are ignored, a protocol key that is not
// four characters keeps the default. A missing file gives the defaults.
KeySettings ReadKeySettings(const std::string& fileName);

// Replaces the file as a whole (written beside it and renamed), mode 0600;
// failures raise std::system_error, a value with a line break
// std::invalid_argument.
void WriteKeySettings(const std::string& fileName, const KeySettings& settings);

}  // namespace orlo::common
