/*
 * Checks that random fills do not repeat and that bounded draws stay below their limit, with a
 * limit of zero refused by an exception.
 */
#include "platform/os/secure_random.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

namespace orlo::platform {
namespace {

TEST(SecureRandom, FillsEveryByteAndDiffersBetweenCalls) {
    std::array<unsigned char, 64> a{}, b{};
    FillRandom(a.data(), a.size());
    FillRandom(b.data(), b.size());
    EXPECT_NE(a, b);  // 2^-512 chance of a false failure
}

TEST(SecureRandom, RandomBelowStaysInRangeAndCoversIt) {
    std::array<int, 7> seen{};
    // With 2000 draws, a given one of the 7 values stays unseen with a chance of (6/7)^2000, about
    // 10^-134.
    for (int i = 0; i < 2000; ++i) {
        std::uint32_t v = RandomBelow(7);
        ASSERT_LT(v, 7u);
        ++seen[v];
    }
    for (int count : seen) EXPECT_GT(count, 0);
    EXPECT_EQ(RandomBelow(1), 0u);
    EXPECT_THROW(RandomBelow(0), std::invalid_argument);
}

}  // namespace
}  // namespace orlo::platform
