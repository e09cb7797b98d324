// The abstract byte stream every stream of the system derives from: a size, a position and
// counted reads and writes. Read and Write return the bytes moved (fewer means short); a
// Seek that a stream cannot honour (a negative position, say) leaves the position where it
// was and returns it, so callers detect it by comparing.
#pragma once

#include <cstdint>

namespace orlo::platform {

enum class TSeekOrigin : std::uint16_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
  public:
    virtual ~TStream() = default;

    virtual std::int32_t Read(void* buffer, std::int32_t count) = 0;
    virtual std::int32_t Write(const void* buffer, std::int32_t count) = 0;
    // Returns the new position.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
    virtual void SetSize(std::int64_t newSize) = 0;
    virtual std::int64_t GetSize() {
        const std::int64_t position = Position();
        const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
        Seek(position, TSeekOrigin::soBeginning);
        return size;
    }

    std::int64_t Size() { return GetSize(); }
    std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
};

}  // namespace orlo::platform
