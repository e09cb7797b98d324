// Adler-32 as zlib streams carry it (RFC 1950): two sums modulo 65521, the plain sum of
// the bytes plus one in the low half and the sum of those running sums in the high half.
// The value of no bytes is 1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orlo::engine {

// Continues `adler` (a value of this function or of zlib's, 1 to start) over `size` bytes.
std::uint32_t UpdateAdler32(std::uint32_t adler, const void* buffer, std::size_t size);

// Test-only switches: VectorAllowed off, every byte goes through zlib's update;
// WideVectorAllowed off, the pieces are summed in SSSE3 registers where AVX2 is there too.
struct Adler32 {
    static inline bool VectorAllowed = true;
    static inline bool WideVectorAllowed = true;
};

}  // namespace orlo::engine
