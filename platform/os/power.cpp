#include "platform/os/power.h"

#include <unistd.h>

#include <cstdlib>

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
        case PowerAction::kReboot: {
            std::vector<std::string> command{
                "systemctl", action == PowerAction::kReboot ? "reboot" : "poweroff"};
            if (force) command.push_back("--ignore-inhibitors");
            return command;
        }
    }
    return {};
}

bool RequestPowerAction(PowerAction action, bool force) {
    int exit_code = kNoExitCode;
    return RunProgram(PowerActionCommand(action, force), true, exit_code) && exit_code == 0;
}

}  // namespace orlo::platform
