// A stream that takes what is written and keeps none of it: its position and size move as a
// memory stream's would (a 32-bit position; a write of no bytes, or one that would pass it,
// takes nothing), so writers that check their writes fail or pass on it as on one, without
// the block and the copies. Reads give nothing.
#pragma once

#include <cstdint>

#include "engine/foundation/streams/stream.h"

namespace orlo::engine {

class TZEMDiscardStream final : public TZEMStream {
  public:
    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t newSize) override;
    std::int64_t GetSize() override { return size_; }

  private:
    std::int32_t size_ = 0;
    std::int32_t position_ = 0;
};

}  // namespace orlo::engine
