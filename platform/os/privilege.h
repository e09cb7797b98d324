// Stand-in for switching a named privilege of the process. Linux grants such
// rights per request (the login manager asks its policy when a shutdown is
// requested), so there is nothing to switch: a known privilege name succeeds
// either way, an unknown one fails as a failed name lookup would.
// Administrator rights are those of root.
#pragma once

#include <string_view>

namespace orlo::platform {

// True for a privilege name this system knows ("SeShutdownPrivilege").
bool AdjustPrivilege(std::string_view name, bool enable);

// Whether the process runs with the administrator's rights: effective uid 0.
bool IsAdmin();

// A process cannot shield itself from being ended by its own user or root
// here, so this always reports false.
bool ProtectOwnProcess();

}  // namespace orlo::platform
