// The base of the engine's own streams (chunked copies with a progress event) and the
// checked read, write and positioning helpers through which every stored form is read and
// written: a short read or write, or a position the stream did not take, raises the
// caller's own error code.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/os/stream.h"

namespace orlo::engine {

using platform::TSeekOrigin;
using platform::TStream;

class TZEMStream : public TStream {
  public:
    using ProgressEvent = std::function<void(TZEMStream& sender, double percent)>;

    static constexpr std::int32_t kDefaultBlockSize = 102400;

    // Copies the whole stream into dest at dest's position, in chunks of BlockSize; both
    // positions are where they were afterwards. Short read 10146, short write 10147.
    void SaveToStream(TStream& dest);
    // Replaces the content with all of source.
    void LoadFromStream(TStream& source);
    // Replaces the content with count bytes of source from startPosition; both positions are
    // restored afterwards. Short read 10148, short write 10149.
    void LoadFromStreamRange(TStream& source, std::int64_t startPosition, std::int64_t count);

    std::int32_t BlockSize() const { return blockSize_; }
    void SetBlockSize(std::int32_t blockSize) { blockSize_ = blockSize; }
    void SetOnProgress(ProgressEvent handler) { onProgress_ = std::move(handler); }
    void DoProgress(double percent);

    // The count bytes from position where the stream holds them in memory, to be read in
    // place until the stream next changes; nil where it does not (this default).
    virtual const std::uint8_t* BytesInMemory(std::int64_t position, std::int32_t count);

    // A lock of the stream's own for users that share one; the engine itself never does.
    virtual void Lock() { lock_.lock(); }
    virtual void Unlock() { lock_.unlock(); }

  private:
    std::int32_t blockSize_ = kDefaultBlockSize;
    ProgressEvent onProgress_;
    std::recursive_mutex lock_;
};

// Writes count bytes at the stream's position; fewer written raises errorCode.
void WriteBufferChecked(const void* buffer, std::int32_t count, TStream& stream,
                        std::int32_t errorCode);
// Reads count bytes from the stream's position; fewer read raises errorCode.
void ReadBufferChecked(void* buffer, std::int32_t count, TStream& stream, std::int32_t errorCode);
// Moves to position; a stream that ends up elsewhere raises errorCode.
void SetPositionChecked(TStream& stream, std::int32_t errorCode, std::int64_t position);

}  // namespace orlo::engine
