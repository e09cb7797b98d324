// The check of the administrator exit: the console sends what it keeps of
// the operator password with "PASSWORD", and the text typed at the lock
// window is checked against it here and nowhere else.
#pragma once

#include <string>

namespace orlo::client {

// True when `typed` is the password `received` stands for. An empty received
// value (none sent yet) matches nothing.
bool AdminPasswordMatches(const std::string& received, const std::string& typed);

}  // namespace orlo::client
