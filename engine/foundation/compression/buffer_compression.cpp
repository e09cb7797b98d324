// The three coders behind one pair of whole-buffer functions; every failure of a
// coder (its exceptions included) becomes false. Each thread keeps its coder states:
// a zlib deflate stream per level and one inflate stream, reset per buffer (the same
// output as a fresh stream), and bzip2's state blocks, which it cannot reset, kept for
// its next stream instead of going back to the system per buffer. An inflate leaves the
// Adler-32 comparison to UpdateAdler32 (zlib's own update takes about 3.7 instructions
// a byte): zlib still reads and parses every byte, the stored value included, and the
// stream is accepted exactly when zlib's check would accept it. zlib level 0 is
// written here byte for byte as zlib writes it (stored blocks need no coder state,
// whose reset alone clears 64 KB per buffer).
#include "engine/foundation/compression/buffer_compression.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/compression/ppm_coder.h"
#include "engine/foundation/hashes/adler32.h"
#include "engine/foundation/memory/little_endian.h"

namespace orlo::engine {
namespace {

// A zlib stream made once and reset before each buffer.
class ZlibStream {
  public:
    // level < 0: an inflate stream; else a deflate stream of that level.
    explicit ZlibStream(int level) : deflate_(level >= 0) {
        ready_ = (deflate_ ? deflateInit(&stream_, level) : inflateInit(&stream_)) == Z_OK;
    }
    ~ZlibStream() {
        if (ready_) deflate_ ? deflateEnd(&stream_) : inflateEnd(&stream_);
    }
    ZlibStream(const ZlibStream&) = delete;
    ZlibStream& operator=(const ZlibStream&) = delete;

    // The whole input in one call into out's capacity; the bytes produced, or -1 unless
    // the stream ended exactly within it.
    std::int64_t Run(const void* in, std::uint32_t inSize, std::uint8_t* out,
                     std::uint32_t outCapacity) {
        if (!ready_ || (deflate_ ? deflateReset(&stream_) : inflateReset(&stream_)) != Z_OK) {
            return -1;
        }
        const bool ownCheck = !deflate_ && ZlibInflate::OwnCheckAllowed;
        if (!deflate_ && inflateValidate(&stream_, ownCheck ? 0 : 1) != Z_OK) return -1;
        stream_.next_in = static_cast<Bytef*>(const_cast<void*>(in));
        stream_.avail_in = inSize;
        stream_.next_out = out;
        stream_.avail_out = outCapacity;
        const int result = deflate_ ? deflate(&stream_, Z_FINISH) : inflate(&stream_, Z_FINISH);
        if (result != Z_STREAM_END) return -1;
        if (ownCheck && StoredAdler32() != UpdateAdler32(1, out, stream_.total_out)) return -1;
        return static_cast<std::int64_t>(stream_.total_out);
    }

  private:
    // A zlib stream ends in its Adler-32, big-endian; next_in stands just past it once the
    // stream ended.
    std::uint32_t StoredAdler32() const {
        const Bytef* end = stream_.next_in;
        return std::uint32_t{end[-4]} << 24 | std::uint32_t{end[-3]} << 16 |
               std::uint32_t{end[-2]} << 8 | end[-1];
    }

    z_stream stream_{};
    bool deflate_;
    bool ready_ = false;
};

// bzip2's allocator for this thread: freed blocks are kept (a few, the largest states
// about 8 MB at level 9) and handed out again for the same size.
class BzipBlocks {
  public:
    ~BzipBlocks() {
        for (Block* block : kept_) std::free(block);
    }
    static void* Allocate(void* opaque, int items, int size) {
        return static_cast<BzipBlocks*>(opaque)->Take(static_cast<std::size_t>(items) *
                                                      static_cast<std::size_t>(size));
    }
    static void Free(void* opaque, void* data) {
        if (data != nullptr) static_cast<BzipBlocks*>(opaque)->Keep(static_cast<Block*>(data) - 1);
    }

  private:
    // The size ahead of each block's bytes; 16 bytes keep them aligned as malloc's.
    struct alignas(16) Block {
        std::size_t size;
    };
    static constexpr std::size_t kKept = 6;  // a compress state is 4 blocks, a decompress 2

    void* Take(std::size_t size) {
        for (std::size_t i = 0; i < kept_.size(); ++i) {
            if (kept_[i]->size != size) continue;
            Block* block = kept_[i];
            kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
            return block + 1;
        }
        auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
        if (block == nullptr) return nullptr;
        block->size = size;
        return block + 1;
    }
    void Keep(Block* block) {
        if (kept_.size() == kKept) {
            std::free(kept_.front());
            kept_.erase(kept_.begin());
        }
        kept_.push_back(block);
    }

    std::vector<Block*> kept_;
};

struct ThreadCoders {
    std::array<std::unique_ptr<ZlibStream>, 10> deflaters;  // by level 0-9
    std::unique_ptr<ZlibStream> inflater;
    BzipBlocks bzipBlocks;
};

ThreadCoders& Coders() {
    thread_local ThreadCoders coders;
    return coders;
}

ZlibStream& Deflater(std::uint8_t level) {
    std::unique_ptr<ZlibStream>& stream = Coders().deflaters.at(level);
    if (!stream) stream = std::make_unique<ZlibStream>(level);
    return *stream;
}

ZlibStream& Inflater() {
    std::unique_ptr<ZlibStream>& stream = Coders().inflater;
    if (!stream) stream = std::make_unique<ZlibStream>(-1);
    return *stream;
}

// zlib's level-0 stream of a whole buffer given Z_FINISH and compressBound's room: the
// header 78 01, stored blocks of at most 65535 bytes (each a byte holding the final
// flag, then LEN and ~LEN little-endian, then the bytes), the Adler-32 of the input
// big-endian (summed by UpdateAdler32, about a tenth of zlib's instructions a byte). The
// bytes produced, or -1 when they do not fit.
std::int64_t StoredZlib(const void* in, std::uint32_t inSize, std::uint8_t* out,
                        std::uint32_t outCapacity) {
    constexpr std::uint32_t kMaxStored = 65535;
    const std::uint64_t blocks = inSize == 0 ? 1 : (inSize + kMaxStored - 1) / kMaxStored;
    const std::uint64_t size = 2 + 5 * blocks + inSize + 4;
    if (size > outCapacity) return -1;
    const auto* from = static_cast<const std::uint8_t*>(in);
    std::uint8_t* to = out;
    *to++ = 0x78;
    *to++ = 0x01;
    std::uint32_t left = inSize;
    do {
        const std::uint32_t n = std::min(left, kMaxStored);
        left -= n;
        *to++ = left == 0 ? 1 : 0;
        StoreLE<std::uint16_t>(to, static_cast<std::uint16_t>(n));
        StoreLE<std::uint16_t>(to + 2, static_cast<std::uint16_t>(~n));
        to += 4;
        std::memcpy(to, from, n);
        to += n;
        from += n;
    } while (left > 0);
    const std::uint32_t checksum =
        ZlibStored::OwnChecksumAllowed
            ? UpdateAdler32(1, in, inSize)
            : static_cast<std::uint32_t>(
                  adler32(adler32(0, nullptr, 0), static_cast<const Bytef*>(in), inSize));
    for (int shift = 24; shift >= 0; shift -= 8)
        *to++ = static_cast<std::uint8_t>(checksum >> shift);
    return static_cast<std::int64_t>(size);
}

bz_stream BzipStream() {
    bz_stream stream{};
    stream.bzalloc = BzipBlocks::Allocate;
    stream.bzfree = BzipBlocks::Free;
    stream.opaque = &Coders().bzipBlocks;
    return stream;
}

// BZ2_bzBuffToBuffCompress / Decompress over this thread's blocks: one call with the whole
// input; the bytes produced, or -1 unless the stream ended within the capacity.
std::int64_t BzipCompress(std::uint8_t level, const void* in, std::uint32_t inSize,
                          std::uint8_t* out, std::uint32_t outCapacity) {
    bz_stream stream = BzipStream();
    if (BZ2_bzCompressInit(&stream, level, 0, 0) != BZ_OK) return -1;
    stream.next_in = static_cast<char*>(const_cast<void*>(in));
    stream.avail_in = inSize;
    stream.next_out = reinterpret_cast<char*>(out);
    stream.avail_out = outCapacity;
    const int result = BZ2_bzCompress(&stream, BZ_FINISH);  // BZ_FINISH_OK: no room left
    const std::uint32_t produced = outCapacity - stream.avail_out;
    BZ2_bzCompressEnd(&stream);
    return result == BZ_STREAM_END ? static_cast<std::int64_t>(produced) : -1;
}

std::int64_t BzipDecompress(const void* in, std::uint32_t inSize, std::uint8_t* out,
                            std::uint32_t outCapacity) {
    bz_stream stream = BzipStream();
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return -1;
    stream.next_in = static_cast<char*>(const_cast<void*>(in));
    stream.avail_in = inSize;
    stream.next_out = reinterpret_cast<char*>(out);
    stream.avail_out = outCapacity;
    const int result = BZ2_bzDecompress(&stream);
    const std::uint32_t produced = outCapacity - stream.avail_out;
    BZ2_bzDecompressEnd(&stream);
    return result == BZ_STREAM_END ? static_cast<std::int64_t>(produced) : -1;
}

}  // namespace

bool CompressBuffer(std::uint8_t algorithm, std::uint8_t level, const void* inBuf,
                    std::int32_t inSize, std::vector<std::uint8_t>& outBuf) {
    outBuf.clear();
    if (algorithm == kCompressionNone || inSize <= 0 || inBuf == nullptr) return false;
    try {
        const auto n = static_cast<std::uint32_t>(inSize);
        switch (algorithm) {
            case kCompressionZlib:
            case kCompressionBzip: {
                if (algorithm == kCompressionZlib && level > 9) return false;
                const std::uint32_t bound = algorithm == kCompressionZlib
                                                ? static_cast<std::uint32_t>(compressBound(n))
                                                : n + n / 100 + 601;  // bzip2's documented bound
                outBuf.resize(bound);
                const std::int64_t size = algorithm == kCompressionBzip
                                              ? BzipCompress(level, inBuf, n, outBuf.data(), bound)
                                          : level == 0
                                              ? StoredZlib(inBuf, n, outBuf.data(), bound)
                                              : Deflater(level).Run(inBuf, n, outBuf.data(), bound);
                if (size < 0) {
                    outBuf.clear();
                    return false;
                }
                outBuf.resize(static_cast<std::size_t>(size));
                break;
            }
            case kCompressionPpm: {
                const TPpmLevel ppm = PpmLevel(level);
                const std::int32_t capacity = inSize + inSize / 20 + 50;
                outBuf.resize(static_cast<std::size_t>(capacity));
                const std::int32_t size = PpmEncodeBuffer(inBuf, inSize, outBuf.data(), capacity,
                                                          ppm.maxOrder, ppm.memoryMB);
                outBuf.resize(static_cast<std::size_t>(size));
                break;
            }
            default:
                return false;
        }
    } catch (...) {
        outBuf.clear();
        return false;
    }
    return !outBuf.empty();
}

bool DecompressBuffer(std::uint8_t algorithm, const void* inBuf, std::int32_t inSize,
                      std::int32_t& outSize, std::vector<std::uint8_t>& outBuf) {
    const std::int32_t expected = outSize;
    outSize = 0;
    outBuf.clear();
    if (algorithm == kCompressionNone || inSize <= 0 || inBuf == nullptr || expected <= 0) {
        return false;
    }
    try {
        outBuf.resize(static_cast<std::size_t>(expected));
        const auto n = static_cast<std::uint32_t>(inSize);
        switch (algorithm) {
            case kCompressionZlib:
            case kCompressionBzip: {
                const auto capacity = static_cast<std::uint32_t>(expected);
                const std::int64_t size = algorithm == kCompressionZlib
                                              ? Inflater().Run(inBuf, n, outBuf.data(), capacity)
                                              : BzipDecompress(inBuf, n, outBuf.data(), capacity);
                if (size < 0) {
                    outBuf.clear();
                    return false;
                }
                outSize = static_cast<std::int32_t>(size);
                break;
            }
            case kCompressionPpm:
                outSize = PpmDecodeBuffer(inBuf, inSize, outBuf.data(), expected);
                break;
            default:
                outBuf.clear();
                return false;
        }
    } catch (...) {
        outSize = 0;
        outBuf.clear();
        return false;
    }
    outBuf.resize(static_cast<std::size_t>(outSize));
    return outSize > 0;
}

std::uint8_t StrToCompressionAlgorithm(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "ZLIB") return kCompressionZlib;
    if (upper == "BZIP") return kCompressionBzip;
    if (upper == "PPM") return kCompressionPpm;
    return kCompressionNone;
}

}  // namespace orlo::engine
