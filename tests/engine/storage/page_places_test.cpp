// The open-addressed places of a page list against a map: random runs of sets (new numbers
// and new places of numbers in), erases (of numbers in and not in) and clears, after each of
// which every number of the run is looked up. The numbers are few and drawn from a small
// pool of scattered values, so that the table stays small and many of them share a home
// slot or lie in a run of used slots that an erase must close up.
#include "engine/storage/file/page_places.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <vector>

namespace orlo::engine::testing {
namespace {

void RunAgainstMap(unsigned seed, std::size_t poolSize) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", pool of " << poolSize);
    std::mt19937 rng(seed);
    // Page numbers and the extremes of the type: the table takes any number.
    std::vector<std::int32_t> pool = {0, 1, std::numeric_limits<std::int32_t>::max(),
                                      std::numeric_limits<std::int32_t>::min(), -1};
    while (pool.size() < poolSize) pool.push_back(static_cast<std::int32_t>(rng()));
    TZEMPagePlaces places;
    std::map<std::int32_t, std::int32_t> model;
    for (int step = 0; step < 20000; ++step) {
        const std::int32_t pageNo = pool[rng() % pool.size()];
        const unsigned op = rng() % 100;
        if (op < 55) {
            const auto place = static_cast<std::int32_t>(rng() % 100000);
            places.Set(pageNo, place);
            model[pageNo] = place;
        } else if (op < 99) {
            places.Erase(pageNo);
            model.erase(pageNo);
        } else {
            places.Clear();
            model.clear();
        }
        for (const std::int32_t asked : pool) {
            const auto found = model.find(asked);
            ASSERT_EQ(places.Find(asked), found == model.end() ? -1 : found->second)
                << "step " << step << ", number " << asked;
        }
    }
}

TEST(PagePlaces, LookupsFollowAMap) {
    // A pool of 12 numbers never grows the table past its first size: most of them share
    // runs of slots. Larger pools grow it, at times while it is in use.
    for (const std::size_t poolSize : {12u, 40u, 300u}) {
        for (const unsigned seed : {20261216u, 5u}) {
            RunAgainstMap(seed, poolSize);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

}  // namespace
}  // namespace orlo::engine::testing
