// The check of the administrator exit: the console sends the salted
// verifier of the operator password with "PASSWORD" (never the clear text),
// and the text typed at the lock window is checked against it here.
#pragma once

#include <string>

namespace orlo::client {

// True when `typed` is the password whose verifier was received; a received
// text that is no verifier (none sent yet, a clear password) matches nothing.
bool AdminPasswordMatches(const std::string& received, const std::string& typed);

}  // namespace orlo::client
