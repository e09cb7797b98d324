// The console program from start to end: language, single instance (a per-user lock in
// the data folder, skipped by the switch ADMIN), the database made when missing, the
// data module, sessions and main window in their order, the close-request socket, the
// message loop, then the destroy step, the database closed, the lock released and,
// when asked, the program started again with its own arguments.
#pragma once

#include <string>
#include <vector>

namespace orlo::console {

class SessionClock;

// The switch "-datafolder=PATH" (or "/datafolder=PATH") puts the data folder there (tests
// and several consoles on one account); nothing when absent.
std::string DataFolderSwitch(const std::vector<std::string>& arguments);

// The whole program, its sessions timed by the clock; its exit code.
int RunConsoleProgram(int argc, char** argv, SessionClock& clock);

}  // namespace orlo::console
