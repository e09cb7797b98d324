// zlib's crc32 inverts on entry and exit; inverting around it yields the plain
// table-driven update that the file format uses, at zlib's speed.
#include "engine/foundation/hashes/crc32.h"

#include <zlib.h>

namespace orlo::engine {

std::uint32_t UpdateCRC32(std::uint32_t crc, const void* buffer, std::int32_t size) {
    if (buffer == nullptr || size <= 0) return crc;
    return ~static_cast<std::uint32_t>(
        crc32(~crc & 0xFFFFFFFFu, static_cast<const Bytef*>(buffer), static_cast<uInt>(size)));
}

}  // namespace orlo::engine
