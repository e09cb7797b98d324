/*
 * Draws bytes from the kernel, derives evenly spread numbers below a bound from them, and counts
 * forks so that a process can tell it is a new child.
 */
#include "platform/os/secure_random.h"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace orlo::platform {

void FillRandom(void* buffer, std::size_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        // May deliver fewer bytes than asked for, hence the loop.
        ssize_t got = getrandom(out, size, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        out += got;
        size -= static_cast<std::size_t>(got);
    }
}

std::uint32_t RandomBelow(std::uint32_t bound) {
    if (bound == 0) throw std::invalid_argument("RandomBelow: bound must be positive");
    // Reject the top slice that would bias the remainder.
    const std::uint32_t limit = std::numeric_limits<std::uint32_t>::max() -
                                std::numeric_limits<std::uint32_t>::max() % bound;
    std::uint32_t value;
    do {
        FillRandom(&value, sizeof value);
    } while (value >= limit);
    return value % bound;
}

namespace {
std::atomic<std::uint64_t> forks{0};
}  // namespace

std::uint64_t ForkGeneration() {
    // The first call registers the handler, so earlier forks are not counted. It runs in the child
    // only, and the parent's count stays unchanged.
    [[maybe_unused]] static const bool counting = [] {
        return pthread_atfork(nullptr, nullptr,
                              [] { forks.fetch_add(1, std::memory_order_relaxed); }) == 0;
    }();
    return forks.load(std::memory_order_relaxed);
}

}  // namespace orlo::platform
