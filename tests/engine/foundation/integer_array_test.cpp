/*
 * Checks when a growable array of 32-bit integers changes its capacity, and that its contents stay
 * right while it does. The first two tests follow capacities worked out by hand, so they pin the
 * growth and shrink steps themselves. The last runs random appends and deletes beside a
 * std::vector and asks of the capacity only that it covers the count.
 */
#include "engine/foundation/memory/integer_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <vector>

namespace orlo::engine {
namespace {

TEST(TZEMIntegerArray, GrowsByADoublingDeltaUpToItsCeiling) {
    // The delta starts at the second argument, doubles before a growth step and is capped by the
    // third. Here 100 is cut to 10, so 25 appends take three steps of 10; below, 2 gives steps of
    // 4, 8, 16 and 32.
    TZEMIntegerArray a(0, 100, 10);
    for (int i = 0; i < 25; ++i) a.Append(i * 3);
    EXPECT_EQ(a.Capacity(), 30);
    EXPECT_EQ(a.Count(), 25);
    EXPECT_EQ(a[24], 72);

    TZEMIntegerArray b(0, 2, 64);
    std::vector<std::int32_t> capacities;
    for (int i = 0; i < 60; ++i) {
        b.Append(i);
        if (capacities.empty() || capacities.back() != b.Capacity()) {
            capacities.push_back(b.Capacity());
        }
    }
    EXPECT_EQ(capacities, (std::vector<std::int32_t>{4, 12, 28, 60}));
    b.SetSize(200);  // one step past capacity + delta goes straight to the size asked
    EXPECT_EQ(b.Capacity(), 200);
}

TEST(TZEMIntegerArray, ShrinksOnlyPastTheShrinkDeltaAndNeverShowsOldValues) {
    TZEMIntegerArray a(0, 4, 100);
    for (int i = 1; i <= 20; ++i) a.Append(i);
    EXPECT_EQ(a.Capacity(), 24);
    a.SetSize(17);  // spare room 7 is above the shrink delta 4, which then doubles
    EXPECT_EQ(a.Capacity(), 17);
    a.SetSize(10);  // spare room 7 is not above 8
    EXPECT_EQ(a.Capacity(), 17);
    a.SetSize(14);
    EXPECT_EQ(a[9], 10);
    EXPECT_EQ(a[10], 0) << "entries past the old count start at 0";
    a.SetSize(3);
    EXPECT_EQ(a.Capacity(), 3);
    // Size 0 gives up the storage whatever the delta: spare room of 3 would not pass a delta that
    // has already reached 8.
    a.SetSize(0);
    EXPECT_EQ(a.Capacity(), 0);
    EXPECT_EQ(a.Count(), 0);
    EXPECT_THROW(a.SetSize(-1), std::out_of_range);
}

// Append, delete and lookups against std::vector.
TEST(TZEMIntegerArray, MatchesAVectorModel) {
    const unsigned seed = 99;
    std::mt19937 rng(seed);
    TZEMIntegerArray a(5, 3, 40);
    std::vector<std::int32_t> m(5, 0);
    for (int step = 0; step < 2000; ++step) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " step " << step);
        if (rng() % 3 != 0 || m.empty()) {
            const auto v = static_cast<std::int32_t>(rng() % 50);
            a.Append(v);
            m.push_back(v);
        } else {
            const auto i = static_cast<std::int32_t>(rng() % m.size());
            a.Delete(i);
            m.erase(m.begin() + i);
        }
        ASSERT_EQ(a.Count(), static_cast<std::int32_t>(m.size()));
        ASSERT_GE(a.Capacity(), a.Count());
        ASSERT_TRUE(std::equal(m.begin(), m.end(), a.Items()));
        // Stored values are 0 to 49, so a probe of 50 to 59 must miss.
        const auto probe = static_cast<std::int32_t>(rng() % 60);
        ASSERT_EQ(a.ValueExists(probe), std::find(m.begin(), m.end(), probe) != m.end());
    }
    EXPECT_THROW(a.Delete(a.Count()), std::out_of_range);
    EXPECT_THROW(a.Delete(-1), std::out_of_range);
}

}  // namespace
}  // namespace orlo::engine
