// A BLOB value presented as a stream of its plain bytes. Algorithm 0 keeps the
// bytes as they are in the underlying stream; algorithms 1-3 keep a chain of
// independently compressed blocks, each behind a 20-byte header (compressed size
// c, plain size, CRC-32 of the plain bytes, distance 20 + c to the next header).
// Invariants of a loaded chain: every block but the last holds exactly BlockSize
// plain bytes, the last 1..BlockSize, and the sizes add up to the descriptor's;
// writes only append (the last block is rewritten in place, others never).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/compression/compressed_stream_block_headers_array.h"
#include "engine/foundation/streams/stream.h"

namespace orlo::engine {

struct TZEMBLOBDescriptor {
    std::int32_t BlockSize = 0;  // 0 in a new BLOB: the level decides
    std::int64_t BlockCount = 0;
    std::int64_t UncompressedSize = 0;
    std::int64_t StartPosition = 0;  // of the BLOB in the underlying stream
    std::uint8_t CompressionAlgorithm = 0;
    std::uint8_t CompressionLevel = 0;
};

// Block size of a new compressed BLOB by level: 0 -> 100 KB, 1-3 -> 512 KB,
// 4-6 -> 1 MB, 7 and above -> 1.5 MB.
std::int32_t BlockSizeForLevel(std::uint8_t level);

class TZEMCompressedBLOBStream : public TZEMStream {
  public:
    // packed is not owned and must outlive the stream. Loads and checks the block
    // headers of an existing compressed BLOB (the compressed bytes are read only
    // when a block is read).
    TZEMCompressedBLOBStream(TStream& packed, const TZEMBLOBDescriptor& descriptor, bool isNew);
    // The same over an engine stream, whose bytes may be read in place.
    TZEMCompressedBLOBStream(TZEMStream& packed, const TZEMBLOBDescriptor& descriptor, bool isNew);

    // Presents the existing BLOB the descriptor describes, which the same underlying stream
    // now holds, as the constructor does, raising as it does; the buffers of the blocks and
    // headers read before are kept for it.
    void Reopen(const TZEMBLOBDescriptor& descriptor);
    // Presents a new empty BLOB of the descriptor over the same underlying stream, emptied
    // by the caller, as a new stream made with isNew does.
    void Restart(const TZEMBLOBDescriptor& descriptor);
    // Frees a block buffer larger than maxBytes, so that a stream kept for reuse holds little.
    void TrimBuffers(std::size_t maxBytes);

    // Sum of the blocks' compressed sizes (headers not counted); the plain size
    // for algorithm 0.
    std::int64_t CompressedDataSize() const { return compressedSize_; }
    // The descriptor with block count and plain size kept current.
    const TZEMBLOBDescriptor& Descriptor() const { return descriptor_; }

    std::int32_t Read(void* buffer, std::int32_t count) override;
    // Compressed BLOBs only append: a write before the end writes nothing.
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t newSize) override;
    std::int64_t GetSize() override { return size_; }

    // Whether a block is decompressed straight from the packed bytes where the underlying
    // stream holds them in memory, into a buffer the stream keeps for its next block; tests
    // turn it off to compare with copying each block's packed bytes out into a buffer of its
    // own and decompressing into another.
    static inline bool InPlaceReadsAllowed = true;
    // Whether a stream made over an engine stream takes it as one without a dynamic type
    // test; tests turn it off to compare with the test.
    static inline bool KnownEngineStreamAllowed = true;
    // Whether the chain of block headers is read straight from the packed bytes where the
    // underlying stream holds them in memory; tests turn it off to compare with reading each
    // header through the stream.
    static inline bool ChainReadInPlaceAllowed = true;

  private:
    struct WriteCodes {
        std::int32_t position, header, data;
    };
    TZEMCompressedBLOBStream(TStream& packed, TZEMStream* engineStream,
                             const TZEMBLOBDescriptor& descriptor, bool isNew);
    bool Compressed() const { return algorithm_ != 0; }
    void Open(const TZEMBLOBDescriptor& descriptor, bool isNew);
    void LoadChain();
    // The block's plain bytes, valid until the next block is read.
    const std::vector<std::uint8_t>& ReadBlock(std::int64_t index);
    void WriteBlock(std::int64_t index, const std::uint8_t* plain, std::int32_t size,
                    const WriteCodes& codes);
    void Grow(std::int64_t newSize);
    void Shrink(std::int64_t newSize);
    void SyncSizes();

    TStream& packed_;
    TZEMStream* engineStream_;         // packed_ where it is one: its bytes may be read in place
    std::vector<std::uint8_t> plain_;  // the block read last
    TZEMBLOBDescriptor descriptor_;
    TZEMCompressedStreamBlockHeadersArray headers_;
    std::int64_t size_ = 0;
    std::int64_t compressedSize_ = 0;
    std::int64_t start_ = 0;
    std::int64_t position_ = 0;
    std::uint8_t level_ = 0;
    std::uint8_t algorithm_ = 0;
};

}  // namespace orlo::engine
