// A stream that keeps its bytes in memory until a write would take it past Threshold
// (1 MiB), then moves them into a private temporary file (TZEMFileStream::CreateTemporary)
// at the same position and stays there, also when it shrinks. Exactly one of the two inner
// streams exists at any time; the stream owns it. MemoryOnly streams never spill.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/foundation/streams/file_stream.h"
#include "engine/foundation/streams/memory_stream.h"

namespace orlo::engine {

class TZEMTemporaryStream : public TZEMStream {
  public:
    static constexpr std::int32_t kThreshold = 1048576;

    explicit TZEMTemporaryStream(bool memoryOnly = false);

    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t newSize) override;
    std::int64_t GetSize() override;
    const std::uint8_t* BytesInMemory(std::int64_t position, std::int32_t count) override;

    std::int32_t Threshold() const { return kThreshold; }
    bool InMemory() const { return memoryStream_ != nullptr; }
    bool MemoryOnly() const { return memoryOnly_; }
    // The inner streams; exactly one is not nil.
    TZEMMemoryStream* MemoryStream() const { return memoryStream_.get(); }
    TZEMFileStream* FileStream() const { return fileStream_.get(); }

  private:
    TStream& Inner();
    void Spill();

    bool memoryOnly_;
    std::unique_ptr<TZEMMemoryStream> memoryStream_;
    std::unique_ptr<TZEMFileStream> fileStream_;
};

}  // namespace orlo::engine
