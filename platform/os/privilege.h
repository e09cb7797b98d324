// Stand-in for switching a named privilege of the process. Linux grants such
// rights per request (the login manager asks its policy when a shutdown is
// requested), so there is nothing to switch: a known privilege name succeeds
// either way, an unknown one fails as a failed name lookup would.
#pragma once

#include <string_view>

namespace orlo::platform {

// True for a privilege name this system knows ("SeShutdownPrivilege").
bool AdjustPrivilege(std::string_view name, bool enable);

}  // namespace orlo::platform
