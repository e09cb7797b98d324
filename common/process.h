// Starting command lines and opening documents. A command line is split into
// arguments by the quoting rules of platform/os/command_line.h and
// started without a shell; the started program inherits no descriptor but
// standard input, output and error. A document is handed to the desktop's
// opener (xdg-open) as one argument.
#pragma once

#include <cstdint>
#include <string>

namespace orlo::common {

// How long RunProcess waits: not at all, until the program has started (there
// is no "idle for input" to wait for; it is the same as not waiting), or until
// it has ended.
enum WaitMode : int { kNoWait = 0, kWaitForInputIdle = 1, kWaitForExit = 2 };

// Returns whether the program was started. exit_code is its exit status when
// it was waited for (kWaitForExit), else -1.
bool RunProcess(const std::string& command_line, int wait_mode, std::int32_t& exit_code);
bool StartProcessEx(const std::string& command_line, bool wait_for_exit, std::int32_t& exit_code);
bool StartProcess(const std::string& command_line, bool wait_for_exit);

// False without starting anything when the target is blank; otherwise whether
// the opener was started for the target as it is (untrimmed).
bool ShellOpen(const std::string& target);

}  // namespace orlo::common
