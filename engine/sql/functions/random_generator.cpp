// SplitMix64 (a Weyl sequence through a 64-bit finaliser) and bounded draws by
// multiply-and-reject.
#include "engine/sql/functions/random_generator.h"

#include "platform/os/secure_random.h"

namespace orlo::engine {

TZEMRandomGenerator::TZEMRandomGenerator() {
    platform::FillRandom(&state_, sizeof state_);
}

TZEMRandomGenerator& TZEMRandomGenerator::ForThread() {
    thread_local TZEMRandomGenerator generator;
    return generator;
}

std::uint64_t TZEMRandomGenerator::Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::uint64_t TZEMRandomGenerator::Below(std::uint64_t bound) {
    // The high half of draw * bound is uniform once draws whose low half falls below
    // 2^64 mod bound are rejected.
    const std::uint64_t threshold = (0 - bound) % bound;
    for (;;) {
        const unsigned __int128 product = static_cast<unsigned __int128>(Next()) * bound;
        if (static_cast<std::uint64_t>(product) >= threshold) {
            return static_cast<std::uint64_t>(product >> 64);
        }
    }
}

}  // namespace orlo::engine
