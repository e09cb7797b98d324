/*
 * Starts command lines and documents through platform::RunProgram. StartProcess and StartProcessEx
 * only narrow the choices of RunProcess, which does the splitting and settles the exit code.
 */
#include "common/process.h"

#include "common/text_helpers.h"
#include "platform/os/command_line.h"
#include "platform/os/process.h"

namespace orlo::common {

bool RunProcess(const std::string& command_line, int wait_mode, std::int32_t& exit_code) {
    int code = platform::kNoExitCode;
    const bool started = platform::RunProgram(platform::SplitCommandLine(command_line),
                                              wait_mode == kWaitForExit, code);
    // The code counts only for a started program that was waited for, so -1 can also mean that the
    // start failed.
    exit_code = started && wait_mode == kWaitForExit ? code : -1;
    return started;
}

bool StartProcessEx(const std::string& command_line, bool wait_for_exit, std::int32_t& exit_code) {
    return RunProcess(command_line, wait_for_exit ? kWaitForExit : kNoWait, exit_code);
}

bool StartProcess(const std::string& command_line, bool wait_for_exit) {
    std::int32_t ignored = 0;
    return StartProcessEx(command_line, wait_for_exit, ignored);
}

bool ShellOpen(const std::string& target) {
    // The trimmed copy serves this test only.
    if (TrimBlanks(target).empty()) return false;
    int ignored = 0;
    return platform::RunProgram({"xdg-open", target}, false, ignored);
}

}  // namespace orlo::common
