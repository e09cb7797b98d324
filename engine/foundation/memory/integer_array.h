// A growable array of 32-bit integers (record, page and field numbers). Items holds
// Capacity entries of which the first Count are valid; users read and write them
// directly. Growth and shrinking go by deltas that double, up to MaxDelta, before each use.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/memory/delta_sizing.h"

namespace orlo::engine {

class TZEMIntegerArray {
  public:
    TZEMIntegerArray(std::int32_t size, std::int32_t delta, std::int32_t maxDelta);

    // Makes Count newSize; new entries are 0. A negative size raises std::out_of_range.
    void SetSize(std::int32_t newSize);
    void Append(std::int32_t value);
    // Removes the entry at index (0 to Count - 1, else std::out_of_range).
    void Delete(std::int32_t index);
    bool ValueExists(std::int32_t value) const;

    std::int32_t& operator[](std::int32_t index) { return items_[static_cast<std::size_t>(index)]; }
    std::int32_t operator[](std::int32_t index) const {
        return items_[static_cast<std::size_t>(index)];
    }
    std::int32_t* Items() { return items_.data(); }
    std::int32_t Count() const { return count_; }
    std::int32_t Capacity() const { return static_cast<std::int32_t>(items_.size()); }

  private:
    std::vector<std::int32_t> items_;
    std::int32_t count_ = 0;
    DeltaSizing sizing_;
};

}  // namespace orlo::engine
