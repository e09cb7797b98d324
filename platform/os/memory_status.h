// How much physical memory this process may still take: the kernel's MemAvailable, bounded
// by the headroom of the memory cgroup (v2 or v1) the process runs in when that has a limit.
#pragma once

#include <cstdint>

namespace orlo::platform {

// Bytes; 0 when the system reports nothing readable.
std::int64_t AvailablePhysicalMemory();

}  // namespace orlo::platform
