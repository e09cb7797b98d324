#include "engine/foundation/hashes/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

// Bit-by-bit reference of the same definition, independent of any table.
std::uint32_t BitwiseCrc(std::uint32_t crc, const std::vector<std::uint8_t>& data) {
    for (std::uint8_t b : data) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

TEST(UpdateCRC32, KnownValuesWithoutInversion) {
    EXPECT_EQ(UpdateCRC32(0, "abc", 3), 0xCA6598D0u);
    // The standard check value of "123456789" is 0xCBF43926 with both inversions;
    // without them it is the complement of the value for the inverted start.
    EXPECT_EQ(~UpdateCRC32(0xFFFFFFFFu, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(UpdateCRC32(0, "\0\0\0\0", 4), 0u);  // zeros from 0 stay 0
}

TEST(UpdateCRC32, EmptyOrNullLeavesValueUnchanged) {
    EXPECT_EQ(UpdateCRC32(0x12345678u, nullptr, 10), 0x12345678u);
    EXPECT_EQ(UpdateCRC32(0x12345678u, "x", 0), 0x12345678u);
    EXPECT_EQ(UpdateCRC32(0x12345678u, "x", -5), 0x12345678u);
}

TEST(UpdateCRC32, MatchesBitwiseReferenceAndContinuesAcrossPieces) {
    const unsigned seed = 20240611;
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> data(5000);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    const std::uint32_t whole = UpdateCRC32(0, data.data(), static_cast<std::int32_t>(data.size()));
    EXPECT_EQ(whole, BitwiseCrc(0, data)) << "seed " << seed;
    std::uint32_t pieces = 0;
    for (std::size_t at = 0; at < data.size(); at += 777) {
        const auto n = static_cast<std::int32_t>(std::min<std::size_t>(777, data.size() - at));
        pieces = UpdateCRC32(pieces, data.data() + at, n);
    }
    EXPECT_EQ(pieces, whole);
}

// The folded update against the table-driven one: every length from 0 to 300 and some
// long ones, at every start offset 0 to 15 (unaligned loads), from random starting
// values and from 0. Seed printed on failure.
TEST(UpdateCRC32, FoldedPiecesGiveTheTablesValue) {
    const unsigned seed = 20261215;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> data(70000 + 16);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    std::vector<std::int32_t> sizes;
    for (std::int32_t n = 0; n <= 300; ++n) sizes.push_back(n);
    for (std::int32_t n : {1024, 4095, 4096, 4097, 65536, 70000}) sizes.push_back(n);
    for (std::int32_t size : sizes) {
        for (std::size_t offset = 0; offset < 16; ++offset) {
            const std::uint32_t start = offset % 2 == 0 ? 0 : static_cast<std::uint32_t>(rng());
            std::uint32_t table = 0;
            {
                test::ScopedSwitch off(CRC32::FoldedAllowed, false);
                table = UpdateCRC32(start, data.data() + offset, size);
            }
            ASSERT_EQ(UpdateCRC32(start, data.data() + offset, size), table)
                << "size " << size << " offset " << offset << " start " << start;
        }
    }
}

}  // namespace
}  // namespace orlo::engine
