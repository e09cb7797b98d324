// TZEMLocalBLOBStream: the stream through which one BLOB column of one record is read and
// written while a cursor has it open. It owns a compressed BLOB stream and the stream of
// packed bytes beneath it; a read-only stream (mode 1) refuses every write and resize and
// then changes nothing. Modified is set by the owner that writes through it: table objects
// store only modified streams back into the record. A read stream over a BLOB cache may be
// closed, let go of its cache and be reopened over another value of the same column and
// record buffer, so that a cursor's reads need no new stream objects.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/foundation/compression/compressed_blob_stream.h"

namespace orlo::engine {

class TZEMBLOBStream;
class TZEMBlobCacheStream;
class TZEMFieldDef;
class TZEMTemporaryStream;
struct TZEMBlobCache;

// The descriptor of a new value of a BLOB column: its block size, algorithm and level, no
// blocks. A block size of 0 raises zeroBlockSizeCode.
TZEMBLOBDescriptor NewBlobDescriptor(const TZEMFieldDef& field, std::int32_t zeroBlockSizeCode);

class TZEMLocalBLOBStream : public TZEMStream {
  public:
    static constexpr std::uint8_t kModeWrite = 0;  // starts empty
    static constexpr std::uint8_t kModeRead = 1;
    static constexpr std::uint8_t kModeReadWrite = 2;

    // Opens a compressed BLOB stream over `packed` (new and empty, or the stored value the
    // descriptor describes) and takes both over.
    TZEMLocalBLOBStream(std::unique_ptr<TZEMTemporaryStream> packed,
                        const TZEMBLOBDescriptor& descriptor, bool isNew,
                        std::uint8_t* recordBuffer, std::uint8_t mode, std::int32_t fieldNo);
    // The same over a BLOB cache's bytes, read in place.
    TZEMLocalBLOBStream(std::unique_ptr<TZEMBlobCacheStream> packed,
                        const TZEMBLOBDescriptor& descriptor, bool isNew,
                        std::uint8_t* recordBuffer, std::uint8_t mode, std::int32_t fieldNo);
    ~TZEMLocalBLOBStream() override;
    TZEMLocalBLOBStream(const TZEMLocalBLOBStream&) = delete;
    TZEMLocalBLOBStream& operator=(const TZEMLocalBLOBStream&) = delete;

    std::int32_t Read(void* buffer, std::int32_t count) override;
    // Mode 1 raises 10115.
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    // Mode 1 raises 10116.
    void SetSize(std::int64_t newSize) override;
    std::int64_t GetSize() override;

    TZEMCompressedBLOBStream& Stream() { return *stream_; }
    // The packed bytes beneath, as they are to be stored.
    TStream& Packed() { return *packed_; }

    // Whether the packed bytes beneath are a BLOB cache's, read in place.
    bool ReadsCache() const { return cacheStream_ != nullptr; }
    // A closed stream that reads a cache lets it go, and a large block buffer with it.
    void LetGo();
    // Reads the value of another cache, as a new stream over it with this descriptor would,
    // and raises as its constructor would.
    void Reopen(std::shared_ptr<const TZEMBlobCache> cache, const TZEMBLOBDescriptor& descriptor);
    // Whether this write stream (mode 0) of the record buffer's column keeps its packed bytes
    // in memory, in a temporary stream of that memoryOnly: a closed one may then be restarted.
    bool Restartable(const std::uint8_t* recordBuffer, std::int32_t fieldNo, bool memoryOnly) const;
    // A closed write stream lets go of its packed bytes (their block goes back to the memory
    // manager) and of a large block buffer.
    void Empty();
    // Starts a new empty value with this descriptor, as a new write stream would.
    void Restart(const TZEMBLOBDescriptor& descriptor);

    // Whether the constructors know from the packed stream's static type whether it reads a
    // cache; tests turn it off to compare with a dynamic type test.
    static inline bool KnownPackedStreamAllowed = true;

    bool Modified = false;
    const std::uint8_t Mode;
    TZEMBLOBStream* Owner = nullptr;  // set and cleared by the data-access layer's stream
    const std::int32_t FieldNo;
    std::uint8_t* const RecordBuffer;

  private:
    struct PackedBytes {
        TZEMBlobCacheStream* cache;      // stream where it reads a cache, else nil
        TZEMTemporaryStream* temporary;  // stream where it is a temporary stream, else nil
        std::unique_ptr<TZEMStream> stream;
    };
    TZEMLocalBLOBStream(PackedBytes packed, const TZEMBLOBDescriptor& descriptor, bool isNew,
                        std::uint8_t* recordBuffer, std::uint8_t mode, std::int32_t fieldNo);

    std::unique_ptr<TZEMStream> packed_;
    TZEMBlobCacheStream* cacheStream_;                  // packed_ where it reads a cache
    TZEMTemporaryStream* temporary_;                    // packed_ where it is a temporary one
    std::unique_ptr<TZEMCompressedBLOBStream> stream_;  // refers to *packed_
};

}  // namespace orlo::engine
