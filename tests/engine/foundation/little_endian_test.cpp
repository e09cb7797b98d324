// The stored forms of integers and doubles: the loads and stores of the host's own order
// against the byte loops every host can run, for every type, at every offset within a
// word, over values of every byte length and sign, NaN payloads and random bits (a fixed
// seed, printed on failure).
#include "engine/foundation/memory/little_endian.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace orlo::engine {
namespace {

// The bits to try for a type of n bytes: every byte length with both signs, then random.
std::vector<std::uint64_t> Patterns(std::mt19937_64& random) {
    std::vector<std::uint64_t> bits{0, ~0ULL, 0x8000000000000000ULL, 0x7FF8000000000001ULL,
                                    0x0102030405060708ULL};
    for (int shift = 0; shift < 64; shift += 8) {
        bits.push_back(0x80ULL << shift);
        bits.push_back(~(0xFFULL << shift));
    }
    for (int i = 0; i < 200; ++i) bits.push_back(random());
    return bits;
}

template <typename T>
void ExpectMovesGiveTheBytesOfTheLoops(const std::vector<std::uint64_t>& patterns) {
    using U = typename detail::StoredBits<T>::type;
    for (const std::uint64_t pattern : patterns) {
        const auto value = std::bit_cast<T>(static_cast<U>(pattern));
        for (std::size_t offset = 0; offset < 8; ++offset) {
            std::array<std::uint8_t, 24> moved{}, looped{};
            moved.fill(0xA5);
            looped.fill(0xA5);
            StoreLE<T>(moved.data() + offset, value);
            StoreLEByBytes<T>(looped.data() + offset, value);
            ASSERT_EQ(moved, looped) << sizeof(T) << " bytes at " << offset << ", " << pattern;
            const auto loaded = std::bit_cast<U>(LoadLE<T>(looped.data() + offset));
            ASSERT_EQ(loaded, std::bit_cast<U>(LoadLEByBytes<T>(looped.data() + offset)))
                << sizeof(T) << " bytes at " << offset << ", " << pattern;
            ASSERT_EQ(loaded, static_cast<U>(pattern));
        }
    }
}

TEST(LittleEndian, MovesOfTheHostsOrderGiveTheBytesAndValuesOfTheByteLoops) {
    const std::uint64_t seed = 20261215;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937_64 random(seed);
    const std::vector<std::uint64_t> patterns = Patterns(random);
    ExpectMovesGiveTheBytesOfTheLoops<std::uint8_t>(patterns);
    ExpectMovesGiveTheBytesOfTheLoops<std::int8_t>(patterns);
    ExpectMovesGiveTheBytesOfTheLoops<std::uint16_t>(patterns);
    ExpectMovesGiveTheBytesOfTheLoops<std::int16_t>(patterns);
    ExpectMovesGiveTheBytesOfTheLoops<std::uint32_t>(patterns);
    ExpectMovesGiveTheBytesOfTheLoops<std::int32_t>(patterns);
    ExpectMovesGiveTheBytesOfTheLoops<std::uint64_t>(patterns);
    ExpectMovesGiveTheBytesOfTheLoops<std::int64_t>(patterns);
    ExpectMovesGiveTheBytesOfTheLoops<double>(patterns);
}

// The stored form is little-endian whatever the host: the low byte first.
TEST(LittleEndian, StoredFormsPutTheLowByteFirst) {
    std::array<std::uint8_t, 8> bytes{};
    StoreLE<std::int32_t>(bytes.data(), -2);
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 8>{0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
    StoreLE<double>(bytes.data(), 1.0);
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 8>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    EXPECT_EQ(LoadLE<std::uint16_t>(bytes.data() + 6), 0x3FF0);
}

}  // namespace
}  // namespace orlo::engine
