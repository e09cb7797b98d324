// Key searches of a B-tree index that view the tree's root in a view on their own stack and
// keep the leaf they found with that view's page store, against searches whose root view is
// made and dropped per search and that ask the index for the store again: every operator,
// for keys there are (with repeats and nulls) and keys below, between and above them, in
// trees of one, two and three levels, over a page cache of two pages, so that which pages
// stay depends on the order a search takes and lets go of them. Each search finds the same
// record and the cache reads the same pages from the store and holds as many after it; a
// damaged root raises as it did and is let go of as before. Seed printed on failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/search/scan_search_condition.h"
#include "engine/foundation/values/data_types.h"
#include "engine/storage/index/btree_record_index.h"
#include "tests/engine/storage/record_store_util.h"
#include "tests/support/memory_page_store.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

constexpr std::int32_t kSession = 0;
constexpr std::uint8_t kOperators[] = {scoEqual, scoLess, scoGreater, scoLessOrEqual,
                                       scoGreaterOrEqual};
const std::vector<testing::Column> kColumns = {{"L", aftLargeInt, 0}};

// A record of a number from -spread/2 to spread/2 (keys repeat), one in eight null.
std::vector<std::uint8_t> RandomRecord(const TZEMFieldDefs& fields, std::mt19937& random,
                                       std::int32_t spread) {
    auto record = testing::NullRecord(fields);
    testing::SetRandomLargeInt(fields, record, 0, random, spread);
    return record;
}

struct TreeCase {
    const char* shows;
    bool descending;
    std::int32_t records;
    bool damagedRoot;
};

const TreeCase kCases[] = {
    {"one level", false, 6, false},       {"two levels", false, 120, false},
    {"three levels", false, 1500, false}, {"three levels, descending", true, 1500, false},
    {"damaged root", false, 1500, true},
};

// The case's index built from the seed in a fresh store, then searched: a line per search
// with its answer, the pages the cache read for it and how many it holds.
std::vector<std::string> RunSearches(const TreeCase& c, std::uint32_t seed) {
    std::mt19937 random(seed);
    test::ReadLoggingPageStore store(512);
    store.Capacity = 2;  // below the least SetCacheSize takes
    testing::CreatedIndex created(&store, kColumns, {{"L", c.descending, false, 20}});
    testing::IndexedTable& table = created.table;
    TZEMBTreeRecordIndex& index = created.index;
    for (std::int32_t i = 0; i < c.records; ++i) {
        const TZEMRecordID id = testing::MakeRecordID(i / 8 + 1, static_cast<std::uint16_t>(i % 8));
        table.Records->records[id] = RandomRecord(table.Fields(), random, c.records);
        index.InsertKey(kSession, table.Records->records[id].data(), id);
    }
    store.Commit(kSession);
    const std::int32_t root = index.IndexDef->RootPageNo;
    if (c.damagedRoot) {
        // Its stored entry count goes past the page, and every other page is read so that
        // the cache lets go of the root's copy.
        StoreLE<std::uint16_t>(store.Stored(root).data() + page_header::kSize + 14, 0xFFFF);
        for (std::int32_t pageNo = 0; pageNo < store.GetPageCount(); ++pageNo) {
            if (pageNo == root || store.Stored(pageNo).empty()) continue;
            PageGuard(store, store.GetPage(kSession, pageNo, TZEMPageManager::kAnyPageType, false));
        }
    }
    std::vector<std::string> lines;
    for (int probe = 0; probe < 400; ++probe) {
        std::vector<std::uint8_t> record = RandomRecord(table.Fields(), random, c.records * 3);
        TZEMScanSearchCondition condition(true);
        condition.Operator = kOperators[probe % 5];
        condition.KeyBuffer = record.data();
        condition.KeyBufferSize = static_cast<std::int32_t>(record.size());
        condition.ColumnCount = 1;
        store.reads.clear();
        std::string line = "probe " + std::to_string(probe) + ": ";
        try {
            TZEMRecordID found{};
            line += index.ScanFirst(kSession, condition, found)
                        ? std::to_string(LoadLE<std::uint32_t>(found.data())) + ":" +
                              std::to_string(LoadLE<std::uint16_t>(found.data() + 4))
                        : "none";
        } catch (const EZEMException& e) {
            line += "raised " + std::to_string(e.NativeError()) + " " + e.what();
        }
        lines.push_back(line + ", read" + store.reads + ", " +
                        std::to_string(store.CachedPageCount()) + " cached");
    }
    return lines;
}

TEST(KeySearchRoot, SearchesAnswerAndReadPagesAsWithARootViewMadePerSearch) {
    std::uint32_t seed = 20261219;
    for (const TreeCase& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.shows << ", seed " << seed);
        const std::vector<std::string> inPlace = RunSearches(c, seed);
        std::vector<std::string> made;
        {
            const test::ScopedSwitch off(TZEMBTreeRecordIndex::RootInPlaceAllowed, false);
            made = RunSearches(c, seed);
        }
        ASSERT_EQ(inPlace.size(), made.size());
        for (std::size_t i = 0; i < inPlace.size(); ++i) ASSERT_EQ(inPlace[i], made[i]);
        if (c.damagedRoot) {
            EXPECT_NE(inPlace.back().find("raised 20061"), std::string::npos);
        }
        ++seed;
    }
}

}  // namespace
}  // namespace orlo::engine
