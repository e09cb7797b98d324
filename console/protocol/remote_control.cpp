/*
 * Sends the four control commands to a computer's client, each by handing its command word to
 * SendControl, which adds an empty argument.
 */
#include "console/protocol/remote_control.h"

#include "console/sessions/computer.h"

namespace orlo::console {
namespace {

bool SendControl(CommandSender& sender, const tcomputer& computer, std::string_view command) {
    // An offline computer has no connection, so the result is false and nothing is sent; otherwise
    // it is what SendCommand reports.
    return computer.connection != nullptr && sender.SendCommand(computer.connection, command, "");
}

}  // namespace

bool SendShutdown(CommandSender& sender, const tcomputer& computer) {
    return SendControl(sender, computer, "SHUTDOWN");
}

bool SendReboot(CommandSender& sender, const tcomputer& computer) {
    return SendControl(sender, computer, "REBOOT");
}

bool SendSuspend(CommandSender& sender, const tcomputer& computer) {
    return SendControl(sender, computer, "SUSPEND");
}

bool SendKill(CommandSender& sender, const tcomputer& computer) {
    return SendControl(sender, computer, "KILL");
}

}  // namespace orlo::console
