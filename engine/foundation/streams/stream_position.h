// The position arithmetic the engine's in-memory streams share: positions are 32-bit and
// never negative; a seek to a place outside that range stays where it was; a write of no
// bytes, or one whose end would pass the range, takes nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/os/stream.h"

namespace orlo::engine {

// The position after a seek by offset from origin, given the current position and size.
inline std::int32_t SoughtPosition(std::int32_t position, std::int32_t size, std::int64_t offset,
                                   platform::TSeekOrigin origin) {
    std::int64_t base = 0;
    switch (origin) {
        case platform::TSeekOrigin::soBeginning:
            base = 0;
            break;
        case platform::TSeekOrigin::soCurrent:
            base = position;
            break;
        case platform::TSeekOrigin::soEnd:
            base = size;
            break;
    }
    std::int64_t target = 0;
    if (!__builtin_add_overflow(base, offset, &target) && target >= 0 &&
        target <= std::numeric_limits<std::int32_t>::max()) {
        return static_cast<std::int32_t>(target);
    }
    return position;
}

// Reads up to count of the size bytes from position into buffer and moves position past
// what it read; the bytes read.
inline std::int32_t ReadBytesAt(const std::uint8_t* bytes, std::int32_t size,
                                std::int32_t& position, void* buffer, std::int32_t count) {
    if (position >= size || count < 1) return 0;
    const std::int32_t n = std::min(count, size - position);
    std::memcpy(buffer, bytes + position, static_cast<std::size_t>(n));
    position += n;
    return n;
}

// The count bytes from position of the size bytes; nil unless all of them lie within.
inline const std::uint8_t* BytesWithin(const std::uint8_t* bytes, std::int32_t size,
                                       std::int64_t position, std::int32_t count) {
    if (position < 0 || count < 0 || count > size - position) return nullptr;
    return bytes + position;
}

// Whether a write of count bytes at position takes them; end is where it ends.
inline bool WriteFits(std::int32_t position, std::int32_t count, std::int32_t& end) {
    return count >= 1 && !__builtin_add_overflow(position, count, &end);
}

}  // namespace orlo::engine
