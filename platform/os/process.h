// Starting programs without a shell. A started program inherits standard
// input, output and error only: every other descriptor of this process is
// closed in the child, whatever its close-on-exec flag, so a child never holds
// the database file or its locks. A program that is not waited for is reaped
// by a detached thread, so it never lingers as a zombie.
#pragma once

#include <string>
#include <vector>

namespace orlo::platform {

// The value an exit code holds when there is none (all 32 bits set).
inline constexpr int kNoExitCode = -1;

// Starts arguments[0] (looked up in PATH when it holds no "/") with the
// arguments, in this process's environment and current folder. Returns whether
// the program was started (the call returns after the program image has been
// loaded). With wait_for_exit, waits without limit and sets exit_code to the
// program's exit status, or 128 + the signal number when a signal ended it;
// otherwise exit_code is kNoExitCode.
bool RunProgram(const std::vector<std::string>& arguments, bool wait_for_exit, int& exit_code);

}  // namespace orlo::platform
