#include "engine/foundation/compression/ppm_coder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/foundation/memory/little_endian.h"

namespace orlo::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Encode(const Bytes& input, TPpmLevel l) {
    const auto n = static_cast<std::int32_t>(input.size());
    Bytes out(static_cast<std::size_t>(n + n / 20 + 50));
    const std::int32_t size = PpmEncodeBuffer(
        input.data(), n, out.data(), static_cast<std::int32_t>(out.size()), l.maxOrder, l.memoryMB);
    out.resize(static_cast<std::size_t>(size));
    return out;
}

Bytes Encode(const Bytes& input, std::uint8_t level) {
    return Encode(input, PpmLevel(level));
}

Bytes Decode(const Bytes& stream, std::size_t expected) {
    Bytes out(expected);
    const std::int32_t size =
        PpmDecodeBuffer(stream.data(), static_cast<std::int32_t>(stream.size()), out.data(),
                        static_cast<std::int32_t>(expected));
    out.resize(static_cast<std::size_t>(size));
    return out;
}

// Text-like data with repeats (compressible) mixed with random runs.
Bytes MixedData(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    const std::string words[] = {"computer ", "session ", "minute ", "price ",
                                 "bill ",     "card ",    "\n"};
    Bytes out;
    while (out.size() < n) {
        if (rng() % 8 == 0) {
            for (int i = 0; i < 40; ++i) out.push_back(static_cast<std::uint8_t>(rng()));
        } else {
            const std::string& w = words[rng() % 7];
            out.insert(out.end(), w.begin(), w.end());
        }
    }
    out.resize(n);
    return out;
}

TEST(PpmCoder, HeaderWordPerLevel) {
    const std::uint32_t expected[10] = {0,      0x6011, 0x6022, 0x6063, 0x60F4,
                                        0x6156, 0x6187, 0x6279, 0x663C, 0x663F};
    for (std::uint8_t level = 1; level <= 9; ++level) {
        const Bytes stream = Encode({'x'}, level);
        ASSERT_GE(stream.size(), 4u);
        EXPECT_EQ(LoadLE<std::uint32_t>(stream.data()), expected[level]) << int(level);
    }
    EXPECT_EQ(PpmLevel(0).maxOrder, 0);
}

TEST(PpmCoder, SmallInputsRoundTripAtEveryLevel) {
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    const Bytes cases[] = {{}, {'A'}, all, MixedData(5000, 1)};
    for (std::uint8_t level = 1; level <= 9; ++level) {
        for (const Bytes& input : cases) {
            const Bytes stream = Encode(input, level);
            ASSERT_GE(stream.size(), 8u) << "level " << int(level);
            EXPECT_EQ(Decode(stream, input.size()), input)
                << "level " << int(level) << " size " << input.size();
        }
    }
    // One byte: header, the byte, the end symbol and four flush bytes.
    EXPECT_LE(Encode({'A'}, 5).size(), 4u + 1 + 1 + 4);
}

TEST(PpmCoder, LargeInputsRoundTripIncludingModelRestarts) {
    // The model restarts when its memory runs dry, and the decoder must restart at
    // the same symbol. With this data 512 KB restart level 1's 2 MB model 3 times,
    // and 256 KB a 1 MB model of the highest order 5 times (counted when written).
    const Bytes input = MixedData(512 << 10, 7);
    const Bytes half(input.begin(), input.begin() + (256 << 10));
    const struct {
        const char* what;
        const Bytes& input;
        TPpmLevel level;
    } cases[] = {
        {"level 1, restarts", input, PpmLevel(1)},
        {"highest order in 1 MB, restarts", half, {PpmLevel(9).maxOrder, 1}},
        {"level 9", input, PpmLevel(9)},
    };
    for (const auto& c : cases) {
        const Bytes stream = Encode(c.input, c.level);
        ASSERT_FALSE(stream.empty()) << c.what;
        EXPECT_LT(stream.size(), c.input.size()) << c.what;
        EXPECT_TRUE(Decode(stream, c.input.size()) == c.input) << c.what;
    }
}

TEST(PpmCoder, RefusesOtherVariantsCorruptStreamsAndShortOutput) {
    const Bytes input = MixedData(20000, 3);
    Bytes stream = Encode(input, 4);
    Bytes other = stream;
    other[1] = static_cast<std::uint8_t>((other[1] & 0x0F) | 0x70);  // variant 7
    EXPECT_TRUE(Decode(other, input.size()).empty());
    Bytes huge = stream;
    StoreLE<std::uint32_t>(huge.data(), 0x6FF4);  // 256 MB: beyond the coder's range
    EXPECT_TRUE(Decode(huge, input.size()).empty());
    EXPECT_TRUE(Decode(stream, input.size() - 1).empty());  // never writes past the output
    std::mt19937 rng(11);
    for (int trial = 0; trial < 20; ++trial) {
        Bytes damaged = stream;
        damaged[4 + rng() % (damaged.size() - 4)] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        const Bytes out = Decode(damaged, input.size());  // must not crash or overrun
        EXPECT_LE(out.size(), input.size());
    }
    // Too little output space for the stream: the encoder fails instead of overrunning.
    Bytes small(10);
    const TPpmLevel l = PpmLevel(4);
    EXPECT_EQ(PpmEncodeBuffer(input.data(), static_cast<std::int32_t>(input.size()), small.data(),
                              10, l.maxOrder, l.memoryMB),
              0);
}

}  // namespace
}  // namespace orlo::engine
