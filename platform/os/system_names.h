// The names of the user who runs the process and of the computer.
#pragma once

#include <string>

namespace orlo::platform {

// The login name of the effective user; empty when it cannot be found.
std::string UserName();

// The computer's host name up to its first "." (the short name that other
// computers of the room see); empty when it cannot be read.
std::string HostName();

}  // namespace orlo::platform
