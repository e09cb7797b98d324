// The three coders behind one pair of whole-buffer functions; every failure of a
// coder (its exceptions included) becomes false.
#include "engine/foundation/buffer_compression.h"

#include <bzlib.h>
#include <zlib.h>

#include <cctype>
#include <string>

#include "engine/foundation/ppm_coder.h"

namespace orlo::engine {

// Packs and unpacks whole buffers through zlib, bzip2 or a PPM coder picked by an algorithm
// number. Both directions size the output vector first, let the coder write straight into it, then
// cut it to the length the coder reports. Nothing here stores the original length with the packed
// bytes, so the caller has to keep it and pass it to DecompressBuffer in outSize. The name lookup
// turns a configured name into the number both functions take.
bool CompressBuffer(std::uint8_t algorithm, std::uint8_t level, const void* inBuf,
                    std::int32_t inSize, std::vector<std::uint8_t>& outBuf) {
    outBuf.clear();
    if (algorithm == kCompressionNone || inSize <= 0 || inBuf == nullptr) return false;
    try {
        const auto n = static_cast<std::uint32_t>(inSize);
        switch (algorithm) {
            case kCompressionZlib: {
                // Worst-case room for n bytes; size enters compress2 as the capacity and returns
                // as the length used. Zlib takes levels 0 to 9, so a level of 10 or more ends in
                // false.
                uLongf size = compressBound(n);
                outBuf.resize(size);
                if (compress2(outBuf.data(), &size, static_cast<const Bytef*>(inBuf), n, level) !=
                    Z_OK) {
                    outBuf.clear();
                    return false;
                }
                outBuf.resize(size);
                break;
            }
            case kCompressionBzip: {
                // For 1000 input bytes this reserves 1000 + 10 + 601 = 1611.
                unsigned int size = n + n / 100 + 601;  // bzip2's documented bound
                outBuf.resize(size);
                // The cast drops const only because bzip2 declares its source as char*. Levels run
                // from 1 to 9, so 0, which zlib accepts, fails here.
                if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(outBuf.data()), &size,
                                             static_cast<char*>(const_cast<void*>(inBuf)), n, level,
                                             0, 0) != BZ_OK) {
                    outBuf.clear();
                    return false;
                }
                outBuf.resize(size);
                break;
            }
            case kCompressionPpm: {
                const TPpmLevel ppm = PpmLevel(level);
                // For 1000 input bytes the capacity is 1000 + 50 + 50 = 1100.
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
    // outSize is read before it is zeroed: it brings in the original length and takes out the
    // length produced.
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
            case kCompressionZlib: {
                uLongf size = static_cast<uLongf>(expected);
                // Data that unpacks to more than expected fails, as the buffer is full; data that
                // unpacks to less succeeds with the smaller size.
                if (uncompress(outBuf.data(), &size, static_cast<const Bytef*>(inBuf), n) != Z_OK) {
                    outBuf.clear();
                    return false;
                }
                outSize = static_cast<std::int32_t>(size);
                break;
            }
            case kCompressionBzip: {
                auto size = static_cast<unsigned int>(expected);
                if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(outBuf.data()), &size,
                                               static_cast<char*>(const_cast<void*>(inBuf)), n, 0,
                                               0) != BZ_OK) {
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
    // Drops the unused end when the coder produced fewer bytes than expected.
    outBuf.resize(static_cast<std::size_t>(outSize));
    return outSize > 0;
}

std::uint8_t StrToCompressionAlgorithm(std::string_view name) {
    std::string upper(name);
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "ZLIB") return kCompressionZlib;
    if (upper == "BZIP") return kCompressionBzip;
    if (upper == "PPM") return kCompressionPpm;
    // An unknown or empty name ends here, and both buffer functions refuse this value.
    return kCompressionNone;
}

}  // namespace orlo::engine
