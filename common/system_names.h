// Names of the user and the computer, and this computer's local addresses as
// the console announces them.
#pragma once

#include <string>

namespace orlo::common {

// The user running the process; empty when it cannot be found.
std::string GetWindowsUserName();

// The computer's short host name; empty when it cannot be read.
std::string GetLocalComputerName();

// GetLocalComputerName as read at the first call; a rename while the program
// runs is not seen.
const std::string& LocalComputerName();

// The local IPv4 addresses in dotted form, each followed by CR LF; empty when
// there are none.
std::string GetLocalAddressList();

}  // namespace orlo::common
