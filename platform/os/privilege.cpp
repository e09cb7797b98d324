#include "platform/os/privilege.h"

#include <unistd.h>

namespace orlo::platform {

bool AdjustPrivilege(std::string_view name, bool /*enable*/) {
    // Shutdown is the only privilege the programs switch; the login manager
    // authorises each power request itself.
    return name == "SeShutdownPrivilege";
}

bool IsAdmin() {
    return geteuid() == 0;
}

bool ProtectOwnProcess() {
    return false;
}

}  // namespace orlo::platform
