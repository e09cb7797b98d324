// Privileges and ending the session or the machine. The flag values below are
// those stored in settings and sent in protocol commands (log off 0, shut down
// 1, reboot 2, force 4, power off 8, force if hung 16); the login manager carries
// out the action they choose (platform/os/power.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/power.h"

namespace orlo::common {

inline constexpr std::uint32_t kEwxLogOff = 0x00;
inline constexpr std::uint32_t kEwxShutdown = 0x01;
inline constexpr std::uint32_t kEwxReboot = 0x02;
inline constexpr std::uint32_t kEwxForce = 0x04;
inline constexpr std::uint32_t kEwxPowerOff = 0x08;
inline constexpr std::uint32_t kEwxForceIfHung = 0x10;

// See platform/os/privilege.h: true for a privilege name the system knows.
bool SetPrivilege(const std::string& name, bool enable);

struct ExitAction {
    platform::PowerAction action;
    bool force;
};

// Reboot wins over shutdown and power-off, which both power the machine off;
// no action flag means log-off. Either force flag forces.
ExitAction ExitActionOfFlags(std::uint32_t flags);

// Switches the shutdown privilege on, carries out the flags' action, switches
// it off again; returns whether the action was accepted.
bool ShutdownWindows(std::uint32_t flags);

}  // namespace orlo::common
