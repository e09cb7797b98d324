/*
 * Keeps a stream's content in one memory manager block that grows on demand. Write goes through
 * SetSize whenever it passes the end, so allocation, zero-filling and the size limit are handled
 * in one place. Growth can move the block, so a pointer obtained earlier from Memory() may no
 * longer be valid after a write or a resize.
 */
#include "engine/foundation/streams/memory_stream.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/memory/memory_manager.h"
#include "engine/foundation/streams/stream_position.h"

namespace orlo::engine {

TZEMMemoryStream::TZEMMemoryStream(void* block, std::int32_t capacity) {
    if (block != nullptr) {
        memory_ = static_cast<unsigned char*>(block);
        // Size and capacity both come from the block itself; the capacity argument is ignored when
        // a block is given.
        size_ = capacity_ = static_cast<std::int32_t>(MemoryManager().GetMemSize(block));
    } else if (capacity > 0) {
        memory_ = static_cast<unsigned char*>(MemoryManager().GetMem(capacity));
        capacity_ = capacity;
    }
}

void TZEMMemoryStream::SetSize(std::int64_t newSize) {
    if (newSize <= 0) {
        if (memory_ != nullptr) MemoryManager().FreeAndNillMem(memory_);
        size_ = capacity_ = position_ = 0;
        return;
    }
    if (memory_ == nullptr) {
        // The first block is made exactly as large as asked; only later growth doubles, so 150
        // bytes on a capacity of 100 gives a block of 300.
        memory_ = static_cast<unsigned char*>(MemoryManager().GetMem(newSize));
        capacity_ = static_cast<std::int32_t>(newSize);
    } else if (newSize > capacity_) {
        // Doubling past the request keeps small appends cheap; the block size limit caps it,
        // and a request beyond the limit is refused by the memory manager.
        const std::int64_t target = newSize > TZEMMemoryManager::kMaxBlockSize
                                        ? newSize
                                        : std::min(2 * newSize, TZEMMemoryManager::kMaxBlockSize);
        MemoryManager().ReallocMem(memory_, target, false);
        capacity_ = static_cast<std::int32_t>(target);
    }
    // This also covers growth within the capacity: after a cut from 100 to 40 the old bytes are
    // still in the block, and growing back to 100 clears 40 to 99.
    if (newSize > size_) {
        std::memset(memory_ + size_, 0, static_cast<std::size_t>(newSize - size_));
    }
    size_ = static_cast<std::int32_t>(newSize);
    position_ = std::min(position_, size_);
}

const std::uint8_t* TZEMMemoryStream::BytesInMemory(std::int64_t position, std::int32_t count) {
    return BytesWithin(memory_, size_, position, count);
}

std::int32_t TZEMMemoryStream::Read(void* buffer, std::int32_t count) {
    return ReadBytesAt(memory_, size_, position_, buffer, count);
}

std::int32_t TZEMMemoryStream::Write(const void* buffer, std::int32_t count) {
    std::int32_t end = 0;
    if (!WriteFits(position_, count, end)) return 0;
    if (end > size_) SetSize(end);  // zero-fills a gap between the old end and the position
    std::memcpy(memory_ + position_, buffer, static_cast<std::size_t>(count));
    position_ = end;
    return count;
}

std::int64_t TZEMMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    position_ = SoughtPosition(position_, size_, offset, origin);
    return position_;
}

}  // namespace orlo::engine
