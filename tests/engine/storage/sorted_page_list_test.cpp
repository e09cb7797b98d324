// The page list against a model: a random run of adds, deletes, touches and changes of use
// counts, after each of which the list's pages (in order by number where it keeps that
// order), its look-ups and its least recently used unused page agree with a map of numbers
// to use stamps. The numbers share the slots of the recent finds, and the run goes with
// those finds and without them.
#include "engine/storage/file/sorted_page_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "engine/storage/file/page.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine::testing {
namespace {

void RunAgainstModel(bool numberOrder, unsigned seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << (numberOrder ? "" : " unordered"));
    std::mt19937 rng(seed);
    std::map<std::int32_t, std::unique_ptr<TZEMPage>> pages;  // listed pages by number
    std::map<std::int32_t, std::uint64_t> stamps;
    std::uint64_t clock = 0;
    TZEMSortedPageList list(numberOrder);
    for (int step = 0; step < 3000; ++step) {
        // Four numbers to a slot of the recent finds.
        const auto pageNo = static_cast<std::int32_t>(rng() % 256);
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
        std::vector<const TZEMPage*> listed;
        for (std::int32_t at = 0; at < list.Count(); ++at) {
            listed.push_back(list.At(at));
            ASSERT_EQ(list.IndexOf(list.At(at)->PageNo), at) << "step " << step;
        }
        if (!numberOrder) {
            std::sort(listed.begin(), listed.end(),
                      [](const TZEMPage* a, const TZEMPage* b) { return a->PageNo < b->PageNo; });
        }
        std::size_t at = 0;
        const TZEMPage* oldest = nullptr;
        for (const auto& [number, page] : pages) {
            ASSERT_EQ(listed[at++], page.get()) << "step " << step;
            if (page->UseCount == 0 &&
                (oldest == nullptr || stamps[number] < stamps[oldest->PageNo])) {
                oldest = page.get();
            }
        }
        // The number just changed, its slot's other numbers and one at random, each twice:
        // finds remembered before the list moved entries, and finds made now.
        for (const std::int32_t asked :
             {pageNo, (pageNo + 64) % 256, (pageNo + 128) % 256, (pageNo + 192) % 256,
              static_cast<std::int32_t>(rng() % 256), pageNo}) {
            const auto model = pages.find(asked);
            ASSERT_EQ(list.FindPage(asked), model == pages.end() ? nullptr : model->second.get())
                << "step " << step << " number " << asked;
        }
        ASSERT_EQ(list.FindOldestUnused(), oldest) << "step " << step;
    }
    list.Clear();
    EXPECT_EQ(list.FindOldestUnused(), nullptr);
    for (const auto& [number, page] : pages) EXPECT_EQ(list.FindPage(number), nullptr);
}

// Each way with the recent finds and without them, over two seeds.
void RunAgainstModel(bool numberOrder) {
    for (const bool recentFinds : {true, false}) {
        SCOPED_TRACE(::testing::Message() << "recent finds " << recentFinds);
        orlo::test::ScopedSwitch finds(TZEMSortedPageList::RecentFindsAllowed, recentFinds);
        for (const unsigned seed : {1213u, 77u}) {
            RunAgainstModel(numberOrder, seed);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(SortedPageList, OrderLookupsAndLeastRecentlyUsedFollowAModel) {
    RunAgainstModel(true);
}

TEST(SortedPageList, WithoutNumberOrderLookupsAndLeastRecentlyUsedFollowAModel) {
    RunAgainstModel(false);
}

}  // namespace
}  // namespace orlo::engine::testing
