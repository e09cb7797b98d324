// The main window's control commands to one client: each is the command with
// an empty argument on the computer's connection; false when it has none or
// the write fails.
#pragma once

#include "console/sessions/session_seams.h"

namespace orlo::console {

struct tcomputer;

bool SendShutdown(CommandSender& sender, const tcomputer& computer);
bool SendReboot(CommandSender& sender, const tcomputer& computer);
bool SendSuspend(CommandSender& sender, const tcomputer& computer);
bool SendKill(CommandSender& sender, const tcomputer& computer);

}  // namespace orlo::console
