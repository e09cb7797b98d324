/*
 * Exercises a list of held table locks in memory, with no database behind it. The first test
 * checks the static rule by which one lock type covers another, for all 49 pairs. The second takes
 * one list through adding, asking and removing, so each expectation depends on the counts left by
 * the calls before it.
 */
#include "engine/storage/tables/table_lock_list.h"

#include <algorithm>
#include <vector>

#include "tests/engine/storage/storage_test_util.h"

namespace orlo::engine {
namespace {

TEST(TableLockList, CoveringFollowsTheCompatibilityRows) {
    // held type -> the types it covers, written out by hand from the compatibility rows.
    const struct {
        std::uint8_t held;
        // Coverage does not simply grow with the number: 4 leaves out 3, and 5 covers 0 but not 1.
        std::vector<std::uint8_t> covers;
    } cases[] = {
        {0, {0, 5}},
        {1, {0, 1, 5}},
        {2, {0, 2, 5}},
        {3, {0, 1, 2, 3, 5}},
        {4, {0, 1, 2, 4, 5}},
        {5, {0, 5}},
        {6, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        for (std::uint8_t requested = 0; requested < 7; ++requested) {
            const bool expected =
                std::find(c.covers.begin(), c.covers.end(), requested) != c.covers.end();
            EXPECT_EQ(TZEMTableLockList::Covers(c.held, requested), expected)
                << "held " << int(c.held) << ", requested " << int(requested);
        }
    }
}

TEST(TableLockList, EntriesAreCountedPerTypeAndTable) {
    TZEMTableLockList list;
    list.AddLock(0, 7, false, true);
    list.AddLock(0, 7, true, false);  // counted, flags unchanged
    list.AddLock(3, 7, false, true);
    EXPECT_TRUE(list.HasLockRelaxed(0, 7, false));
    EXPECT_TRUE(list.HoldsCoveringLock(1, 7)) << "3 covers 1";
    EXPECT_FALSE(list.HoldsCoveringLock(1, 8)) << "not on another table";
    EXPECT_FALSE(list.HoldsCoveringLock(3, 7)) << "an entry does not cover itself";
    EXPECT_FALSE(list.RemoveLock(0, 7, false)) << "one of two counts off: the entry stays";
    EXPECT_TRUE(list.HasLock(0, 7));
    EXPECT_TRUE(list.RemoveLock(0, 7, false)) << "the last count: its byte goes";
    EXPECT_FALSE(list.HasLock(0, 7));
    // Type 3 now has a count of two, so an unforced removal would leave the entry in place.
    list.AddLock(3, 7, false, true);
    EXPECT_TRUE(list.RemoveLock(3, 7, true)) << "forced: gone whatever its count";
    EXPECT_TRUE(list.Empty());
    EXPECT_ENGINE_ERROR(20202, list.RemoveLock(3, 7, false));

    list.AddLock(2, 9, true, false);
    // By the rows above, 3 covers the held type 2 while 0 and 1 do not, and only the pair with 3
    // answers true.
    EXPECT_TRUE(list.NeedsOwnByteLock(0, 3));
    EXPECT_FALSE(list.NeedsOwnByteLock(0, 1)) << "1 never covered 2";
    EXPECT_ENGINE_ERROR(20201, list.CheckEmpty());
}

}  // namespace
}  // namespace orlo::engine
