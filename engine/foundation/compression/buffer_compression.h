// Whole-buffer compression for compressed BLOB blocks and internal files:
// algorithm 1 zlib (RFC 1950 stream at the given level), 2 bzip2 (block size
// level x 100 kB), 3 the engine's PPM coder. Decompression writes into exactly the
// expected size: a stream that would produce more fails instead of overrunning.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace orlo::engine {

enum : std::uint8_t {
    kCompressionNone = 0,
    kCompressionZlib = 1,
    kCompressionBzip = 2,
    kCompressionPpm = 3,
};

// True exactly when output holds a non-empty compressed form; false for algorithm
// 0, an empty input, an unknown algorithm or any failure of the coder.
bool CompressBuffer(std::uint8_t algorithm, std::uint8_t level, const void* inBuf,
                    std::int32_t inSize, std::vector<std::uint8_t>& outBuf);

// outSize: in, the expected plain size; out, the bytes produced (outBuf's size).
// True exactly when something was produced without failure.
bool DecompressBuffer(std::uint8_t algorithm, const void* inBuf, std::int32_t inSize,
                      std::int32_t& outSize, std::vector<std::uint8_t>& outBuf);

// "NONE", "ZLIB", "BZIP", "PPM" in any case give 0 to 3; any other name gives 0.
std::uint8_t StrToCompressionAlgorithm(std::string_view name);

// Test-only switch: off, zlib computes and compares the Adler-32 of what it inflates, as
// before, instead of UpdateAdler32 comparing it with the stream's stored value.
struct ZlibInflate {
    static inline bool OwnCheckAllowed = true;
};

// Test-only switch: off, a level-0 stream's Adler-32 is zlib's own update, as before,
// instead of UpdateAdler32's.
struct ZlibStored {
    static inline bool OwnChecksumAllowed = true;
};

}  // namespace orlo::engine
