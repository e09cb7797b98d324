#include "platform/os/privilege.h"

namespace orlo::platform {

bool AdjustPrivilege(std::string_view name, bool /*enable*/) {
    // Shutdown is the only privilege the programs switch; the login manager
    // authorises each power request itself.
    return name == "SeShutdownPrivilege";
}

}  // namespace orlo::platform
