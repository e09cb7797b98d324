/*
 * Grows and shrinks a vector used as raw capacity, with count_ marking the valid part; SetSize
 * takes every capacity decision from DeltaSizing, and Append goes through it.
 */
#include "engine/foundation/memory/integer_array.h"

#include <algorithm>
#include <stdexcept>

namespace orlo::engine {

TZEMIntegerArray::TZEMIntegerArray(std::int32_t size, std::int32_t delta, std::int32_t maxDelta)
    : sizing_{delta, delta, maxDelta} {
    SetSize(size);
}

void TZEMIntegerArray::SetSize(std::int32_t newSize) {
    if (newSize < 0) throw std::out_of_range("TZEMIntegerArray: negative size");
    // A full array of 10 with growDelta 8 that gets one more entry doubles the delta to 16 and
    // takes capacity 26, if maxDelta allows.
    const std::int64_t capacity = sizing_.CapacityFor(Capacity(), count_, newSize);
    if (capacity != Capacity()) {
        // May move the storage, so pointers from Items() do not survive a capacity change.
        items_.resize(static_cast<std::size_t>(capacity), 0);
        items_.shrink_to_fit();
    }
    // Entries past the old count may hold values from before a shrink within capacity.
    if (newSize > count_) std::fill(items_.begin() + count_, items_.begin() + newSize, 0);
    count_ = newSize;
}

void TZEMIntegerArray::Append(std::int32_t value) {
    SetSize(count_ + 1);
    items_[static_cast<std::size_t>(count_ - 1)] = value;
}

void TZEMIntegerArray::Delete(std::int32_t index) {
    if (index < 0 || index >= count_) throw std::out_of_range("TZEMIntegerArray: bad index");
    // Closes the gap in order; capacity stays.
    std::copy(items_.begin() + index + 1, items_.begin() + count_, items_.begin() + index);
    --count_;
}

bool TZEMIntegerArray::ValueExists(std::int32_t value) const {
    return std::find(items_.begin(), items_.begin() + count_, value) != items_.begin() + count_;
}

}  // namespace orlo::engine
