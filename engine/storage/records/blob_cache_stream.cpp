/*
 * Reads a BLOB cache's packed bytes where they lie, without a copy. Reset takes a share in the
 * cache and notes its address and size; Read, Seek and BytesInMemory then work from these noted
 * values.
 */
#include "engine/storage/records/blob_cache_stream.h"

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/streams/stream_position.h"

namespace orlo::engine {

TZEMBlobCacheStream::TZEMBlobCacheStream(std::shared_ptr<const TZEMBlobCache> cache) {
    Reset(std::move(cache));
}

// The cache is dereferenced at once, so it must not be null. Its Data must not be replaced while
// the stream holds it, as address and size are taken once here.
void TZEMBlobCacheStream::Reset(std::shared_ptr<const TZEMBlobCache> cache) {
    cache_ = std::move(cache);
    bytes_ = static_cast<const std::uint8_t*>(cache_->Data);
    size_ = static_cast<std::int32_t>(cache_->PackedSize());
    position_ = 0;
}

void TZEMBlobCacheStream::Release() {
    cache_.reset();
    bytes_ = nullptr;
    size_ = 0;
    position_ = 0;
}

std::int32_t TZEMBlobCacheStream::Read(void* buffer, std::int32_t count) {
    return ReadBytesAt(bytes_, size_, position_, buffer, count);
}

std::int32_t TZEMBlobCacheStream::Write(const void*, std::int32_t) {
    return 0;
}

std::int64_t TZEMBlobCacheStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    position_ = SoughtPosition(position_, size_, offset, origin);
    return position_;
}

void TZEMBlobCacheStream::SetSize(std::int64_t) {
    throw EZEMException(10116, "Cannot write to read only stream");
}

const std::uint8_t* TZEMBlobCacheStream::BytesInMemory(std::int64_t position, std::int32_t count) {
    return BytesWithin(bytes_, size_, position, count);
}

}  // namespace orlo::engine
