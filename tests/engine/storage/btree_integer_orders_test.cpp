// Binary searches of B-tree pages that read the entries' integers in place, in a loop made
// for the integer's width and before the general search's set-up and frame, against the same
// searches inside that frame, after that set-up, looking the width up at every entry and
// comparing every entry through CompareEntryKey: keys on one SMALLINT,
// INTEGER, LARGEINT or DATE column, either direction, values near both ends of each type,
// runs of equal values and nulls, in trees of several levels; and a key of two integer
// columns, compared on both (the general path) and on the first only. Every page is searched
// for the keys of records that are there and of others, null ones among them, in every
// mode (any entry also from a hint and without one), from both low bounds, whole and prefix
// comparisons: each search gives the same position and outcome every way. Seed printed on failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/foundation/memory/bits_array.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/values/data_types.h"
#include "engine/storage/index/btree_page.h"
#include "engine/storage/index/btree_page_controller.h"
#include "engine/storage/index/btree_record_index.h"
#include "tests/engine/storage/record_store_util.h"
#include "tests/support/memory_page_store.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

constexpr std::int32_t kSession = 0;
const std::vector<testing::Column> kColumns = {
    {"S", aftSmallInt, 0}, {"I", aftInteger, 0}, {"L", aftLargeInt, 0}, {"D", aftDate, 0}};
constexpr std::int32_t kWidths[] = {2, 4, 8, 4};
// Each turned off alone gives a slower path to compare with.
const struct {
    const char* name;
    bool* allowed;
} kSlowerPaths[] = {
    {"width looked up at every entry", &TZEMBTreePageController::TypedIntegerSearchesAllowed},
    {"every entry through CompareEntryKey", &TZEMBTreePageController::InPlaceIntegerOrdersAllowed},
    {"the general search's set-up first", &TZEMBTreePageController::DirectIntegerSearchesAllowed},
    {"inside the general search's frame",
     &TZEMBTreePageController::IntegerSearchesOutOfLineAllowed},
};

// A record of random values, one in eight null: small ones (often equal) and ones near
// the ends of each column's type.
std::vector<std::uint8_t> RandomRecord(const TZEMFieldDefs& fields, std::mt19937_64& random) {
    auto record = testing::NullRecord(fields);
    for (std::int32_t f = 0; f < 4; ++f) {
        if (random() % 8 == 0) continue;
        const std::int32_t width = kWidths[f];
        const std::int64_t edge = width == 2 ? INT16_MAX : width == 4 ? INT32_MAX : INT64_MAX;
        std::int64_t value = static_cast<std::int64_t>(random() % 41) - 20;
        if (random() % 6 == 0) value = -edge - 1 + static_cast<std::int64_t>(random() % 3);
        if (random() % 6 == 0) value = edge - static_cast<std::int64_t>(random() % 3);
        std::uint8_t* at = record.data() + fields.GetFieldDef(f)->MemoryOffset;
        if (width == 2) StoreLE<std::int16_t>(at, static_cast<std::int16_t>(value));
        if (width == 4) StoreLE<std::int32_t>(at, static_cast<std::int32_t>(value));
        if (width == 8) StoreLE<std::int64_t>(at, value);
        SetBufferBit(false, f, record.data());
    }
    return record;
}

void CollectPages(TZEMPageManager* pages, TZEMBTreeKeyRef* keyRef, std::int32_t pageNo,
                  std::vector<std::int32_t>& found) {
    found.push_back(pageNo);
    const auto page = TZEMBTreePage::OpenPage(pages, keyRef, kSession, pageNo);
    if (page->IsLeaf()) return;
    for (std::int32_t i = 0; i < page->EntryCount(); ++i) {
        CollectPages(pages, keyRef, page->ChildAt(i), found);
    }
}

TEST(BTreeIntegerOrders, SearchesReadingIntegersInPlaceFindWhatEntryComparisonsFind) {
    const std::uint32_t seed = 20261215;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937_64 random(seed);
    const struct {
        const char* shows;
        std::vector<TZEMIndexColumn> columns;
    } cases[] = {
        {"SMALLINT", {{"S", false, false, 20}}},
        {"INTEGER descending", {{"I", true, false, 20}}},
        {"LARGEINT", {{"L", false, false, 20}}},
        {"DATE descending", {{"D", true, false, 20}}},
        {"two columns", {{"S", false, false, 20}, {"I", true, false, 20}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        test::MemoryPageStore store(512);
        testing::CreatedIndex created(&store, kColumns, c.columns);
        testing::IndexedTable& table = created.table;
        TZEMBTreeRecordIndex& index = created.index;
        std::vector<std::vector<std::uint8_t>> records;
        for (std::int32_t i = 0; i < 1500; ++i) {
            records.push_back(RandomRecord(table.Fields(), random));
            const TZEMRecordID id =
                testing::MakeRecordID(i / 8 + 1, static_cast<std::uint16_t>(i % 8));
            table.Records->records[id] = records.back();
            index.InsertKey(kSession, records.back().data(), id);
        }
        TZEMRecordKeyRef& keyRef = *index.KeyRef;
        std::vector<std::int32_t> pageNos;
        CollectPages(&store, &keyRef, index.IndexDef->RootPageNo, pageNos);
        ASSERT_GT(pageNos.size(), 10u);
        std::vector<std::uint8_t> key(static_cast<std::size_t>(keyRef.KeySize));
        std::int32_t searches = 0;
        for (const std::int32_t pageNo : pageNos) {
            const auto page = TZEMBTreePage::OpenPage(&store, &keyRef, kSession, pageNo);
            TZEMBTreePageController& controller = page->Controller();
            for (int probe = 0; probe < 30; ++probe) {
                const auto record = probe % 2 == 0 ? records[random() % records.size()]
                                                   : RandomRecord(table.Fields(), random);
                keyRef.BuildKey(record.data(), key.data());
                for (std::int32_t compared = 1;
                     compared <= static_cast<std::int32_t>(c.columns.size()); ++compared) {
                    keyRef.CompareColumnCount = compared;
                    for (const std::int32_t mode : {fpmFirst, fpmLast, fpmAny}) {
                        for (const std::int32_t lowBound : {0, 1}) {
                            for (const bool full : {true, false}) {
                                // Any entry's search tries an insertion position first,
                                // or none (-1).
                                const std::int32_t hint =
                                    mode == fpmAny ? static_cast<std::int32_t>(
                                                         random() % (page->EntryCount() + 2)) -
                                                         1
                                                   : -1;
                                std::int32_t typed = 0;
                                const std::int32_t at =
                                    controller.FindPosition(full, kSession, key.data(), nullptr,
                                                            lowBound, typed, mode, hint);
                                for (const auto& path : kSlowerPaths) {
                                    std::int32_t slower = 0;
                                    const test::ScopedSwitch off(*path.allowed, false);
                                    ASSERT_EQ(at, controller.FindPosition(
                                                      full, kSession, key.data(), nullptr, lowBound,
                                                      slower, mode, hint))
                                        << "page " << pageNo << " probe " << probe << " mode "
                                        << mode << " low bound " << lowBound << " hint " << hint
                                        << ", " << path.name;
                                    ASSERT_EQ(typed, slower);
                                }
                                ++searches;
                            }
                        }
                    }
                }
            }
        }
        EXPECT_GT(searches, 10000);
    }
}

}  // namespace
}  // namespace orlo::engine
