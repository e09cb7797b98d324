// B-tree searches that walk the levels whose range holds one child with one view turned from
// page to page, against searches that open a view per level: keys on a LARGEINT, an INTEGER
// descending, a text column compared case-insensitively and two columns searched on the
// first alone (long runs of equal keys, whose ranges span several children), one in eight
// null, in trees of one, two and three levels, over a page cache of two pages. Every
// operator, both directions, for keys there are and keys below, between and above them: each
// search answers with the same path and entry, and the cache reads the same pages from the
// store and holds as many after it. A page that fails its check on the way raises as it did
// and the cache reads the same pages afterwards. Seed printed on failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/search/key_path.h"
#include "engine/foundation/search/scan_search_condition.h"
#include "engine/foundation/values/data_types.h"
#include "engine/storage/index/btree_node_controller.h"
#include "engine/storage/index/btree_page.h"
#include "engine/storage/index/btree_record_index.h"
#include "tests/engine/storage/record_store_util.h"
#include "tests/support/memory_page_store.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

constexpr std::int32_t kSession = 0;
constexpr std::uint8_t kOperators[] = {scoNone,    scoEqual,       scoLess,
                                       scoGreater, scoLessOrEqual, scoGreaterOrEqual};
const std::vector<testing::Column> kColumns = {
    {"L", aftLargeInt, 0}, {"I", aftInteger, 0}, {"T", aftString, 12}};
const char* const kTexts[] = {"ash", "Birch", "cedar", "ELM", "elm", "Fir", "oak"};

// A record of random values, one in eight null; values from a narrow range, so that keys
// repeat.
std::vector<std::uint8_t> RandomRecord(const TZEMFieldDefs& fields, std::mt19937& random,
                                       std::int32_t spread) {
    auto record = testing::NullRecord(fields);
    testing::SetRandomLargeInt(fields, record, 0, random, spread);
    if (random() % 8 != 0) {
        testing::SetInteger(fields, record, 1, static_cast<std::int32_t>(random() % spread));
    }
    if (random() % 8 != 0) testing::SetText(fields, record, 2, kTexts[random() % 7]);
    return record;
}

struct TreeCase {
    const char* shows;
    std::vector<TZEMIndexColumn> columns;
    std::int32_t compared;  // columns a search compares
    std::int32_t records;
    std::int32_t levels;
};

const TreeCase kCases[] = {
    {"LARGEINT, one level", {{"L", false, false, 20}}, 1, 6, 1},
    {"LARGEINT, two levels", {{"L", false, false, 20}}, 1, 120, 2},
    {"LARGEINT, three levels", {{"L", false, false, 20}}, 1, 1500, 3},
    {"INTEGER descending, three levels", {{"I", true, false, 20}}, 1, 1500, 3},
    {"text without case, three levels", {{"T", false, true, 20}}, 1, 900, 3},
    {"two columns on the first, three levels",
     {{"T", false, false, 20}, {"L", true, false, 20}},
     1,
     900,
     3},
};

// The first leaf under the page (or the one through the middle child of every level), and
// the levels down to it.
std::int32_t LeafUnder(TZEMPageManager* pages, TZEMBTreeKeyRef* keyRef, std::int32_t pageNo,
                       bool first, std::int32_t* levels = nullptr) {
    auto page = TZEMBTreePage::OpenPage(pages, keyRef, kSession, pageNo);
    std::int32_t depth = 1;
    for (; !page->IsLeaf(); ++depth) {
        page = page->OpenPage(kSession, page->ChildAt(first ? 0 : page->EntryCount() / 2));
    }
    if (levels != nullptr) *levels = depth;
    return page->GetPageNo();
}

// The case's tree built from the seed in a fresh store, then searched: a line per search
// with its answer, the pages the cache read for it and how many it holds. With damaged, the
// stored bytes of that page are spoilt once the tree is built.
std::vector<std::string> RunSearches(const TreeCase& c, std::uint32_t seed, bool damaged = false) {
    std::mt19937 random(seed);
    test::ReadLoggingPageStore store(512);
    // A cache of two pages, below the least SetCacheSize takes: which pages stay depends on
    // the order a search lets go of them.
    store.Capacity = 2;
    testing::CreatedIndex created(&store, kColumns, c.columns);
    testing::IndexedTable& table = created.table;
    TZEMBTreeRecordIndex& index = created.index;
    const std::int32_t spread = c.records;
    for (std::int32_t i = 0; i < c.records; ++i) {
        const TZEMRecordID id = testing::MakeRecordID(i / 8 + 1, static_cast<std::uint16_t>(i % 8));
        table.Records->records[id] = RandomRecord(table.Fields(), random, spread);
        index.InsertKey(kSession, table.Records->records[id].data(), id);
    }
    store.Commit(kSession);
    TZEMRecordKeyRef& keyRef = *index.KeyRef;
    const std::int32_t root = index.IndexDef->RootPageNo;
    std::int32_t levels = 0;
    LeafUnder(&store, &keyRef, root, true, &levels);
    EXPECT_EQ(levels, c.levels);
    if (damaged) {
        // The stored entry count of a leaf in the middle goes past its page.
        const std::int32_t leaf = LeafUnder(&store, &keyRef, root, false);
        StoreLE<std::uint16_t>(store.Stored(leaf).data() + page_header::kSize + 14, 0xFFFF);
    }
    std::vector<std::string> lines;
    std::vector<std::uint8_t> key(static_cast<std::size_t>(keyRef.KeySize));
    keyRef.CompareColumnCount = c.compared;
    for (int probe = 0; probe < 300; ++probe) {
        // Keys of records there are, and others: below, between and above theirs.
        const std::vector<std::uint8_t> record =
            probe % 2 == 0 ? RandomRecord(table.Fields(), random, spread)
                           : RandomRecord(table.Fields(), random, spread * 3);
        keyRef.BuildKey(record.data(), key.data());
        for (const std::uint8_t op : kOperators) {
            for (const bool forward : {true, false}) {
                store.reads.clear();
                std::string line = "probe " + std::to_string(probe) + " op " + std::to_string(op) +
                                   (forward ? " forward: " : " backward: ");
                TZEMKeyPath path;
                std::uint8_t ref[kRecordIDSize] = {};
                try {
                    auto top = TZEMBTreePage::OpenPage(&store, &keyRef, kSession, root);
                    line += top->Search(kSession, forward, path, op, key.data(), ref) ? "found"
                                                                                      : "none";
                } catch (const EZEMException& e) {
                    line += "raised " + std::to_string(e.NativeError()) + " " + e.what();
                }
                for (std::int32_t level = 0; level < path.Count; ++level) {
                    const TZEMKeyPath::TLevel& at = path.Levels[level];
                    line += " [" + std::to_string(at.PageNo) + " " + std::to_string(at.Position) +
                            "/" + std::to_string(at.EntryCount) + "]";
                }
                line += " ref " + std::to_string(LoadLE<std::uint32_t>(ref)) + ":" +
                        std::to_string(LoadLE<std::uint16_t>(ref + 4)) + ", read" + store.reads +
                        ", " + std::to_string(store.CachedPageCount()) + " cached";
                lines.push_back(line);
            }
        }
    }
    keyRef.CompareColumnCount = keyRef.GetColumnCount();
    return lines;
}

void ExpectSameSearchesEitherWay(const TreeCase& c, std::uint32_t seed, bool damaged) {
    SCOPED_TRACE(::testing::Message() << c.shows << ", seed " << seed);
    const std::vector<std::string> turned = RunSearches(c, seed, damaged);
    std::vector<std::string> perLevel;
    {
        const test::ScopedSwitch off(TZEMBTreeNodeController::OneViewDescentsAllowed, false);
        perLevel = RunSearches(c, seed, damaged);
    }
    ASSERT_EQ(turned.size(), perLevel.size());
    for (std::size_t i = 0; i < turned.size(); ++i) ASSERT_EQ(turned[i], perLevel[i]);
}

TEST(OneViewDescent, SearchesAnswerAndReadPagesAsWithAViewPerLevel) {
    std::uint32_t seed = 20261217;
    for (const TreeCase& c : kCases) ExpectSameSearchesEitherWay(c, seed++, false);
}

TEST(OneViewDescent, DamagedPageOnTheWayRaisesAndReleasesAsWithAViewPerLevel) {
    const std::vector<std::string> lines = RunSearches(kCases[2], 20261218u, true);
    std::int32_t raised = 0;
    for (const std::string& line : lines) raised += line.find("raised 20061") != std::string::npos;
    EXPECT_GT(raised, 0);
    ExpectSameSearchesEitherWay(kCases[2], 20261218u, true);
}

}  // namespace
}  // namespace orlo::engine
