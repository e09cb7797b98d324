#include "engine/foundation/compression/buffer_compression.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "tests/support/block_cipher_check.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Sample() {
    Bytes data;
    const std::string line = "session 42 ended after 17 minutes, price 12.50\n";
    for (int i = 0; i < 2000; ++i) data.insert(data.end(), line.begin(), line.end());
    const Bytes noise = test::RandomBytes(5000, 5);
    data.insert(data.end(), noise.begin(), noise.end());
    return data;
}

TEST(BufferCompression, ZlibOutputDecodesWithPlainZlibAndCarriesTheLevel) {
    const Bytes data = Sample();
    // zlib's FLEVEL bits (header byte 1, bits 6-7): 0 for levels 0-1, 1 for 2-5,
    // 2 for 6, 3 for 7-9.
    const int flevel[10] = {0, 0, 1, 1, 1, 1, 2, 3, 3, 3};
    for (std::uint8_t level = 0; level <= 9; ++level) {
        Bytes packed;
        ASSERT_TRUE(CompressBuffer(kCompressionZlib, level, data.data(),
                                   static_cast<std::int32_t>(data.size()), packed));
        EXPECT_EQ(packed[0], 0x78);
        EXPECT_EQ(packed[1] >> 6, flevel[level]) << int(level);
        Bytes plain(data.size());
        uLongf size = plain.size();
        ASSERT_EQ(uncompress(plain.data(), &size, packed.data(), packed.size()), Z_OK);
        EXPECT_EQ(plain, data);
    }
}

// The stored format holds zlib's own bytes: every level, buffers around the 65535-byte
// stored block limit, the BLOB block sizes and the 32-byte pieces and 5536-byte runs in
// which a level-0 stream's Adler-32 is summed (with that sum and with zlib's), one after
// another on the same thread (the coder states are reused), against compress2 on a fresh
// stream each time.
TEST(BufferCompression, ZlibOutputIsByteForBytePlainZlibAtEveryLevelAndSize) {
    const Bytes sample = Sample();
    const Bytes noise = test::RandomBytes(1572864, 11);
    const std::size_t sizes[] = {1,      2,      31,      32,     33,     1023,   1024,
                                 1025,   4096,   5535,    5536,   5537,   5553,   11072,
                                 65534,  65535,  65536,   65537,  131070, 131071, 196605,
                                 102400, 524288, 1048576, 1572864};
    for (const bool ownChecksum : {true, false}) {
        test::ScopedSwitch checksum(ZlibStored::OwnChecksumAllowed, ownChecksum);
        for (std::uint8_t level = 0; level <= 9; ++level) {
            if (!ownChecksum && level > 0) continue;  // the switch touches level 0 alone
            for (const std::size_t size : sizes) {
                if (level > 0 && size > 200000) continue;  // the coders' own speed, not the bytes
                // Even sizes of the sample, odd ones and larger ones of noise; 0xFF bytes
                // give the sums their largest steps between reductions.
                const Bytes ones(size, 0xFF);
                const Bytes& source = size == 5553 || size == 11072            ? ones
                                      : size <= sample.size() && size % 2 == 0 ? sample
                                                                               : noise;
                Bytes packed;
                ASSERT_TRUE(CompressBuffer(kCompressionZlib, level, source.data(),
                                           static_cast<std::int32_t>(size), packed));
                Bytes expected(compressBound(size));
                uLongf expectedSize = expected.size();
                ASSERT_EQ(compress2(expected.data(), &expectedSize, source.data(), size, level),
                          Z_OK);
                expected.resize(expectedSize);
                EXPECT_EQ(packed, expected) << "level " << int(level) << ", " << size
                                            << " bytes, own checksum " << ownChecksum;
            }
        }
    }
}

TEST(BufferCompression, BzipOutputDecodesWithPlainLibbz2AndLevelIsBlockSize) {
    const Bytes data = Sample();
    for (std::uint8_t level : {1, 5, 9}) {
        Bytes packed;
        ASSERT_TRUE(CompressBuffer(kCompressionBzip, level, data.data(),
                                   static_cast<std::int32_t>(data.size()), packed));
        EXPECT_EQ(std::string(packed.begin(), packed.begin() + 4), "BZh" + std::to_string(level));
        Bytes plain(data.size());
        unsigned size = static_cast<unsigned>(plain.size());
        ASSERT_EQ(BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(plain.data()), &size,
                                             reinterpret_cast<char*>(packed.data()),
                                             static_cast<unsigned>(packed.size()), 0, 0),
                  BZ_OK);
        EXPECT_EQ(plain, data);
    }
    Bytes packed;
    EXPECT_FALSE(CompressBuffer(kCompressionBzip, 0, data.data(), 100, packed));
}

TEST(BufferCompression, RoundTripsAndExactExpectedSize) {
    const Bytes data = Sample();
    const auto n = static_cast<std::int32_t>(data.size());
    for (std::uint8_t algorithm : {kCompressionZlib, kCompressionBzip, kCompressionPpm}) {
        Bytes packed, plain;
        ASSERT_TRUE(CompressBuffer(algorithm, 6, data.data(), n, packed)) << int(algorithm);
        std::int32_t size = n;
        ASSERT_TRUE(DecompressBuffer(algorithm, packed.data(),
                                     static_cast<std::int32_t>(packed.size()), size, plain));
        EXPECT_EQ(size, n);
        EXPECT_EQ(plain, data);
        // An expected size too small fails rather than writing past it.
        size = n - 1;
        EXPECT_FALSE(DecompressBuffer(algorithm, packed.data(),
                                      static_cast<std::int32_t>(packed.size()), size, plain));
        EXPECT_EQ(size, 0);
        // Garbage fails.
        Bytes garbage = test::RandomBytes(200, 9);
        size = n;
        EXPECT_FALSE(DecompressBuffer(algorithm, garbage.data(), 200, size, plain));
    }
    Bytes out;
    EXPECT_FALSE(CompressBuffer(kCompressionNone, 5, data.data(), n, out));
    EXPECT_FALSE(CompressBuffer(kCompressionZlib, 5, data.data(), 0, out));
    EXPECT_FALSE(CompressBuffer(4, 5, data.data(), n, out));
    EXPECT_FALSE(CompressBuffer(kCompressionPpm, 0, data.data(), n, out));
}

// Inflates with the stored Adler-32 compared by UpdateAdler32 against zlib's own check:
// zlib streams of compressible and random bytes at several levels, whole, with each byte
// of the stored check changed, with a byte of the header or the body changed, cut short
// and followed by more bytes, and an expected size short by one. Each gives the same
// answer, size and bytes both ways.
TEST(BufferCompression, InflatesWithItsOwnCheckAsZlibChecks) {
    struct Damage {
        const char* name;
        void (*apply)(Bytes& packed);
    };
    const Damage damages[] = {
        {"whole", [](Bytes&) {}},
        {"check byte 1 changed", [](Bytes& p) { p[p.size() - 4] ^= 0x01; }},
        {"check byte 2 changed", [](Bytes& p) { p[p.size() - 3] ^= 0x80; }},
        {"check byte 3 changed", [](Bytes& p) { p[p.size() - 2] ^= 0x10; }},
        {"check byte 4 changed", [](Bytes& p) { p[p.size() - 1] ^= 0xFF; }},
        {"header changed", [](Bytes& p) { p[1] ^= 0x20; }},
        {"body changed", [](Bytes& p) { p[p.size() / 2] ^= 0x04; }},
        {"cut short by one", [](Bytes& p) { p.pop_back(); }},
        {"cut short by five", [](Bytes& p) { p.erase(p.end() - 5, p.end()); }},
        {"followed by more bytes",
         [](Bytes& p) {
             p.insert(p.end(), {0x12, 0x34, 0x56, 0x78});
         }},
    };
    const Bytes texts = Sample();
    const Bytes noise = test::RandomBytes(3000, 11);
    for (const Bytes* data : {&texts, &noise}) {
        const auto n = static_cast<std::int32_t>(data->size());
        for (const std::uint8_t level : {0, 1, 6, 9}) {
            Bytes whole;
            ASSERT_TRUE(CompressBuffer(kCompressionZlib, level, data->data(), n, whole));
            for (const Damage& damage : damages) {
                for (const std::int32_t expected : {n, n - 1}) {
                    SCOPED_TRACE(testing::Message()
                                 << damage.name << ", level " << int(level) << ", expecting "
                                 << expected << (data == &noise ? " random" : " texts"));
                    Bytes packed = whole;
                    damage.apply(packed);
                    const auto packedSize = static_cast<std::int32_t>(packed.size());
                    Bytes zlibs, own;
                    std::int32_t zlibsSize = expected, ownSize = expected;
                    bool zlibsAnswer = false;
                    {
                        test::ScopedSwitch off(ZlibInflate::OwnCheckAllowed, false);
                        zlibsAnswer = DecompressBuffer(kCompressionZlib, packed.data(), packedSize,
                                                       zlibsSize, zlibs);
                    }
                    EXPECT_EQ(
                        DecompressBuffer(kCompressionZlib, packed.data(), packedSize, ownSize, own),
                        zlibsAnswer);
                    EXPECT_EQ(ownSize, zlibsSize);
                    EXPECT_EQ(own, zlibs);
                }
            }
        }
    }
}

TEST(BufferCompression, AlgorithmNames) {
    EXPECT_EQ(StrToCompressionAlgorithm("bzip"), kCompressionBzip);
    EXPECT_EQ(StrToCompressionAlgorithm("Zlib"), kCompressionZlib);
    EXPECT_EQ(StrToCompressionAlgorithm("PPM"), kCompressionPpm);
    EXPECT_EQ(StrToCompressionAlgorithm("NONE"), kCompressionNone);
    EXPECT_EQ(StrToCompressionAlgorithm("lzma"), kCompressionNone);
}

}  // namespace
}  // namespace orlo::engine
