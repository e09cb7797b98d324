// CRC-32 as the database file stores it: the reflected polynomial 0xEDB88320,
// started at the caller's value (always 0 in the engine), with no initial and no
// final inversion. Used for compressed BLOB blocks, page bodies and the header's
// password check block, so its result is part of the file format.
#pragma once

#include <cstdint>

namespace orlo::engine {

// Continues `crc` over `size` bytes. A null buffer or a size of 0 or less returns
// `crc` unchanged. "abc" from 0 gives 0xCA6598D0.
std::uint32_t UpdateCRC32(std::uint32_t crc, const void* buffer, std::int32_t size);

// Test-only switch: off, every byte goes through zlib's table-driven update, as before.
struct CRC32 {
    static inline bool FoldedAllowed = true;
};

}  // namespace orlo::engine
