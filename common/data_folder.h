// Where a user's console keeps its database, backup and key settings:
// $XDG_DATA_HOME/orlo/, or ~/.local/share/orlo/ when that variable is unset or
// not absolute (as the base directory rules say). The console and the installer
// (for the operator's account) both ask here; tests and the console's
// -datafolder option replace it for the whole process.
#pragma once

#include <string>
#include <string_view>

namespace orlo::common {

// The folder for a user given the value of XDG_DATA_HOME (empty when unset)
// and the home folder; ends with "/".
std::string DataFolderFor(std::string_view xdgDataHome, std::string_view home);

// The folder of the user running the program (or the override); ends with "/".
// Not created here.
std::string DataFolder();

// Replaces DataFolder's answer from now on; an empty text returns to the
// environment's.
void SetDataFolderOverride(std::string folder);

}  // namespace orlo::common
