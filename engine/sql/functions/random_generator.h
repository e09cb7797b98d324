// The pseudo-random numbers behind the SQL function RAND: a 64-bit SplitMix generator per
// thread (so sessions on different threads never share state), seeded at its first use on
// a thread from the kernel's random source. Tests fix the sequence with Seed.
#pragma once

#include <cstdint>

namespace orlo::engine {

class TZEMRandomGenerator {
  public:
    // The generator of the calling thread.
    static TZEMRandomGenerator& ForThread();

    void Seed(std::uint64_t seed) { state_ = seed; }
    std::uint64_t Next();
    // Uniform in [0, bound), without modulo bias; bound must be at least 1.
    std::uint64_t Below(std::uint64_t bound);

  private:
    TZEMRandomGenerator();

    std::uint64_t state_;
};

}  // namespace orlo::engine
