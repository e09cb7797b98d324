// The program `orlo` from start to end: the lock window on a customer computer, or
// the configuration window for an administrator (or with the switch CONFIG). A
// second copy ends at once; the running copy holds a lock file in the user's
// runtime folder for its lifetime.
#pragma once

#include <string>

#include "client/console_link.h"

namespace orlo::client {

// Where the program finds its settings and its console. The program itself uses
// the defaults; a variant for tests puts the console on a loopback port.
struct ClientProgramPlaces {
    std::string config_file;  // orlo.ini, the key file beside it; empty: the installed one
    ConsoleLinkOptions link;  // ports and addresses; its initial key comes from the key file
};

// The whole program; its exit code.
int RunClientProgram(int argc, char** argv, ClientProgramPlaces places = {});

}  // namespace orlo::client
