// Bit patterns for the comparison tests of fixed-size values: every integer width's edges,
// telling floats (NaN, infinity, values no SINGLE or integer holds) and random ones.
// Seed 20261217.
#pragma once

#include <bit>
#include <climits>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace orlo::engine::testing {

// Returns 32 patterns: 14 integers, 7 doubles, 3 floats and 8 random words. Negative edges are
// sign-extended, so -128 becomes 0xFFFFFFFFFFFFFF80 and its low byte alone is still -128.
inline std::vector<std::uint64_t> FixedSizePatterns() {
    std::vector<std::uint64_t> patterns = {0,
                                           1,
                                           ~0ULL,
                                           127,
                                           std::uint64_t(-128),
                                           255,
                                           32767,
                                           65535,
                                           INT32_MAX,
                                           std::uint64_t(std::int64_t{INT32_MIN}),
                                           UINT32_MAX,
                                           INT64_MAX,
                                           std::uint64_t(INT64_MIN),
                                           0x0102030405060708};
    // 3e9 passes INT32_MAX but fits 32 unsigned bits, -1e19 lies below INT64_MIN, and 1e300 is too
    // large for a float.
    for (const double x : {0.5, -2.5, 3e9, -1e19, 1e300, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()}) {
        // The bits are kept as they are; a numeric conversion would turn 0.5 into 0.
        patterns.push_back(std::bit_cast<std::uint64_t>(x));
    }
    for (const float x : {0.75f, -7e9f, std::numeric_limits<float>::infinity()}) {
        // The float fills the low 32 bits and the upper half is zero.
        patterns.push_back(std::bit_cast<std::uint32_t>(x));
    }
    // The fixed seed gives the same words on every run.
    std::mt19937_64 random(20261217);
    for (int i = 0; i < 8; ++i) patterns.push_back(random());
    return patterns;
}

}  // namespace orlo::engine::testing
