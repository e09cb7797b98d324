/*
 * Keeps count of the position and size that a series of writes would produce, without ever looking
 * at the bytes handed in.
 */
#include "engine/foundation/streams/discard_stream.h"

#include <algorithm>
#include <limits>

#include "engine/foundation/streams/stream_position.h"

namespace orlo::engine {

std::int32_t TZEMDiscardStream::Read(void*, std::int32_t) {
    return 0;
}

std::int32_t TZEMDiscardStream::Write(const void*, std::int32_t count) {
    std::int32_t end = 0;
    if (!WriteFits(position_, count, end)) return 0;
    // A write inside the current size leaves it alone; one made after a seek past the end raises
    // it to that write's end.
    size_ = std::max(size_, end);
    position_ = end;
    return count;
}

std::int64_t TZEMDiscardStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    position_ = SoughtPosition(position_, size_, offset, origin);
    return position_;
}

void TZEMDiscardStream::SetSize(std::int64_t newSize) {
    size_ = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(newSize, 0, std::numeric_limits<std::int32_t>::max()));
    position_ = std::min(position_, size_);
}

}  // namespace orlo::engine
