/*
 * Passes on the platform's user, host and address queries as plain text.
 */
#include "common/system_names.h"

#include "common/text_helpers.h"
#include "platform/os/local_addresses.h"
#include "platform/os/system_names.h"

namespace orlo::common {

std::string GetWindowsUserName() {
    return platform::UserName();
}

std::string GetLocalComputerName() {
    return platform::HostName();
}

const std::string& LocalComputerName() {
    // Initialised once, even with several threads calling, and the returned reference stays valid
    // until the program ends.
    static const std::string name = GetLocalComputerName();
    return name;
}

std::string GetLocalAddressList() {
    std::string list;
    for (const std::string& address : platform::LocalIPv4Addresses()) AppendLine(address, list);
    return list;
}

}  // namespace orlo::common
