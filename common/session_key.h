// Session keys with which both sides of a connection re-key the scrambler.
// Drawn from the kernel's random source, so a peer cannot predict them from
// the time the program started.
#pragma once

#include <string>

namespace orlo::common {

// A random 32-bit integer (every value possible) as IntToHexSigned writes it:
// eight uppercase hex digits.
std::string NewSessionKeyText();

}  // namespace orlo::common
