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

// How many times this process's line of ancestors has forked since this was first called:
// a per-thread stream seeded from FillRandom compares it with the value at its seeding and
// draws a new seed when they differ, so a child made by fork does not go on with its
// parent's stream. Counting starts at the first call, before any such seed is drawn.
std::uint64_t ForkGeneration();

}  // namespace orlo::platform
