// The page cache's shortcuts against the paths they replace: its list without number order
// against the list in number order, the evicted page's object made the page read against a
// new object every read, the hash node of the last number let go of kept for the next
// against a new node, the places of its pages in an open-addressed table against the hash
// map, and that table asked alone against the recent finds tried first. A cache of the fewest
// pages, over a table many times its size, takes pages in and lets them go at almost every read
// while key searches, walks both ways, inserts, updates, deletes, commits and rollbacks run, alone
// and on a shared file whose other process writes between the steps (its changes make cached copies
// stale). Every read gives the same answer both ways, the rows are those of a std::map model, and
// the file's bytes are the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/file/page_manager.h"
#include "engine/storage/file/sorted_page_list.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/engine/storage/other_writer_script.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine::testing {
namespace {

using Model = std::map<std::int64_t, std::string>;
using Rows = std::vector<std::pair<std::int64_t, std::string>>;
constexpr std::int32_t kPageSize = 1024;
// The other process's numbers start here.
constexpr std::int64_t kOtherNumbers = 1000000;

std::unique_ptr<TZEMLocalSession> ConnectWithSmallestCache(const CursorDatabase& database,
                                                           bool shared, const char* name) {
    auto session = std::make_unique<TZEMLocalSession>();
    session->DatabaseName = "database";
    session->DatabaseFileName = database.file;
    session->MultiUser = shared;
    session->SessionName = name;
    session->PageCacheSize = TZEMPageManager::kMinCacheSize;
    session->SetConnected(true);
    return session;
}

std::string Text(std::int64_t number) {
    return "text " + std::to_string(number * 7919 % 1000);
}

// The other process's numbers and texts.
OtherNumbers OtherCachedNumbers() {
    return {kOtherNumbers, Text};
}

struct Outcome {
    std::vector<std::string> reads;
    Rows rows;
    std::string bytes;  // of the file, alone only
};

// The fixed script: 1500 records, then 2000 steps of key searches, walks and changes on
// one table, with the other process's changes between them when there is one (then
// without transactions, whose locks it would wait for).
Outcome RunScript(const CursorDatabase& database, std::uint32_t seed, test::ForkedChild* other) {
    std::mt19937 rng(seed);
    Outcome outcome;
    auto session = ConnectWithSmallestCache(database, other != nullptr, "reader");
    KeyCursor finder(*session, "Cached");
    OpenCursor byText(*session, "Cached");
    byText.cursor.SetIndexName("ByText");
    Model model;
    session->StartTransaction();
    for (std::int64_t number = 0; number < 1500; ++number) {
        EXPECT_EQ(finder.open.Insert(number * 2, Text(number)), 0);
        model[number * 2] = Text(number);
    }
    session->Commit(false);
    ModelTransactions transactions(*session, model);
    OtherChanges<Model> otherChanges(OtherCachedNumbers());
    auto anyOwn = [&]() -> std::optional<std::int64_t> {
        const auto end = model.lower_bound(kOtherNumbers);
        const auto count = std::distance(model.begin(), end);
        if (count == 0) return std::nullopt;
        return std::next(model.begin(), static_cast<std::ptrdiff_t>(rng() % count))->first;
    };
    for (int step = 0; step < 2000; ++step) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " step " << step);
        const unsigned op = rng() % 100;
        if (op < 40) {
            // Numbers there are and numbers between them.
            const auto number = static_cast<std::int64_t>(rng() % 3200);
            outcome.reads.push_back(finder.Find(number) ? ReadAnswer(finder.open, grmCurrent)
                                                        : "absent");
        } else if (op < 50) {
            const auto number = static_cast<std::int64_t>(1 + 2 * (rng() % 1600));
            if (model.count(number) != 0) continue;
            EXPECT_EQ(finder.open.Insert(number, Text(number)), 0);
            model[number] = Text(number);
        } else if (op < 58) {
            const auto number = anyOwn();
            if (!number) continue;
            EXPECT_TRUE(finder.Find(*number));
            EXPECT_EQ(finder.open.Update(*number, Text(*number + 1)), 0);
            model[*number] = Text(*number + 1);
        } else if (op < 64) {
            const auto number = anyOwn();
            if (!number) continue;
            EXPECT_TRUE(finder.Find(*number));
            EXPECT_EQ(finder.open.Delete(), 0);
            model.erase(*number);
        } else if (op < 86) {
            OpenCursor& walker = rng() % 2 == 0 ? finder.open : byText;
            const std::uint8_t mode = rng() % 3 == 0 ? grmPrior : grmNext;
            for (unsigned n = 1 + rng() % 60; n > 0; --n)
                outcome.reads.push_back(ReadAnswer(walker, mode));
        } else if (op < 90) {
            byText.cursor.First();
        } else if (other != nullptr) {
            otherChanges.MakeOne(*other, model, rng);
        } else {
            transactions.StartOrEnd(op >= 96);
        }
    }
    transactions.CommitOpen();
    outcome.rows = finder.open.Scan();
    EXPECT_EQ(outcome.rows, Rows(model.begin(), model.end()));
    return outcome;
}

// The script on a new file of small pages, with the other process when shared.
Outcome RunOnNewFile(std::uint32_t seed, bool shared) {
    CursorDatabase database;
    RecreateWithPageSize(database, kPageSize);
    {
        auto session = database.Connect(shared, "setup");
        CursorDatabase::CreateTable(*session, "Cached", {}, true);
    }
    Outcome outcome = RunAloneOrBesideOther<Outcome>(
        shared,
        [&](const test::ChildChannel& channel) {
            auto session = ConnectWithSmallestCache(database, true, "other");
            return WriteOtherNumbers(*session, "Cached", OtherCachedNumbers(), channel);
        },
        [&](test::ForkedChild* other) { return RunScript(database, seed, other); });
    if (!shared) outcome.bytes = test::DatabaseBytesWithoutWriteCounters(database.file, kPageSize);
    return outcome;
}

// A shortcut of the cache and the path it replaces.
struct SwitchedPath {
    const char* name;
    bool* allowed;
};

class CacheShortcuts : public ::testing::TestWithParam<SwitchedPath> {};

TEST_P(CacheShortcuts, ReadsAndFileBytesAsWithoutTheShortcut) {
    GlobalDatabases globals;
    for (const bool shared : {false, true}) {
        for (const std::uint32_t seed : {20261214u, 11u}) {
            SCOPED_TRACE(::testing::Message()
                         << "seed " << seed << (shared ? " shared with a writer" : " alone"));
            const Outcome on = RunOnNewFile(seed, shared);
            Outcome off;
            {
                const orlo::test::ScopedSwitch pathReplaced(*GetParam().allowed, false);
                off = RunOnNewFile(seed, shared);
            }
            ASSERT_EQ(on.reads.size(), off.reads.size());
            for (std::size_t i = 0; i < on.reads.size(); ++i) {
                ASSERT_EQ(on.reads[i], off.reads[i]) << "read " << i;
            }
            EXPECT_EQ(on.rows, off.rows);
            EXPECT_TRUE(on.bytes == off.bytes);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    UnorderedPageCache, CacheShortcuts,
    ::testing::Values(
        // The cache's list without number order, against the list in number order.
        SwitchedPath{"WithoutNumberOrder", &TZEMPageManager::UnorderedCacheAllowed},
        // The evicted page's object made the page read, against a new object every read.
        SwitchedPath{"RecycledPageObjects", &TZEMPageManager::RecycledPageObjectsAllowed},
        // The hash node of the number let go of last kept for the next, against a new node.
        SwitchedPath{"KeptHashNode", &TZEMSortedPageList::KeptHashNodeAllowed},
        // The places of the cache's pages in an open-addressed table, against the hash map.
        SwitchedPath{"OpenAddressedPlaces", &TZEMSortedPageList::OpenAddressedPlacesAllowed},
        // That table asked alone, against the recent finds tried first.
        SwitchedPath{"TableFindsAlone", &TZEMSortedPageList::TableFindsAloneAllowed}),
    [](const ::testing::TestParamInfo<SwitchedPath>& info) { return info.param.name; });

}  // namespace
}  // namespace orlo::engine::testing
