// The growth rule shared by the engine's growable arrays: growing past the capacity adds a
// delta (or jumps straight to the requested size when that is further), shrinking below
// the count cuts the array to size once the spare room exceeds the shrink delta; each
// delta doubles, up to MaxDelta, just before it is used.
#pragma once

#include <algorithm>
#include <cstdint>

namespace orlo::engine {

struct DeltaSizing {
    std::int64_t growDelta;
    std::int64_t shrinkDelta;
    std::int64_t maxDelta;

    // The capacity the array must take so that newSize entries fit; capacity when it stays.
    std::int64_t CapacityFor(std::int64_t capacity, std::int64_t count, std::int64_t newSize) {
        if (newSize == 0) return 0;
        if (newSize > capacity) {
            growDelta = std::min(2 * growDelta, maxDelta);
            return std::max(capacity + growDelta, newSize);
        }
        if (newSize < count && capacity - newSize > shrinkDelta) {
            shrinkDelta = std::min(2 * shrinkDelta, maxDelta);
            return newSize;
        }
        return capacity;
    }
};

}  // namespace orlo::engine
