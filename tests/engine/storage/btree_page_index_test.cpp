#include "engine/storage/index/btree_page_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "engine/foundation/search/key_path.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/page.h"
#include "engine/storage/index/btree_page.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/support/memory_page_store.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/temp_folder.h"

namespace orlo::engine {
namespace {

constexpr std::int32_t kSession = 0;

// Page -> amount of every entry.
std::map<std::int32_t, std::int32_t> ContentsOf(TZEMBTreePageIndex& index) {
    std::map<std::int32_t, std::int32_t> contents;
    TZEMKeyPath path;
    if (!index.First(kSession, path)) return contents;
    do {
        contents[index.GetKey(kSession, path)] = index.GetValue(kSession, path);
    } while (index.Next(kSession, path));
    return contents;
}

// Records leave a random page of the model and of each index: mostly one, now and then (one
// time in emptyOneIn) all of them, and the page's entry leaves.
void RemoveFromRandomPage(std::mt19937& random, std::map<std::int32_t, std::int32_t>& model,
                          std::uint32_t emptyOneIn,
                          std::initializer_list<TZEMBTreeRecordPageIndex*> indexes) {
    auto it = model.begin();
    std::advance(it, random() % model.size());
    const std::int32_t left = random() % emptyOneIn == 0 ? 0 : it->second - 1;
    for (TZEMBTreeRecordPageIndex* index : indexes) index->RemoveRecord(kSession, it->first, left);
    if (left == 0) {
        model.erase(it);
    } else {
        it->second = left;
    }
}

// The committed state of a page index and of its model: a rollback of the store brings both
// back.
class IndexTransactions {
  public:
    IndexTransactions(test::MemoryPageStore& store, TZEMBTreePageIndex& index,
                      std::map<std::int32_t, std::int32_t>& model)
        : store_(store), index_(index), model_(model), committed_(model), root_(index.RootPageNo) {}
    void Commit() {
        store_.Commit(kSession);
        committed_ = model_;
        root_ = index_.RootPageNo;
    }
    void Rollback() {
        store_.Rollback(kSession);
        index_.SetRootPageNo(root_);
        model_ = committed_;
    }

  private:
    test::MemoryPageStore& store_;
    TZEMBTreePageIndex& index_;
    std::map<std::int32_t, std::int32_t>& model_;
    std::map<std::int32_t, std::int32_t> committed_;
    std::int32_t root_;
};

// Entries of a 256-byte page: (256 - 40 - 18) / 6 = 33, so a few hundred pages need
// several leaves and two inner levels.
class RecordPageIndexTest : public ::testing::Test {
  protected:
    RecordPageIndexTest() : index(&store) {
        index.RecordsPerPage = 20;
        index.CreateTree(kSession);
    }

    std::int64_t Total() const {
        std::int64_t total = 0;
        for (const auto& [page, count] : model) total += count;
        return total;
    }
    // The pages of each leaf in key order, the leaves by the key of their first entry.
    std::map<std::int32_t, std::vector<std::int32_t>> Leaves() {
        std::map<std::int32_t, std::vector<std::int32_t>> leaves;
        std::map<std::int32_t, std::int32_t> firstKeyOfLeaf;
        TZEMKeyPath path;
        if (!index.First(kSession, path)) return leaves;
        do {
            const std::int32_t key = index.GetKey(kSession, path);
            const auto [leaf, isNew] =
                firstKeyOfLeaf.emplace(path.Levels[path.Count - 1].PageNo, key);
            leaves[leaf->second].push_back(key);
        } while (index.Next(kSession, path));
        return leaves;
    }
    std::map<std::int32_t, std::int32_t> Contents() { return ContentsOf(index); }

    test::MemoryPageStore store{256};
    TZEMBTreeRecordPageIndex index;
    std::map<std::int32_t, std::int32_t> model;
};

TEST_F(RecordPageIndexTest, AnEmptyIndexHasNoPagesAndNoRoom) {
    std::int32_t pageNo = -7;
    EXPECT_FALSE(index.FindPageWithFreeSlot(kSession, pageNo));
    EXPECT_FALSE(index.GetFirstPage(kSession, pageNo));
    EXPECT_FALSE(index.GetLastPage(kSession, pageNo));
    EXPECT_ENGINE_ERROR(20113, index.FindRecordByNumber(kSession, pageNo, pageNo, 0));
    EXPECT_ENGINE_ERROR(20111, index.RemoveRecord(kSession, 5, -1));
    index.CheckRecordCount(kSession, 0);
    EXPECT_ENGINE_ERROR(20292, index.CheckRecordCount(kSession, 1));
}

TEST_F(RecordPageIndexTest, AmountsStayWithinTheirBounds) {
    index.AddRecords(kSession, 7, 20);
    EXPECT_ENGINE_ERROR(20106, index.AddRecords(kSession, 7, 1));          // page full
    index.RemoveRecord(kSession, 7, 1);                                    // count after removal
    EXPECT_ENGINE_ERROR(20109, index.SubtractAmount(kSession, 2, -1, 7));  // below zero
    index.RemoveRecord(kSession, 7, -1);  // subtract one: 0 removes the entry
    TZEMKeyPath path;
    EXPECT_FALSE(index.FindKey(kSession, 7, path));
    EXPECT_ENGINE_ERROR(20104, {
        std::int32_t other;
        index.GetNextPage(kSession, 7, other);
    });
}

TEST_F(RecordPageIndexTest, RoomIsFoundInTheNewestPagesFirst) {
    for (std::int32_t page : {1, 2, 3}) index.AddRecords(kSession, page, 20);
    std::int32_t pageNo = -1;
    EXPECT_FALSE(index.FindPageWithFreeSlot(kSession, pageNo));
    index.RemoveRecord(kSession, 1, 19);
    ASSERT_TRUE(index.FindPageWithFreeSlot(kSession, pageNo));
    EXPECT_EQ(pageNo, 1);
    index.RemoveRecord(kSession, 2, 19);
    ASSERT_TRUE(index.FindPageWithFreeSlot(kSession, pageNo));
    EXPECT_EQ(pageNo, 2);

    // Over several leaves: the last leaf from its end, then the first leaf from its start;
    // room in a middle leaf is not looked for.
    for (std::int32_t page = 4; page <= 100; ++page) index.AddRecords(kSession, page, 20);
    index.AddRecords(kSession, 1, 1);
    index.AddRecords(kSession, 2, 1);
    ASSERT_GT(Leaves().size(), 2u);
    const struct {
        std::int32_t freed;     // a page given room
        std::int32_t expected;  // the page then found, -1 for none
    } steps[] = {{50, -1}, {9, 9}, {5, 5}, {97, 97}, {99, 99}};
    for (const auto& step : steps) {
        index.RemoveRecord(kSession, step.freed, 19);
        pageNo = -1;
        EXPECT_EQ(index.FindPageWithFreeSlot(kSession, pageNo), step.expected >= 0) << step.freed;
        EXPECT_EQ(pageNo, step.expected) << step.freed;
    }
}

// AddRecords with the hint FindPageWithFreeSlot gave changes the page's entry in place; a
// hint that does not name the page (another page's entry, an inner node, a position past
// the leaf's end, a page without an entry) leaves the search to find it, as without one.
// Each case runs again with the leaf that search held open handed to AddRecords, which
// takes it for the hinted leaf only where it is that leaf and names the page there.
TEST_F(RecordPageIndexTest, HintedAddsChangeTheNamedPageOnly) {
    for (std::int32_t page = 1; page <= 200; ++page) {
        index.AddRecords(kSession, page, 20);
        model[page] = 20;
    }
    ASSERT_GT(Leaves().size(), 2u);
    index.RemoveRecord(kSession, 199, 3);
    model[199] = 3;
    std::int32_t withRoom = -1;
    TZEMBTreeRecordPageIndex::TEntryHint hint;
    ASSERT_TRUE(index.FindPageWithFreeSlot(kSession, withRoom, &hint));
    ASSERT_EQ(withRoom, 199);
    const struct {
        const char* what;
        std::int32_t page;
        TZEMBTreeRecordPageIndex::TEntryHint hint;
    } cases[] = {
        {"the page's own hint", 199, hint},
        {"another page's entry", 198, hint},
        {"an inner node", 199, {index.RootPageNo, 0}},
        {"a position past the leaf's end", 199, {hint.LeafPageNo, 1000}},
        {"a page without an entry", 300, hint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.page == 198) {
            index.RemoveRecord(kSession, 198, 10);
            model[198] = 10;
        }
        index.AddRecords(kSession, c.page, 1, &c.hint);
        ++model[c.page];
        index.CheckIntegrity(kSession);
        EXPECT_EQ(Contents(), model);

        std::unique_ptr<TZEMBTreePage> held;
        TZEMBTreeRecordPageIndex::TEntryHint found;
        ASSERT_TRUE(index.FindPageWithFreeSlot(kSession, withRoom, &found, &held));
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(held->GetPageNo(), found.LeafPageNo);
        index.AddRecords(kSession, c.page, 1, &c.hint, &held);
        EXPECT_EQ(held, nullptr) << "the held leaf is released by the add";
        ++model[c.page];
        index.CheckIntegrity(kSession);
        EXPECT_EQ(Contents(), model) << "with the leaf held";
    }
}

// The index against a std::map of page -> record count, with record numbers checked both
// ways for every record position after each batch.
TEST_F(RecordPageIndexTest, MatchesTheModel) {
    const std::uint32_t seed = 11;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    for (int round = 0; round < 30; ++round) {
        for (int step = 0; step < 40; ++step) {
            const std::int32_t page = static_cast<std::int32_t>(random() % 600);
            auto it = model.find(page);
            if (random() % 3 != 0) {
                const std::int32_t have = it == model.end() ? 0 : it->second;
                const std::int32_t add = static_cast<std::int32_t>(random() % 3) + 1;
                if (have >= index.RecordsPerPage) {
                    EXPECT_ENGINE_ERROR(20106, index.AddRecords(kSession, page, add));
                    continue;
                }
                index.AddRecords(kSession, page, add);
                model[page] = have + add;
            } else if (it != model.end()) {
                const std::int32_t left = static_cast<std::int32_t>(random() % it->second);
                index.RemoveRecord(kSession, page, left);
                if (left == 0) {
                    model.erase(it);
                } else {
                    it->second = left;
                }
            }
        }
        index.CheckIntegrity(kSession);
        ASSERT_EQ(Contents(), model) << "round " << round;
        index.CheckRecordCount(kSession, static_cast<std::int32_t>(Total()));
        std::int64_t recNo = 0;
        for (const auto& [page, count] : model) {
            for (std::int32_t offset = 0; offset < count; ++offset, ++recNo) {
                std::int32_t foundPage = -1, foundOffset = -1;
                index.FindRecordByNumber(kSession, foundPage, foundOffset, recNo);
                ASSERT_EQ(foundPage, page);
                ASSERT_EQ(foundOffset, offset);
                std::int64_t back = -1;
                index.GetRecordNumber(kSession, page, back, offset);
                ASSERT_EQ(back, recNo);
            }
        }
        std::int32_t unused;
        EXPECT_ENGINE_ERROR(20113, index.FindRecordByNumber(kSession, unused, unused, recNo));
        if (!model.empty()) {
            std::int32_t pageNo;
            ASSERT_TRUE(index.GetFirstPage(kSession, pageNo));
            EXPECT_EQ(pageNo, model.begin()->first);
            std::int32_t other;
            for (auto it = model.begin(); std::next(it) != model.end(); ++it) {
                ASSERT_TRUE(index.GetNextPage(kSession, it->first, other));
                ASSERT_EQ(other, std::next(it)->first);
                ASSERT_TRUE(index.GetPriorPage(kSession, other, pageNo));
                ASSERT_EQ(pageNo, it->first);
            }
            EXPECT_FALSE(index.GetNextPage(kSession, model.rbegin()->first, other));
            // The page with room is the last one in the last leaf that has room, else the
            // first one in the first leaf: where new records go decides the file's layout.
            std::int32_t expected = -1;
            const std::map<std::int32_t, std::vector<std::int32_t>> leaves = Leaves();
            for (auto page = leaves.rbegin()->second.rbegin();
                 expected < 0 && page != leaves.rbegin()->second.rend(); ++page) {
                if (model.at(*page) < index.RecordsPerPage) expected = *page;
            }
            for (const std::int32_t page : leaves.begin()->second) {
                if (expected < 0 && leaves.size() > 1 && model.at(page) < index.RecordsPerPage) {
                    expected = page;
                }
            }
            pageNo = -1;
            EXPECT_EQ(index.FindPageWithFreeSlot(kSession, pageNo), expected >= 0);
            EXPECT_EQ(pageNo, expected);
        }
        if (round % 4 == 0) store.Commit(kSession);
    }
}

// Removals taking records from one page after another, as a walk deleting rows does, go
// through the entry the last removal found. Between them entries are inserted before it in
// its leaf, emptied pages leave, leaves split and merge, other pages gain records, and
// changes are committed and rolled back; the index matches a std::map of page -> count
// throughout, with the kept entry and with every removal searching from the root.
TEST_F(RecordPageIndexTest, RemovalsThroughTheLastFoundEntryMatchTheModel) {
    for (const std::uint32_t seed : {5u, 20261215u}) {
        for (const bool kept : {true, false}) {
            SCOPED_TRACE(::testing::Message()
                         << "seed " << seed << (kept ? ", kept" : ", searched"));
            const test::ScopedSwitch switched(TZEMBTreePageIndex::KeptRemovalsAllowed, kept);
            test::MemoryPageStore pages{256};
            TZEMBTreeRecordPageIndex removals(&pages);
            removals.RecordsPerPage = 20;
            removals.CreateTree(kSession);
            std::map<std::int32_t, std::int32_t> counts;
            // Pages four numbers apart leave room for new entries before each of them.
            for (std::int32_t page = 4; page <= 600; page += 4) {
                removals.AddRecords(kSession, page, 20);
                counts[page] = 20;
            }
            pages.Commit(kSession);
            IndexTransactions transactions(pages, removals, counts);
            std::mt19937 random(seed);
            std::int32_t current = 300;
            for (int step = 0; step < 1500 && !counts.empty(); ++step) {
                const std::uint32_t choice = random() % 20;
                auto it = counts.find(current);
                if (choice < 10 && it != counts.end()) {
                    removals.RemoveRecord(kSession, current, it->second - 1);
                    if (--it->second == 0) counts.erase(it);
                } else if (choice < 13 || it == counts.end()) {
                    auto jump = counts.begin();
                    std::advance(jump, random() % counts.size());
                    current = jump->first;
                } else if (choice < 16) {
                    const std::int32_t before =
                        current - 1 - static_cast<std::int32_t>(random() % 3);
                    if (before > 0 && counts.count(before) == 0) {
                        removals.AddRecords(kSession, before, 5);
                        counts[before] = 5;
                    }
                } else if (choice < 18) {
                    if (it->second < removals.RecordsPerPage) {
                        removals.AddRecords(kSession, current, 1);
                        ++it->second;
                    }
                } else if (choice == 18) {
                    transactions.Commit();
                } else {
                    transactions.Rollback();
                }
                if (step % 10 == 0) {
                    ASSERT_EQ(ContentsOf(removals), counts) << "step " << step;
                }
            }
            removals.CheckIntegrity(kSession);
            EXPECT_EQ(ContentsOf(removals), counts);
        }
    }
}

// The page with room for a record, as a table growing, shrinking and rolling back asks for
// it: found from the last leaf kept since the last descent, against a descent from the root
// on the same tree and against the model (the last leaf's last page with room, else the first
// leaf's first), and its record counted through the leaf held open since it was found. New pages
// mostly come after the last, records leave random pages (emptied pages leave, leaves merge), and
// changes are committed and rolled back.
TEST_F(RecordPageIndexTest, PagesWithRoomFromTheKeptLastLeafAreThoseADescentFinds) {
    const std::uint32_t seed = 20261215;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    IndexTransactions transactions(store, index, model);
    std::int32_t nextPage = 1;
    for (int step = 0; step < 6000; ++step) {
        SCOPED_TRACE(::testing::Message() << "step " << step);
        const std::uint32_t choice = random() % 20;
        if (choice < 12) {
            std::int32_t kept = -1, searched = -1;
            TZEMBTreePageIndex::TEntryHint keptHint, searchedHint;
            // The leaf found held open for the add, as a record's insert holds it.
            std::unique_ptr<TZEMBTreePage> held;
            const bool keptFound = index.FindPageWithFreeSlot(kSession, kept, &keptHint, &held);
            ASSERT_EQ(held != nullptr, keptFound);
            {
                const test::ScopedSwitch descend(TZEMBTreePageIndex::KeptLastLeafAllowed, false);
                ASSERT_EQ(index.FindPageWithFreeSlot(kSession, searched, &searchedHint), keptFound);
            }
            ASSERT_EQ(kept, searched);
            ASSERT_EQ(keptHint.LeafPageNo, searchedHint.LeafPageNo);
            ASSERT_EQ(keptHint.Position, searchedHint.Position);
            // A new page when none has room, now and then one below the others.
            std::int32_t page = kept;
            if (!keptFound) {
                page = random() % 8 == 0 ? 2 * static_cast<std::int32_t>(random() % nextPage) + 1
                                         : 2 * nextPage++;
            }
            if (keptFound || model.count(page) == 0) {
                index.AddRecords(kSession, page, 1, keptFound ? &keptHint : nullptr, &held);
                ++model[page];
            }
        } else if (choice < 15 && !model.empty()) {
            RemoveFromRandomPage(random, model, 8, {&index});
        } else if (choice < 19) {
            transactions.Commit();
        } else {
            transactions.Rollback();
        }
        if (step % 50 == 0) {
            ASSERT_EQ(Contents(), model);
            std::int32_t expected = -1;
            const std::map<std::int32_t, std::vector<std::int32_t>> leaves = Leaves();
            if (!leaves.empty()) {
                for (auto page = leaves.rbegin()->second.rbegin();
                     expected < 0 && page != leaves.rbegin()->second.rend(); ++page) {
                    if (model.at(*page) < index.RecordsPerPage) expected = *page;
                }
                for (const std::int32_t page : leaves.begin()->second) {
                    if (expected < 0 && leaves.size() > 1 && model.at(page) < index.RecordsPerPage)
                        expected = page;
                }
            }
            std::int32_t pageNo = -1;
            ASSERT_EQ(index.FindPageWithFreeSlot(kSession, pageNo), expected >= 0);
            ASSERT_EQ(pageNo, expected);
        }
    }
    index.CheckIntegrity(kSession);
}

// A stored page's bytes with its write counter, which starts at a random value, zeroed.
std::vector<std::uint8_t> WithoutWriteCounter(std::vector<std::uint8_t> page) {
    if (page.size() >= page_header::kVersion + 4) {
        std::fill_n(page.begin() + page_header::kVersion, 4, 0);
    }
    return page;
}

// One record appended as a disk table's insert appends it: to the page the index owes records
// to while it has room, else to the page found with room (its entry becoming the owed one),
// else to a new page `fresh`. Answers the page.
std::int32_t AppendRecord(TZEMBTreeRecordPageIndex& index, std::int32_t fresh) {
    std::int32_t page = -1;
    if (index.FindOwedRoom(kSession, 1, page)) {
        index.OweAmount(1);
        return page;
    }
    TZEMBTreePageIndex::TEntryHint hint;
    std::unique_ptr<TZEMBTreePage> held;
    const bool found = index.FindPageWithFreeSlot(kSession, page, &hint, &held);
    if (!found) page = fresh;
    index.AddRecords(kSession, page, 1, found ? &hint : nullptr, &held);
    return page;
}

// Runs of appends that owe the counts of one page, against the same work on a second store
// whose index writes every count to its leaf: the same pages take the records, and every
// commit leaves the same bytes in both stores. Between the appends the counts are read, records
// leave (emptied pages leave), new pages come after the others and now and then below them (in
// a leaf that is not the last), runs end and begin, and changes are committed and rolled back
// (what is owed then dropped); both indexes match a std::map of page -> count throughout.
TEST(RecordPageIndexOwed, RunsOfAppendsLeaveWhatCountsWrittenAtEveryAppendLeave) {
    for (const std::uint32_t seed : {3u, 20261218u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        test::MemoryPageStore owedPages{256}, writtenPages{256};
        TZEMBTreeRecordPageIndex owed(&owedPages), written(&writtenPages);
        std::map<std::int32_t, std::int32_t> model, committed;
        for (TZEMBTreeRecordPageIndex* index : {&owed, &written}) {
            index->RecordsPerPage = 20;
            index->CreateTree(kSession);
        }
        owedPages.Commit(kSession);
        writtenPages.Commit(kSession);
        std::int32_t root = owed.RootPageNo;
        ASSERT_EQ(written.RootPageNo, root);
        auto begin = [&] {
            owed.BeginOwing(kSession);
            const test::ScopedSwitch off(TZEMBTreePageIndex::OwedAmountsAllowed, false);
            written.BeginOwing(kSession);
        };
        begin();
        std::mt19937 random(seed);
        std::int32_t nextPage = 1;
        for (int step = 0; step < 5000; ++step) {
            SCOPED_TRACE(::testing::Message() << "step " << step);
            const std::uint32_t choice = random() % 100;
            if (choice < 80) {
                const std::int32_t fresh =
                    random() % 10 == 0 ? 2 * static_cast<std::int32_t>(random() % nextPage) + 1
                                       : 2 * nextPage;
                if (model.count(fresh) != 0) continue;
                const std::int32_t page = AppendRecord(owed, fresh);
                ASSERT_EQ(AppendRecord(written, fresh), page);
                if (page == 2 * nextPage) ++nextPage;
                ++model[page];
            } else if (choice < 86 && !model.empty()) {
                RemoveFromRandomPage(random, model, 6, {&owed, &written});
            } else if (choice < 90) {
                ASSERT_EQ(ContentsOf(owed), model);
                ASSERT_EQ(ContentsOf(written), model);
            } else if (choice < 93) {
                owed.EndOwing();
                written.EndOwing();
                begin();
            } else if (choice < 98) {
                owed.WriteOwed(kSession);
                written.WriteOwed(kSession);
                owedPages.Commit(kSession);
                writtenPages.Commit(kSession);
                committed = model;
                root = owed.RootPageNo;
                ASSERT_EQ(written.RootPageNo, root);
                ASSERT_EQ(owedPages.GetPageCount(), writtenPages.GetPageCount());
                for (std::int32_t page = 0; page < owedPages.GetPageCount(); ++page) {
                    ASSERT_TRUE(WithoutWriteCounter(owedPages.Stored(page)) ==
                                WithoutWriteCounter(writtenPages.Stored(page)))
                        << "page " << page << " differs";
                }
            } else {
                owed.DropOwed(kSession);
                written.DropOwed(kSession);
                owedPages.Rollback(kSession);
                writtenPages.Rollback(kSession);
                owed.SetRootPageNo(root);
                written.SetRootPageNo(root);
                model = committed;
            }
        }
        owed.EndOwing();
        owed.CheckIntegrity(kSession);
        EXPECT_EQ(ContentsOf(owed), model);
    }
}

TEST(BlobPageIndex, UsedBytesComeAndGo) {
    test::MemoryPageStore store;
    TZEMBTreeBlobPageIndex index(&store);
    index.CreateTree(kSession);
    EXPECT_EQ(index.GetUsedBytes(kSession, 9), -1);
    index.AddUsedBytes(kSession, 4000, 9);
    EXPECT_EQ(index.GetUsedBytes(kSession, 9), 4000);
    EXPECT_ENGINE_ERROR(20106, index.AddUsedBytes(kSession, 54, 9));  // 4054 is the limit
    index.AddUsedBytes(kSession, 53, 9);
    index.RemoveUsedBytes(kSession, 4053, 9);
    EXPECT_EQ(index.GetUsedBytes(kSession, 9), -1);
    std::int32_t pageNo;
    EXPECT_FALSE(index.FindPageWithRoom(kSession, 1, pageNo));
}

TEST(RecordPageIndexFile, ContentSurvivesCloseAndReopen) {
    test::TempFolder folder;
    const std::string name = folder.File("orlosrv.zdb");
    std::map<std::int32_t, std::int32_t> model;
    std::int32_t root;
    {
        TZEMDiskPageManager pm;
        pm.CreateDatabaseFile(name, {}, 1024, 8);
        TZEMBTreeRecordPageIndex index(&pm);
        index.RecordsPerPage = 50;
        index.CreateTree(kSession);
        for (std::int32_t page = 3; page < 3000; page += 7) {
            const std::int32_t count = page % 50 + 1;
            index.AddRecords(kSession, page, count);
            model[page] = count;
        }
        root = index.RootPageNo;
        pm.Commit(kSession);
        pm.CloseDatabaseFile();
    }
    TZEMDiskPageManager pm;
    bool multiUser = false, repairNeeded = false, readOnly = false;
    pm.OpenDatabaseFile(name, {}, multiUser, true, repairNeeded, readOnly);
    TZEMBTreeRecordPageIndex index(&pm);
    index.RecordsPerPage = 50;
    index.SetRootPageNo(root);
    index.CheckIntegrity(kSession);
    std::map<std::int32_t, std::int32_t> contents;
    TZEMKeyPath path;
    ASSERT_TRUE(index.First(kSession, path));
    do {
        contents[index.GetKey(kSession, path)] = index.GetValue(kSession, path);
    } while (index.Next(kSession, path));
    EXPECT_EQ(contents, model);
    std::int64_t total = 0;
    for (const auto& [page, count] : model) total += count;
    index.CheckRecordCount(kSession, static_cast<std::int32_t>(total));
}

}  // namespace
}  // namespace orlo::engine
