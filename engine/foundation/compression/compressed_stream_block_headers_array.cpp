/*
 * Keeps the two parallel arrays in step. Append grows the count by one through SetSize, which
 * reallocates both arrays only when the sizing rule returns another capacity, and then fills the
 * new last entry.
 */
#include "engine/foundation/compression/compressed_stream_block_headers_array.h"

#include <stdexcept>

namespace orlo::engine {

void TZEMCompressedStreamBlockHeadersArray::SetSize(std::int64_t newSize) {
    if (newSize < 0) throw std::out_of_range("block headers: negative size");
    const std::int64_t capacity = sizing_.CapacityFor(Capacity(), count_, newSize);
    if (capacity != Capacity()) {
        headers_.resize(static_cast<std::size_t>(capacity));
        positions_.resize(static_cast<std::size_t>(capacity), 0);
        headers_.shrink_to_fit();
        positions_.shrink_to_fit();
    }
    // After Clear or a smaller SetSize, slots past the count still hold old entries, so entries
    // coming back into use are zeroed.
    for (std::int64_t i = count_; i < newSize; ++i) {
        headers_[static_cast<std::size_t>(i)] = {};
        positions_[static_cast<std::size_t>(i)] = 0;
    }
    count_ = newSize;
}

void TZEMCompressedStreamBlockHeadersArray::Append(const TZEMCompressedStreamBlockHeader& header,
                                                   std::int64_t position) {
    SetSize(count_ + 1);
    headers_[static_cast<std::size_t>(count_ - 1)] = header;
    positions_[static_cast<std::size_t>(count_ - 1)] = position;
}

}  // namespace orlo::engine
