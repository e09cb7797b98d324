// Ending the user's session, shutting the machine down or restarting it
// through the system's login manager (loginctl, systemctl). Whether the user
// may do so is decided by the login manager when the request arrives.
#pragma once

#include <string>
#include <vector>

namespace orlo::platform {

enum class PowerAction { kLogOff, kPowerOff, kReboot };

// The command that carries out the action. `force` lets power-off and reboot
// go ahead despite programs that hold a shutdown inhibitor. Log-off ends the
// current login session (XDG_SESSION_ID), or every session of the user when
// the process has no session of its own.
std::vector<std::string> PowerActionCommand(PowerAction action, bool force);

// Runs that command and waits for it; true when it reported success.
bool RequestPowerAction(PowerAction action, bool force);

}  // namespace orlo::platform
