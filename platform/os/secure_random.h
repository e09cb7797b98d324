// Random bytes from the kernel's random source (getrandom), for keys and
// names that must not be guessable. Never seeded from a clock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orlo::platform {

// Fills `size` bytes at `buffer`; blocks only until the kernel pool is
// initialised at boot. Throws std::system_error when the kernel refuses.
void FillRandom(void* buffer, std::size_t size);

// A uniformly distributed integer in [0, bound); bound must be positive.
std::uint32_t RandomBelow(std::uint32_t bound);

}  // namespace orlo::platform
