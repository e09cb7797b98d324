#include "engine/foundation/hashes/adler32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

TEST(UpdateAdler32, KnownValues) {
    EXPECT_EQ(UpdateAdler32(1, "", 0), 1u);
    EXPECT_EQ(UpdateAdler32(1, "Wikipedia", 9), 0x11E60398u);
}

// The vector updates (the widest the processor has, and SSSE3) against zlib's: every length
// from 0 to 300 and lengths about the 5552-byte bound between reductions, at every start
// offset 0 to 15 (unaligned loads), over random bytes and over bytes of 0xFF (the largest
// sums), from 1, from random values and from the largest value. Seed printed on failure.
TEST(UpdateAdler32, VectorPiecesGiveZlibsValue) {
    const unsigned seed = 20261215;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> random(70000 + 16);
    for (auto& b : random) b = static_cast<std::uint8_t>(rng());
    const std::vector<std::uint8_t> full(random.size(), 0xFF);
    std::vector<std::size_t> sizes;
    for (std::size_t n = 0; n <= 300; ++n) sizes.push_back(n);
    for (std::size_t n : {5535, 5536, 5537, 5552, 5568, 11072, 11104, 65536, 70000}) {
        sizes.push_back(n);
    }
    for (const std::vector<std::uint8_t>* data :
         {static_cast<const std::vector<std::uint8_t>*>(&random), &full}) {
        for (std::size_t size : sizes) {
            for (std::size_t offset = 0; offset < 16; ++offset) {
                const std::uint32_t starts[] = {
                    1, (65520u << 16) | 65520u,
                    static_cast<std::uint32_t>(rng() % 65521 | (rng() % 65521) << 16)};
                const std::uint32_t start = starts[offset % 3];
                std::uint32_t zlibs = 0;
                {
                    test::ScopedSwitch off(Adler32::VectorAllowed, false);
                    zlibs = UpdateAdler32(start, data->data() + offset, size);
                }
                ASSERT_EQ(zlibs, adler32_z(start, data->data() + offset, size));
                for (const bool wide : {true, false}) {
                    test::ScopedSwitch widest(Adler32::WideVectorAllowed, wide);
                    ASSERT_EQ(UpdateAdler32(start, data->data() + offset, size), zlibs)
                        << (wide ? "widest" : "SSSE3") << " size " << size << " offset " << offset
                        << " start " << start << (data == &full ? " of 0xFF" : " random");
                }
            }
        }
    }
}

}  // namespace
}  // namespace orlo::engine
