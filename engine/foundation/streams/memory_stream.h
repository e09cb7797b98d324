// A stream over one block of the engine memory manager, which it owns. Invariants:
// 0 <= Size <= Capacity = the block's user size (0 and no block when empty); the bytes
// from 0 to Size - 1 are always initialised: growth, by SetSize or by a write past the end,
// zero-fills what it adds. The position may lie past Size; a negative one is refused.
#pragma once

#include <cstdint>

#include "engine/foundation/memory/memory_manager.h"
#include "engine/foundation/streams/stream.h"

namespace orlo::engine {

class TZEMMemoryStream : public TZEMStream {
  public:
    // With a block of the memory manager the stream takes it over as its whole content;
    // without one and a capacity, it starts with an empty block of that capacity.
    explicit TZEMMemoryStream(void* block = nullptr, std::int32_t capacity = 0);
    ~TZEMMemoryStream() override { MemoryManager().FreeInDestructor(memory_); }
    TZEMMemoryStream(const TZEMMemoryStream&) = delete;
    TZEMMemoryStream& operator=(const TZEMMemoryStream&) = delete;

    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    // Up to 0 releases the block; growing past the capacity moves the content into a block
    // of twice the new size; shrinking keeps the block.
    void SetSize(std::int64_t newSize) override;
    std::int64_t GetSize() override { return size_; }
    const std::uint8_t* BytesInMemory(std::int64_t position, std::int32_t count) override;

    void* Memory() const { return memory_; }
    std::int32_t Capacity() const { return capacity_; }

  private:
    unsigned char* memory_ = nullptr;
    std::int32_t size_ = 0;
    std::int32_t capacity_ = 0;
    std::int32_t position_ = 0;
};

}  // namespace orlo::engine
