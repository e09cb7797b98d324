// The IPv4 addresses of this computer's network interfaces that are up, in
// the order the kernel lists the interfaces, each address once. Loopback
// addresses are left out: the list tells other computers how to reach us.
#pragma once

#include <string>
#include <vector>

namespace orlo::platform {

// Dotted-decimal addresses; empty when there are none or the query fails.
std::vector<std::string> LocalIPv4Addresses();

}  // namespace orlo::platform
