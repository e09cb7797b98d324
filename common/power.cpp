/*
 * Turns exit flags into one action and a force bit, then asks the platform for it while the
 * shutdown privilege is on.
 */
#include "common/power.h"

#include "platform/os/privilege.h"

namespace orlo::common {
namespace {

constexpr char kShutdownPrivilege[] = "SeShutdownPrivilege";

}  // namespace

bool SetPrivilege(const std::string& name, bool enable) {
    return platform::AdjustPrivilege(name, enable);
}

ExitAction ExitActionOfFlags(std::uint32_t flags) {
    const bool force = (flags & (kEwxForce | kEwxForceIfHung)) != 0;
    // Tested first, so flags 0x07 (shutdown, reboot, force) give kReboot with force true.
    if ((flags & kEwxReboot) != 0) return {platform::PowerAction::kReboot, force};
    if ((flags & (kEwxShutdown | kEwxPowerOff)) != 0)
        return {platform::PowerAction::kPowerOff, force};
    return {platform::PowerAction::kLogOff, force};
}

bool ShutdownWindows(std::uint32_t flags) {
    // The result is not checked: acceptance depends on RequestPowerAction alone.
    SetPrivilege(kShutdownPrivilege, true);
    const ExitAction exit = ExitActionOfFlags(flags);
    const bool accepted = platform::RequestPowerAction(exit.action, exit.force);
    SetPrivilege(kShutdownPrivilege, false);
    return accepted;
}

}  // namespace orlo::common
