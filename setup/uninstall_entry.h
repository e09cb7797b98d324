// The entry that names an installed program for removal: five values under the program's
// key below kUninstallKey in the machine scope of the registry store.
#pragma once

#include <string>

namespace orlo::setup {

inline constexpr char kUninstallKey[] =
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Writes DisplayName, DisplayIcon, DisplayVersion, UninstallString and Publisher; on a
// failure the key is removed again and the result is false.
bool WriteUninstallEntry(const std::string& name, const std::string& icon,
                         const std::string& version, const std::string& publisher,
                         const std::string& uninstallCommand);

// Removes the key; failures ignored.
void DeleteUninstallEntry(const std::string& name);

}  // namespace orlo::setup
