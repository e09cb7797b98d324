// Reading decompresses the block holding the position (no cache of plain blocks: callers
// read in large pieces); appending fills the last block and adds new ones; shrinking
// recompresses a partial last block. Headers are stored little-endian:
// c i32 @0, plain size i32 @4, CRC u32 @8, distance i64 @12.
#include "engine/foundation/compression/compressed_blob_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/foundation/compression/buffer_compression.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/hashes/crc32.h"
#include "engine/foundation/memory/little_endian.h"

namespace orlo::engine {
namespace {

// Presents a chain of separately compressed blocks inside another stream as one plain stream.
// Opening walks the chain once and keeps each block's header and position in headers_; reads and
// writes then find blocks through that list instead of the stored distances. All blocks but the
// last hold exactly BlockSize() plain bytes, which lets a position be turned into a block number
// by division. Growth goes through Write, and SyncSizes copies the new totals into descriptor_
// after a change. An uncompressed BLOB has no chain: its calls go to the underlying stream,
// shifted by start_.
constexpr std::int32_t kHeaderSize = TZEMCompressedStreamBlockHeader::kStoredSize;

// The text speaks of plain sizes, but the two numbers are those of whichever check failed, such as
// a header distance or the block count.
[[noreturn]] void RaiseBadHeader(std::int64_t expected, std::int64_t found) {
    throw EZEMException::CreateFmt(
        10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d", expected,
        found);
}

}  // namespace

// Used for a new BLOB whose descriptor gives no block size; level 5, for example, gives 1048576
// bytes. An existing BLOB keeps the size in its descriptor, since its chain was cut by that.
std::int32_t BlockSizeForLevel(std::uint8_t level) {
    if (level == 0) return 102400;
    if (level <= 3) return 524288;
    if (level <= 6) return 1048576;
    return 1572864;
}

// The cast gives null for a stream that is not a TZEMStream; blocks and headers are then copied
// out through ordinary reads.
TZEMCompressedBLOBStream::TZEMCompressedBLOBStream(TStream& packed,
                                                   const TZEMBLOBDescriptor& descriptor, bool isNew)
    : TZEMCompressedBLOBStream(packed, dynamic_cast<TZEMStream*>(&packed), descriptor, isNew) {}

// The static type already proves the engine stream, so the runtime cast can be skipped. With the
// switch off, the pointer first goes up to TStream, as a cast from TZEMStream to itself would
// check nothing at run time.
TZEMCompressedBLOBStream::TZEMCompressedBLOBStream(TZEMStream& packed,
                                                   const TZEMBLOBDescriptor& descriptor, bool isNew)
    : TZEMCompressedBLOBStream(packed,
                               KnownEngineStreamAllowed
                                   ? &packed
                                   : dynamic_cast<TZEMStream*>(static_cast<TStream*>(&packed)),
                               descriptor, isNew) {}

// engineStream_ is null or the same object as packed_, so moving either one's position moves both.
// The stream must outlive this object.
TZEMCompressedBLOBStream::TZEMCompressedBLOBStream(TStream& packed, TZEMStream* engineStream,
                                                   const TZEMBLOBDescriptor& descriptor, bool isNew)
    : packed_(packed), engineStream_(engineStream) {
    Open(descriptor, isNew);
}

void TZEMCompressedBLOBStream::Reopen(const TZEMBLOBDescriptor& descriptor) {
    Open(descriptor, false);
}

void TZEMCompressedBLOBStream::Restart(const TZEMBLOBDescriptor& descriptor) {
    Open(descriptor, true);
}

// Swapping with an empty vector gives the memory back, which clear() would not. It also ends the
// life of the bytes a ReadBlock reference points to.
void TZEMCompressedBLOBStream::TrimBuffers(std::size_t maxBytes) {
    if (plain_.capacity() > maxBytes) std::vector<std::uint8_t>().swap(plain_);
}

// Shared by construction, Reopen and Restart, so it resets all the state of the previous BLOB
// before loading. plain_ alone keeps its memory for reuse.
void TZEMCompressedBLOBStream::Open(const TZEMBLOBDescriptor& descriptor, bool isNew) {
    descriptor_ = descriptor;
    start_ = descriptor.StartPosition;
    level_ = descriptor.CompressionLevel;
    algorithm_ = descriptor.CompressionAlgorithm;
    headers_.Clear();
    size_ = 0;
    compressedSize_ = 0;
    position_ = 0;
    SetPositionChecked(packed_, 10103, start_);
    SetBlockSize(descriptor.BlockSize);
    if (Compressed()) {
        if (isNew && BlockSize() == 0) SetBlockSize(BlockSizeForLevel(level_));
        // With no blocks the chain adds up to 0 plain bytes, so LoadChain accepts a new compressed
        // BLOB only if its descriptor also says UncompressedSize 0.
        if (isNew) descriptor_.BlockCount = 0;
        descriptor_.BlockSize = BlockSize();
        LoadChain();
    } else {
        size_ = isNew ? 0 : descriptor.UncompressedSize;
        if (size_ < 0) RaiseBadHeader(0, size_);
        // The plain bytes must all lie behind start_: with start 512, size 100 and a stream of 600
        // bytes only 88 are there, and the error names 612 as the least size.
        if (packed_.Size() - start_ < size_) {
            throw EZEMException::CreateFmt(10081,
                                           "Stream size = %d too small. Should be at least = %d",
                                           packed_.Size(), start_ + size_);
        }
        compressedSize_ = size_;
        descriptor_.UncompressedSize = size_;
    }
}

// Rebuilds headers_ from the stored chain and checks it against the descriptor. It reads headers
// only, so damaged block data shows up later, in ReadBlock.
void TZEMCompressedBLOBStream::LoadChain() {
    const std::int64_t count = descriptor_.BlockCount;
    const std::int64_t streamSize = packed_.Size();
    // The headers are read where the stream holds its bytes in memory, else through it; each
    // is checked against the stream's size before it is read either way.
    const std::int64_t held = streamSize - start_;
    // BytesInMemory takes a 32-bit length, so a longer remainder goes through the stream. A null
    // answer also selects that path, and both paths run the same checks below.
    const std::uint8_t* inMemory =
        ChainReadInPlaceAllowed && engineStream_ != nullptr && count > 0 && BlockSize() > 0 &&
                held > 0 && held <= std::numeric_limits<std::int32_t>::max()
            ? engineStream_->BytesInMemory(start_, static_cast<std::int32_t>(held))
            : nullptr;
    // Open has just set the stream at start_; in memory it is not set there again.
    if (inMemory == nullptr) SetPositionChecked(packed_, 10080, start_);
    headers_.Clear();
    if (count < 0 || (count > 0 && BlockSize() <= 0)) RaiseBadHeader(BlockSize(), count);
    std::int64_t plain = 0, packedBytes = 0;
    std::int64_t p = start_;
    for (std::int64_t i = 0; i < count; ++i) {
        if (inMemory == nullptr) p = packed_.Position();
        // Subtracting from the stream size, rather than adding to p, keeps the comparison free of
        // overflow.
        if (streamSize - p < kHeaderSize) {
            throw EZEMException::CreateFmt(10082,
                                           "Stream size = %d too small. Should be at least = %d",
                                           streamSize, p + kHeaderSize);
        }
        std::uint8_t copied[kHeaderSize];
        const std::uint8_t* raw = copied;
        if (inMemory != nullptr) {
            raw = inMemory + (p - start_);
        } else {
            ReadBufferChecked(copied, kHeaderSize, packed_, 10082);
        }
        TZEMCompressedStreamBlockHeader h;
        h.CompressedSize = LoadLE<std::int32_t>(raw);
        h.UncompressedSize = LoadLE<std::int32_t>(raw + 4);
        h.Crc32 = LoadLE<std::uint32_t>(raw + 8);
        h.NextHeaderOffset = LoadLE<std::int64_t>(raw + 12);
        // A header must describe exactly the chain's shape before anything is
        // trusted: positive sizes, its own length as distance, full blocks but
        // the last, and compressed bytes that lie inside the stream.
        if (h.CompressedSize <= 0) RaiseBadHeader(1, h.CompressedSize);
        // The compressed size is widened before the addition, so a value near the 32-bit limit
        // cannot overflow. The distance runs from the start of this header to the start of the
        // next.
        if (h.NextHeaderOffset != kHeaderSize + std::int64_t{h.CompressedSize}) {
            RaiseBadHeader(kHeaderSize + std::int64_t{h.CompressedSize}, h.NextHeaderOffset);
        }
        const bool last = i == count - 1;
        // Read and Shrink divide by BlockSize() to find a block, so a short block in the middle
        // would shift everything after it. With blocks of 102400, a BLOB of 250000 bytes must be
        // stored as 102400, 102400 and 45200.
        if (h.UncompressedSize <= 0 || h.UncompressedSize > BlockSize() ||
            (!last && h.UncompressedSize != BlockSize())) {
            RaiseBadHeader(BlockSize(), h.UncompressedSize);
        }
        if (streamSize - p < h.NextHeaderOffset) {
            throw EZEMException::CreateFmt(10082,
                                           "Stream size = %d too small. Should be at least = %d",
                                           streamSize, p + h.NextHeaderOffset);
        }
        plain += h.UncompressedSize;
        packedBytes += h.CompressedSize;
        // Header and position go in together, so one index serves both lists.
        headers_.Append(h, p);
        p += h.NextHeaderOffset;
        if (inMemory == nullptr) SetPositionChecked(packed_, 10083, p);
    }
    // Within its bytes: where the reads through the stream leave it.
    if (inMemory != nullptr) packed_.Seek(p, TSeekOrigin::soBeginning);
    if (plain != descriptor_.UncompressedSize) RaiseBadHeader(descriptor_.UncompressedSize, plain);
    size_ = plain;
    compressedSize_ = packedBytes;
    position_ = 0;
}

// Decompresses one block into plain_ and returns a reference to it, valid until the next
// ReadBlock, TrimBuffers or destruction. Callers that change the bytes or still need them after
// altering the stream take a copy. The index is not checked here and must be below
// headers_.Count().
const std::vector<std::uint8_t>& TZEMCompressedBLOBStream::ReadBlock(std::int64_t index) {
    const TZEMCompressedStreamBlockHeader& h = headers_.Headers()[static_cast<std::size_t>(index)];
    const std::int64_t at = headers_.Positions()[static_cast<std::size_t>(index)] + kHeaderSize;
    SetPositionChecked(packed_, 10086, at);
    const std::uint8_t* packedBytes = InPlaceReadsAllowed && engineStream_ != nullptr
                                          ? engineStream_->BytesInMemory(at, h.CompressedSize)
                                          : nullptr;
    std::vector<std::uint8_t> copied;
    if (packedBytes != nullptr) {
        packed_.Seek(at + h.CompressedSize, TSeekOrigin::soBeginning);  // as a read leaves it
    } else {
        copied.resize(static_cast<std::size_t>(h.CompressedSize));
        ReadBufferChecked(copied.data(), h.CompressedSize, packed_, 10086);
        packedBytes = copied.data();
    }
    if (!InPlaceReadsAllowed) std::vector<std::uint8_t>().swap(plain_);  // a new one per block
    // In, the size the header promises; out, what the coder delivered. A stream that ends early
    // can still succeed, hence the separate comparison below.
    std::int32_t produced = h.UncompressedSize;
    if (!DecompressBuffer(algorithm_, packedBytes, h.CompressedSize, produced, plain_)) {
        throw EZEMException::CreateFmt(
            10087, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d", algorithm_,
            h.CompressedSize, h.UncompressedSize);
    }
    if (produced != h.UncompressedSize) {
        throw EZEMException::CreateFmt(
            10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d", produced,
            h.UncompressedSize);
    }
    // The checksum covers the plain bytes, so it also catches a block that decompresses without
    // error to the wrong content.
    const std::uint32_t crc = UpdateCRC32(0, plain_.data(), produced);
    if (crc != h.Crc32) {
        throw EZEMException::CreateFmt(
            10089, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d",
            static_cast<std::int32_t>(crc), static_cast<std::int32_t>(h.Crc32));
    }
    return plain_;
}

// Compresses one block and stores it at the position headers_ already holds for the index, so a
// new block has to be appended to the list first. Compression comes before any write: if it fails,
// the stream is untouched.
void TZEMCompressedBLOBStream::WriteBlock(std::int64_t index, const std::uint8_t* plain,
                                          std::int32_t size, const WriteCodes& codes) {
    TZEMCompressedStreamBlockHeader h;
    h.UncompressedSize = size;
    h.Crc32 = UpdateCRC32(0, plain, size);
    std::vector<std::uint8_t> packedBytes;
    if (!CompressBuffer(algorithm_, level_, plain, size, packedBytes)) {
        throw EZEMException::CreateFmt(
            10085, "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
            algorithm_, level_, size, static_cast<std::int32_t>(packedBytes.size()));
    }
    h.CompressedSize = static_cast<std::int32_t>(packedBytes.size());
    h.NextHeaderOffset = kHeaderSize + std::int64_t{h.CompressedSize};
    const auto at = static_cast<std::size_t>(index);
    SetPositionChecked(packed_, codes.position, headers_.Positions()[at]);
    std::uint8_t raw[kHeaderSize];
    StoreLE<std::int32_t>(raw, h.CompressedSize);
    StoreLE<std::int32_t>(raw + 4, h.UncompressedSize);
    StoreLE<std::uint32_t>(raw + 8, h.Crc32);
    StoreLE<std::int64_t>(raw + 12, h.NextHeaderOffset);
    // Shrink alone passes 10095, so the code doubles as the switch for this branch; changing it
    // there would change the error texts too. The data code is not consulted here.
    if (codes.header == 10095) {
        // Writes after a truncation report a fixed text.
        if (packed_.Write(raw, kHeaderSize) != kHeaderSize)
            throw EZEMException(10095, "Error writing to stream");
        if (packed_.Write(packedBytes.data(), h.CompressedSize) != h.CompressedSize) {
            throw EZEMException(10096, "Error writing to stream");
        }
    } else {
        WriteBufferChecked(raw, kHeaderSize, packed_, codes.header);
        WriteBufferChecked(packedBytes.data(), h.CompressedSize, packed_, codes.data);
    }
    // Recorded after both writes, so a failed write leaves the old entry in the list.
    headers_.Headers()[at] = h;
}

// Must follow each change of size_ or of the header list. The compressed total counts the blocks'
// data without their headers.
void TZEMCompressedBLOBStream::SyncSizes() {
    compressedSize_ = 0;
    if (Compressed()) {
        for (std::int64_t i = 0; i < headers_.Count(); ++i) {
            compressedSize_ += headers_.Headers()[static_cast<std::size_t>(i)].CompressedSize;
        }
        descriptor_.BlockCount = headers_.Count();
    } else {
        compressedSize_ = size_;
    }
    descriptor_.UncompressedSize = size_;
}

// Returns fewer bytes than asked at the end of the BLOB, and 0 at or past it. If a later block
// fails, the exception leaves position_ after the blocks already copied.
std::int32_t TZEMCompressedBLOBStream::Read(void* buffer, std::int32_t count) {
    if (!Compressed()) {
        packed_.SetPosition(start_ + position_);
        const std::int32_t n = packed_.Read(buffer, count);
        position_ = packed_.Position() - start_;
        return n;
    }
    if (count <= 0 || position_ < 0 || position_ >= size_) return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::int64_t blockSize = BlockSize();
    // With blocks of 102400, position 250000 falls in block 2 at offset 45200.
    std::int64_t block = position_ / blockSize;
    std::int32_t read = 0;
    while (position_ < size_ && read < count) {
        const std::vector<std::uint8_t>& plain = ReadBlock(block);
        const std::int64_t offset = position_ % blockSize;
        // The piece ends at the nearest limit: the block, the request, the BLOB or the bytes
        // actually decompressed.
        const std::int64_t n =
            std::min({blockSize - offset, std::int64_t{count - read}, size_ - position_,
                      static_cast<std::int64_t>(plain.size()) - offset});
        // A piece of no bytes would repeat the loop without progress.
        if (n <= 0)
            throw EZEMException::CreateFmt(10090, "Cannot read from stream. ReadSize = %d", n);
        std::memcpy(out + read, plain.data() + offset, static_cast<std::size_t>(n));
        read += static_cast<std::int32_t>(n);
        position_ += n;
        // The loop continues only after a piece that reached the block's end, so the next one
        // starts at offset 0.
        ++block;
    }
    return read;
}

// A compressed BLOB can only be appended to: a position inside the existing bytes writes nothing
// and returns 0, and one past the end first fills the gap with zeros.
std::int32_t TZEMCompressedBLOBStream::Write(const void* buffer, std::int32_t count) {
    if (!Compressed()) {
        packed_.SetPosition(start_ + position_);
        const std::int32_t n = packed_.Write(buffer, count);
        // After a write the uncompressed BLOB is taken to reach to the end of the underlying
        // stream.
        size_ = packed_.Size() - start_;
        position_ = packed_.Position() - start_;
        SyncSizes();
        return n;
    }
    if (count <= 0 || position_ < size_) return 0;
    if (position_ > size_) {
        const std::int64_t target = position_;
        // Grow calls Write again, but with position_ equal to size_, so the recursion goes no
        // deeper.
        Grow(target);
        if (size_ != target) {
            throw EZEMException::CreateFmt(10092, "Invalid stream size = %d. Should be = %d", size_,
                                           target);
        }
        position_ = target;
    }
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    const std::int64_t blockSize = BlockSize();
    std::int64_t last = std::max<std::int64_t>(headers_.Count() - 1, 0);
    const std::int64_t offset = position_ % blockSize;
    std::int32_t written = 0;
    // The last block is partly filled and must be full before another may follow. With blocks of
    // 102400, adding 100000 bytes to 250000 puts 57200 into block 2 and leaves 42800 for a new
    // block.
    if (offset > 0) {
        std::vector<std::uint8_t> plain = ReadBlock(last);
        const auto take =
            static_cast<std::int32_t>(std::min<std::int64_t>(blockSize - offset, count));
        plain.resize(static_cast<std::size_t>(offset + take));
        std::memcpy(plain.data() + offset, in, static_cast<std::size_t>(take));
        WriteBlock(last, plain.data(), static_cast<std::int32_t>(plain.size()),
                   {10099, 10100, 10101});
        written = take;
    }
    if (written < count) {
        // Taken from the list after the refill above, because recompressing the last block may
        // have changed its length and so the place of the next header.
        const std::int64_t next =
            headers_.Count() == 0
                ? start_
                : headers_.Positions()[static_cast<std::size_t>(last)] +
                      headers_.Headers()[static_cast<std::size_t>(last)].NextHeaderOffset;
        SetPositionChecked(packed_, 10102, next);
        while (written < count) {
            const auto n =
                static_cast<std::int32_t>(std::min<std::int64_t>(blockSize, count - written));
            // An empty entry reserves the index and position for WriteBlock to fill. The previous
            // write left the stream just past its data, which is where this header belongs.
            headers_.Append({}, packed_.Position());
            WriteBlock(headers_.Count() - 1, in + written, n, {10099, 10100, 10101});
            written += n;
        }
    }
    size_ += written;
    position_ += written;
    SyncSizes();
    return written;
}

// A compressed BLOB only notes the position, which may lie past the end: Read then returns 0 and
// Write fills the gap. A sum that overflows goes to 0 like a negative one.
std::int64_t TZEMCompressedBLOBStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    const std::int64_t base = origin == TSeekOrigin::soBeginning ? 0
                              : origin == TSeekOrigin::soCurrent ? position_
                                                                 : size_;
    // Never before the BLOB's first byte, whatever the offset.
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0) target = 0;
    if (Compressed()) {
        position_ = target;
    } else {
        // The underlying stream decides where it really lands, and that is what gets kept.
        position_ = packed_.Seek(start_ + target, TSeekOrigin::soBeginning) - start_;
    }
    return position_;
}

void TZEMCompressedBLOBStream::Grow(std::int64_t newSize) {
    const std::int64_t growth = newSize - size_;
    if (growth <= 0) {
        throw EZEMException::CreateFmt(
            10098,
            "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d",
            newSize, size_, growth);
    }
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(BlockSize()), 0);
    // Write appends only from the very end; from an earlier position it would return 0.
    position_ = size_;
    while (size_ < newSize) {
        // Pieces need not line up with blocks. Growing 250000 to 400000 with blocks of 102400
        // first writes 102400 bytes, filling block 2 and starting block 3, then 47600 that are
        // merged into block 3.
        const auto n =
            static_cast<std::int32_t>(std::min<std::int64_t>(BlockSize(), newSize - size_));
        const std::int32_t w = Write(zeros.data(), n);
        if (w != n) {
            throw EZEMException::CreateFmt(10097,
                                           "Cannot write to stream. Position = %d, Stream size = "
                                           "%d, Block size = %d, Bytes Write = %d",
                                           position_, size_, n, w);
        }
    }
}

void TZEMCompressedBLOBStream::Shrink(std::int64_t newSize) {
    const std::int64_t blockSize = BlockSize();
    // k full blocks stay and r bytes of the next one. With blocks of 102400, shrinking 250000 to
    // 150000 gives k = 1 and r = 47600, so block 1 is cut and block 2 dropped.
    const std::int64_t k = newSize / blockSize, r = newSize % blockSize;
    if (r > 0) {
        // Copied out before the stream is cut at this block's header, since the cut removes its
        // compressed bytes.
        std::vector<std::uint8_t> plain = ReadBlock(k);
        const std::int64_t at = headers_.Positions()[static_cast<std::size_t>(k)];
        packed_.SetSize(at);
        if (packed_.Size() != at) {
            throw EZEMException::CreateFmt(10093, "Invalid stream size = %d. Should be = %d",
                                           packed_.Size(), at);
        }
        WriteBlock(k, plain.data(), static_cast<std::int32_t>(r), {10094, 10095, 10096});
    }
    // When r is 0 the kept blocks are all full, so nothing is recompressed and the list just gets
    // shorter.
    headers_.SetSize(r > 0 ? k + 1 : k);
}

void TZEMCompressedBLOBStream::SetSize(std::int64_t newSize) {
    if (newSize < 0) {
        throw EZEMException::CreateFmt(
            10098,
            "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d",
            newSize, size_, newSize - size_);
    }
    if (!Compressed()) {
        packed_.SetSize(start_ + newSize);
        size_ = newSize;
    } else if (newSize > size_) {
        // Grow moves position_ to the new end, while a change of size should leave the caller's
        // position alone.
        const std::int64_t keep = position_;
        Grow(newSize);
        position_ = keep;
    } else if (newSize < size_) {
        Shrink(newSize);
        size_ = newSize;
    }
    SyncSizes();
    // A position beyond the new end is pulled back to it, so a following Write appends there
    // without filling a gap.
    position_ = std::min(position_, newSize);
}

}  // namespace orlo::engine
