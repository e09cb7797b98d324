// TZEMBlobCacheStream: a read-only stream over the packed bytes of a BLOB cache whose
// ownership it shares, so that the cache's manager may let the cache go while the stream
// still reads it. A listed cache's bytes never change once it is loaded (a changed value
// gets a new cache), so the stream reads them in place. Writes take nothing; a resize
// raises 10116, as the read-only stream above it does. A stream may let its cache go and
// later read another.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/foundation/streams/stream.h"
#include "engine/storage/records/blob_cache.h"

namespace orlo::engine {

class TZEMBlobCacheStream final : public TZEMStream {
  public:
    // The cache holds a value: its Data is not nil.
    explicit TZEMBlobCacheStream(std::shared_ptr<const TZEMBlobCache> cache);

    // Reads another cache (its Data not nil) from its first byte.
    void Reset(std::shared_ptr<const TZEMBlobCache> cache);
    // Lets the cache go: the stream is then empty.
    void Release();

    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t newSize) override;
    std::int64_t GetSize() override { return size_; }
    const std::uint8_t* BytesInMemory(std::int64_t position, std::int32_t count) override;

  private:
    std::shared_ptr<const TZEMBlobCache> cache_;
    const std::uint8_t* bytes_ = nullptr;
    std::int32_t size_ = 0;
    std::int32_t position_ = 0;
};

}  // namespace orlo::engine
