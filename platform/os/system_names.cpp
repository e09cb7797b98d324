/*
 * Asks the system for the account and machine names afresh on each call and turns a failure into
 * an empty string.
 */
#include "platform/os/system_names.h"

#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace orlo::platform {

std::string UserName() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A zero return with found still null means that the uid has no account entry, so both are
    // tested.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_name == nullptr) {
        return {};
    }
    return found->pw_name;
}

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    std::string host(name);
    return host.substr(0, host.find('.'));
}

}  // namespace orlo::platform
