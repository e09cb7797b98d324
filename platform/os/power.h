// Ending the user's session, shutting the machine down, restarting or
// hibernating it through the system's login manager (loginctl, systemctl).
// Whether the user may do so is decided by the login manager when the request
// arrives. Every request passes one replaceable back-end, so that tests record
// requests instead of carrying them out.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace orlo::platform {

enum class PowerAction { kLogOff, kPowerOff, kReboot, kHibernate };

// The command that carries out the action. `force` lets power-off and reboot
// go ahead despite programs that hold a shutdown inhibitor. Log-off ends the
// current login session (XDG_SESSION_ID), or every session of the user when
// the process has no session of its own.
std::vector<std::string> PowerActionCommand(PowerAction action, bool force);

// Hands the request to the back-end; by default runs the command above and
// waits for it. True when the request was accepted.
bool RequestPowerAction(PowerAction action, bool force);

// Replaces the back-end of RequestPowerAction; an empty one restores the
// login manager.
using PowerBackEnd = std::function<bool(PowerAction action, bool force)>;
void SetPowerBackEnd(PowerBackEnd back_end);

// The session and machine operations of the programs, each a request with or
// without force (force closes programs that would refuse, and passes
// shutdown inhibitors).
bool LogOffWindows(bool force);
bool RebootComputer(bool force);
bool PowerOffComputer(bool force);
bool HibernateComputer(bool force);

}  // namespace orlo::platform
