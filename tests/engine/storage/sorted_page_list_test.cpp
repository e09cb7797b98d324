// The page list against a model: a random run of adds, deletes (one number, or several in
// ascending order, some not listed), touches and changes of use counts, after each of which
// the list's pages (in order by number where it keeps that order), its look-ups, its least
// recently used unused page, the count it shares and the handles it reports to agree with a
// map of numbers to use stamps. The numbers share the slots of the recent finds, and the run
// goes with those finds and without them (and with the open-addressed table asked before
// them), with deletions in one pass and one at a time, and a list without number order with its
// places in the open-addressed table and in the map: both lists hold their pages in the same order.
#include "engine/storage/file/sorted_page_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/storage/file/page.h"
#include "engine/storage/file/page_handles.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine::testing {
namespace {

constexpr std::int32_t kOtherListsCount = 5;  // of the lists the count is shared with
constexpr std::int32_t kSession = 3;

// The error Delete gives for a number that is not listed: its code, then its text.
std::string NotListedError(std::int32_t pageNo, std::size_t listed) {
    if (listed == 0)
        return "20165 TSortedPageList.Delete - no elements in array! - Native error: 20165";
    return "20166 TSortedPageList.Delete - element not found, key = " + std::to_string(pageNo) +
           ", itemCount = " + std::to_string(listed) + " - Native error: 20166";
}

// The pages of the list in its order, by number.
std::vector<std::int32_t> Listed(const TZEMSortedPageList& list) {
    std::vector<std::int32_t> numbers;
    for (std::int32_t at = 0; at < list.Count(); ++at) numbers.push_back(list.At(at)->PageNo);
    return numbers;
}

// Adds the list's order after each step to orders.
void RunAgainstModel(bool numberOrder, unsigned seed,
                     std::vector<std::vector<std::int32_t>>& orders) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << (numberOrder ? "" : " unordered"));
    std::mt19937 rng(seed);
    std::map<std::int32_t, std::unique_ptr<TZEMPage>> pages;  // listed pages by number
    std::map<std::int32_t, std::uint64_t> stamps;
    std::map<std::int32_t, const TZEMPage*> remembered;  // handles expected, by number
    std::uint64_t clock = 0;
    TZEMSortedPageList list(numberOrder);
    std::int32_t sharedCount = kOtherListsCount;
    list.ShareCountWith(sharedCount);
    TZEMPageHandles handles;
    list.ReportChangesTo(handles);
    const auto forget = [&](std::int32_t pageNo) { remembered.erase(pageNo); };
    for (int step = 0; step < 3000; ++step) {
        // Four numbers to a slot of the recent finds and of the handles.
        const auto pageNo = static_cast<std::int32_t>(rng() % 256);
        const auto found = pages.find(pageNo);
        switch (rng() % 8) {
            case 0:
            case 1:
            case 2:
            case 3:
                if (found == pages.end()) {
                    auto page = std::make_unique<TZEMPage>(nullptr);
                    page->PageNo = pageNo;
                    page->UseCount = rng() % 4 == 0 ? 1 : 0;
                    list.Add(page.get());
                    forget(pageNo);
                    pages[pageNo] = std::move(page);
                    stamps[pageNo] = ++clock;
                } else {
                    list.Touch(found->second.get());
                    stamps[pageNo] = ++clock;
                    // The one handle of a slot names the page remembered last.
                    for (std::int32_t other = pageNo % 64; other < 256; other += 64) {
                        forget(other);
                    }
                    handles.Remember(kSession, pageNo, found->second.get());
                    remembered[pageNo] = found->second.get();
                }
                break;
            case 4:
                if (found != pages.end()) {
                    list.Delete(pageNo);
                    forget(pageNo);
                    pages.erase(found);
                    stamps.erase(pageNo);
                }
                break;
            case 5: {
                // Up to eight numbers from pageNo on, mostly listed ones; the model deletes
                // them in turn up to the first that is not listed, which is the error.
                std::vector<TZEMPage*> taken;
                std::vector<std::unique_ptr<TZEMPage>> strays;
                std::string error;
                for (std::int32_t next = pageNo; next < 256 && taken.size() < 8;
                     next += 1 + static_cast<std::int32_t>(rng() % 8)) {
                    const auto listed = pages.find(next);
                    if (listed != pages.end()) {
                        taken.push_back(listed->second.get());
                    } else if (rng() % 64 == 0) {
                        strays.push_back(std::make_unique<TZEMPage>(nullptr));
                        strays.back()->PageNo = next;
                        taken.push_back(strays.back().get());
                    }
                }
                std::vector<std::unique_ptr<TZEMPage>> deleted;  // kept until the list is done
                for (const TZEMPage* page : taken) {
                    const auto listed = pages.find(page->PageNo);
                    if (listed == pages.end()) {
                        error = NotListedError(page->PageNo, pages.size());
                        break;
                    }
                    forget(page->PageNo);
                    stamps.erase(page->PageNo);
                    deleted.push_back(std::move(listed->second));
                    pages.erase(listed);
                }
                try {
                    list.DeleteAscending(taken);
                    ASSERT_EQ(error, "") << "step " << step;
                } catch (const EZEMException& e) {
                    ASSERT_EQ(std::to_string(e.NativeError()) + " " + e.what(), error)
                        << "step " << step;
                }
                break;
            }
            default:
                if (found != pages.end()) found->second->UseCount ^= 1;
                break;
        }
        ASSERT_EQ(list.Count(), static_cast<std::int32_t>(pages.size())) << "step " << step;
        ASSERT_EQ(sharedCount, kOtherListsCount + list.Count()) << "step " << step;
        for (std::int32_t number = 0; number < 256; ++number) {
            const auto handle = remembered.find(number);
            ASSERT_EQ(handles.Find(kSession, number),
                      handle == remembered.end() ? nullptr : handle->second)
                << "step " << step << " number " << number;
        }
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
        orders.push_back(Listed(list));
    }
    list.Clear();
    EXPECT_EQ(list.FindOldestUnused(), nullptr);
    EXPECT_EQ(sharedCount, kOtherListsCount);
    for (const auto& [number, page] : remembered)
        EXPECT_EQ(handles.Find(kSession, number), nullptr);
    for (const auto& [number, page] : pages) EXPECT_EQ(list.FindPage(number), nullptr);
}

// Each way with the recent finds and without them, with deletions in one pass and one at a
// time, with the open-addressed table asked alone and after the recent finds, over two
// seeds; a list without number order also with its places in the map, which
// leaves its pages in the same order after every step.
void RunAgainstModel(bool numberOrder) {
    const struct {
        bool recentFinds, onePass, tableAlone;
    } ways[] = {{true, true, true}, {false, true, true}, {true, false, true}, {true, true, false}};
    for (const auto& [recentFinds, onePass, tableAlone] : ways) {
        SCOPED_TRACE(::testing::Message() << "recent finds " << recentFinds << " one pass "
                                          << onePass << " table alone " << tableAlone);
        orlo::test::ScopedSwitch finds(TZEMSortedPageList::RecentFindsAllowed, recentFinds);
        orlo::test::ScopedSwitch deletes(TZEMSortedPageList::OnePassDeletesAllowed, onePass);
        orlo::test::ScopedSwitch alone(TZEMSortedPageList::TableFindsAloneAllowed, tableAlone);
        for (const unsigned seed : {1213u, 77u}) {
            std::vector<std::vector<std::int32_t>> inTable, inMap;
            RunAgainstModel(numberOrder, seed, inTable);
            if (::testing::Test::HasFatalFailure()) return;
            if (numberOrder) continue;
            {
                SCOPED_TRACE("places in the map");
                orlo::test::ScopedSwitch map(TZEMSortedPageList::OpenAddressedPlacesAllowed, false);
                RunAgainstModel(numberOrder, seed, inMap);
            }
            if (::testing::Test::HasFatalFailure()) return;
            ASSERT_EQ(inTable.size(), inMap.size()) << "seed " << seed;
            for (std::size_t step = 0; step < inTable.size(); ++step) {
                ASSERT_EQ(inTable[step], inMap[step]) << "seed " << seed << " step " << step;
            }
        }
    }
}

// Deleting several pages stops at the first that is not listed, as one Delete a page does:
// the pages before it are gone, and the error names it and the count left.
TEST(SortedPageList, DeletingSeveralStopsAtTheFirstNotListed) {
    struct Case {
        const char* what;
        std::vector<std::int32_t> taken;
        std::vector<std::int32_t> left;
        std::string error;
    };
    const Case cases[] = {
        {"all listed", {3, 9}, {5}, ""},
        {"none", {}, {3, 5, 9}, ""},
        {"the first not listed", {1, 3}, {3, 5, 9}, NotListedError(1, 3)},
        {"one in the middle not listed", {3, 4, 9}, {5, 9}, NotListedError(4, 2)},
        {"one past the last", {3, 5, 9, 10}, {}, NotListedError(10, 0)},
        {"a number twice", {5, 5, 9}, {3, 9}, NotListedError(5, 2)},
    };
    for (const bool numberOrder : {true, false}) {
        for (const bool onePass : {true, false}) {
            orlo::test::ScopedSwitch deletes(TZEMSortedPageList::OnePassDeletesAllowed, onePass);
            for (const Case& c : cases) {
                SCOPED_TRACE(::testing::Message() << c.what << (numberOrder ? "" : ", unordered")
                                                  << (onePass ? "" : ", one at a time"));
                std::map<std::int32_t, std::unique_ptr<TZEMPage>> pages;
                for (std::int32_t pageNo = 0; pageNo <= 10; ++pageNo) {
                    pages[pageNo] = std::make_unique<TZEMPage>(nullptr);
                    pages[pageNo]->PageNo = pageNo;
                }
                TZEMSortedPageList list(numberOrder);
                for (const std::int32_t pageNo : {3, 5, 9}) list.Add(pages[pageNo].get());
                std::vector<TZEMPage*> taken;
                for (const std::int32_t pageNo : c.taken) taken.push_back(pages[pageNo].get());
                std::string error;
                try {
                    list.DeleteAscending(taken);
                } catch (const EZEMException& e) {
                    error = std::to_string(e.NativeError()) + " " + e.what();
                }
                EXPECT_EQ(error, c.error);
                std::vector<std::int32_t> left;
                for (const auto& [pageNo, page] : pages) {
                    if (list.FindPage(pageNo) == page.get()) left.push_back(pageNo);
                }
                EXPECT_EQ(left, c.left);
                EXPECT_EQ(list.Count(), static_cast<std::int32_t>(c.left.size()));
            }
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
