/*
 * Turns a power action into a command line and runs it through a replaceable function. The named
 * calls go to RequestPowerAction, which calls the stored back-end; unless replaced, that is
 * RunPowerCommand, which runs the result of PowerActionCommand and waits for it.
 */
#include "platform/os/power.h"

#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "platform/os/process.h"

namespace orlo::platform {

std::vector<std::string> PowerActionCommand(PowerAction action, bool force) {
    switch (action) {
        case PowerAction::kLogOff: {
            const char* session = std::getenv("XDG_SESSION_ID");
            if (session != nullptr && *session != '\0') {
                return {"loginctl", "terminate-session", session};
            }
            return {"loginctl", "terminate-user", std::to_string(getuid())};
        }
        case PowerAction::kPowerOff:
        case PowerAction::kReboot:
        case PowerAction::kHibernate: {
            const char* verb = action == PowerAction::kReboot      ? "reboot"
                               : action == PowerAction::kHibernate ? "hibernate"
                                                                   : "poweroff";
            std::vector<std::string> command{"systemctl", verb};
            // Applies to hibernation as well; log-off has returned above and takes no notice of
            // `force`.
            if (force) command.push_back("--ignore-inhibitors");
            return command;
        }
    }
    // Reached only by a value outside the enumeration. RunProgram refuses the empty command, so
    // the request fails.
    return {};
}

namespace {

bool RunPowerCommand(PowerAction action, bool force) {
    int exit_code = kNoExitCode;
    // A command that started but ended with a non-zero status counts as refused.
    return RunProgram(PowerActionCommand(action, force), true, exit_code) && exit_code == 0;
}

PowerBackEnd& BackEnd() {
    static PowerBackEnd back_end = RunPowerCommand;
    return back_end;
}

}  // namespace

bool RequestPowerAction(PowerAction action, bool force) {
    return BackEnd()(action, force);
}

void SetPowerBackEnd(PowerBackEnd back_end) {
    // Calling an empty std::function throws, so an empty one is never stored.
    BackEnd() = back_end ? std::move(back_end) : PowerBackEnd(RunPowerCommand);
}

bool LogOffWindows(bool force) {
    return RequestPowerAction(PowerAction::kLogOff, force);
}

bool RebootComputer(bool force) {
    return RequestPowerAction(PowerAction::kReboot, force);
}

bool PowerOffComputer(bool force) {
    return RequestPowerAction(PowerAction::kPowerOff, force);
}

bool HibernateComputer(bool force) {
    return RequestPowerAction(PowerAction::kHibernate, force);
}

}  // namespace orlo::platform
