// The page list against a model: a random run of adds, deletes, touches and changes of use
// counts, after each of which the list's order by number, its look-ups and its least
// recently used unused page agree with a map of numbers to use stamps.
#include "engine/storage/file/sorted_page_list.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>

#include "engine/storage/file/page.h"

namespace orlo::engine::testing {
namespace {

TEST(SortedPageList, OrderLookupsAndLeastRecentlyUsedFollowAModel) {
    const unsigned seed = 1213;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::map<std::int32_t, std::unique_ptr<TZEMPage>> pages;  // listed pages by number
    std::map<std::int32_t, std::uint64_t> stamps;
    std::uint64_t clock = 0;
    TZEMSortedPageList list;
    for (int step = 0; step < 3000; ++step) {
        const auto pageNo = static_cast<std::int32_t>(rng() % 64);
        const auto found = pages.find(pageNo);
        switch (rng() % 4) {
            case 0:
            case 1:
                if (found == pages.end()) {
                    auto page = std::make_unique<TZEMPage>(nullptr);
                    page->PageNo = pageNo;
                    page->UseCount = rng() % 4 == 0 ? 1 : 0;
                    list.Add(page.get());
                    pages[pageNo] = std::move(page);
                    stamps[pageNo] = ++clock;
                } else {
                    list.Touch(found->second.get());
                    stamps[pageNo] = ++clock;
                }
                break;
            case 2:
                if (found != pages.end()) {
                    list.Delete(pageNo);
                    pages.erase(found);
                    stamps.erase(pageNo);
                }
                break;
            default:
                if (found != pages.end()) found->second->UseCount ^= 1;
                break;
        }
        ASSERT_EQ(list.Count(), static_cast<std::int32_t>(pages.size())) << "step " << step;
        std::int32_t at = 0;
        const TZEMPage* oldest = nullptr;
        for (const auto& [number, page] : pages) {
            ASSERT_EQ(list.At(at++), page.get()) << "step " << step;
            if (page->UseCount == 0 &&
                (oldest == nullptr || stamps[number] < stamps[oldest->PageNo])) {
                oldest = page.get();
            }
        }
        const auto listed = pages.find(pageNo);
        ASSERT_EQ(list.FindPage(pageNo), listed == pages.end() ? nullptr : listed->second.get());
        ASSERT_EQ(list.FindOldestUnused(), oldest) << "step " << step;
    }
    list.Clear();
    EXPECT_EQ(list.FindOldestUnused(), nullptr);
}

}  // namespace
}  // namespace orlo::engine::testing
