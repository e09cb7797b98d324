// The block headers of a compressed BLOB chain and where each header lies in the
// underlying stream. Headers and Positions always have the same length (Capacity); the
// first Count entries are valid. Grows and shrinks by doubling deltas (10, 10, max 10000).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/memory/delta_sizing.h"

namespace orlo::engine {

// One block header of a compressed chain; stored as 20 bytes, little-endian, in this order.
struct TZEMCompressedStreamBlockHeader {
    static constexpr std::int32_t kStoredSize = 20;

    std::int32_t CompressedSize = 0;    // bytes after the header
    std::int32_t UncompressedSize = 0;  // plain bytes of the block
    std::uint32_t Crc32 = 0;            // CRC-32 of the plain bytes, started at 0
    std::int64_t NextHeaderOffset = 0;  // from this header to the next: 20 + CompressedSize
};

class TZEMCompressedStreamBlockHeadersArray {
  public:
    // Makes Count newSize; new entries are zero. A negative size raises std::out_of_range.
    void SetSize(std::int64_t newSize);
    // Makes Count 0 and keeps the room, for a chain loaded again into the same array.
    void Clear() { count_ = 0; }
    void Append(const TZEMCompressedStreamBlockHeader& header, std::int64_t position);

    std::int64_t Count() const { return count_; }
    std::int64_t Capacity() const { return static_cast<std::int64_t>(headers_.size()); }
    std::vector<TZEMCompressedStreamBlockHeader>& Headers() { return headers_; }
    std::vector<std::int64_t>& Positions() { return positions_; }

  private:
    std::vector<TZEMCompressedStreamBlockHeader> headers_;
    std::vector<std::int64_t> positions_;
    std::int64_t count_ = 0;
    DeltaSizing sizing_{10, 10, 10000};
};

}  // namespace orlo::engine
