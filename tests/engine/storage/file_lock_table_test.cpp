// The ranges a process holds locked: the lookups in offset order (the overlap asked of the
// two neighbours, a removal looked for from the latest range back) against a look at every
// range, over random takes, releases and closes of three handles on one file, ranges that
// touch, nest, repeat and miss (a fixed seed, printed on failure).
#include "engine/storage/file/file_lock_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

std::string Listed(const std::vector<LockedRange>& ranges) {
    std::ostringstream out;
    for (const LockedRange& r : ranges) out << r.offset << "+" << r.count << " ";
    return out.str();
}

// Every answer of the table and the ranges each handle holds after each step, on a file
// of its own; the same seed gives the same steps.
std::vector<std::string> TakesAndReleases(bool ordered, FileIdentity file, std::uint32_t seed) {
    const test::ScopedSwitch lookups(FileLockTable::OrderedLookupsAllowed, ordered);
    FileLockTable& table = FileLockTable::Instance();
    std::mt19937 random(seed);
    const int handles[3] = {};
    std::vector<LockedRange> taken;  // what the steps took, for releases that hit
    std::vector<std::string> seen;
    for (int step = 0; step < 3000; ++step) {
        const void* owner = &handles[random() % 3];
        const auto offset = static_cast<std::int64_t>(random() % 120);
        const auto count = static_cast<std::int64_t>(1 + random() % (random() % 4 == 0 ? 30 : 3));
        std::ostringstream answer;
        switch (random() % 8) {
            case 0:
            case 1:
            case 2:
            case 3: {
                const bool added = table.TryAdd(file, owner, offset, count);
                if (added) taken.push_back({owner, offset, count});
                answer << "add " << offset << "+" << count << " " << added;
                break;
            }
            case 4:
            case 5:
            case 6: {
                // A range taken before (perhaps since released, or asked by another handle),
                // or one never taken.
                LockedRange r{owner, offset, count};
                if (!taken.empty() && random() % 4 != 0) r = taken[random() % taken.size()];
                if (random() % 5 == 0) r.owner = owner;
                answer << "remove " << r.offset << "+" << r.count << " "
                       << table.Remove(file, r.owner, r.offset, r.count);
                break;
            }
            default:
                answer << "close " << Listed(table.RemoveAll(file, owner));
                break;
        }
        for (const int& handle : handles) answer << " | " << Listed(table.RangesOf(file, &handle));
        seen.push_back(answer.str());
    }
    for (const int& handle : handles) table.RemoveAll(file, &handle);
    return seen;
}

TEST(FileLockTable, LookupsInOffsetOrderAnswerAsALookAtEveryRange) {
    for (const std::uint32_t seed : {20261215u, 7u, 99u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        const std::vector<std::string> everyRange = TakesAndReleases(false, {0x7EEE, seed}, seed);
        const std::vector<std::string> ordered = TakesAndReleases(true, {0x7EEF, seed}, seed);
        ASSERT_EQ(ordered.size(), everyRange.size());
        for (std::size_t i = 0; i < ordered.size(); ++i) {
            ASSERT_EQ(ordered[i], everyRange[i]) << "step " << i;
        }
    }
}

}  // namespace
}  // namespace orlo::engine
