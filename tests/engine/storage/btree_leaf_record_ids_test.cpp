// Reads in index order that take a leaf's record ids from the cursor's copy of them against
// reads that open the leaf every time: cursors walking a unique number index and a text
// index of many equal keys, both ways, between inserts, updates that move entries, deletes,
// commits and rollbacks, in one process, and on a shared file with another process writing
// between the steps. Every read gives the same answer both ways, and a walk of each index
// gives the rows of a std::map model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/index/btree_record_index.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/engine/storage/other_writer_script.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine::testing {
namespace {

using Model = std::map<std::int64_t, std::string>;
using Rows = std::vector<std::pair<std::int64_t, std::string>>;
constexpr std::int32_t kPageSize = 1024;
// Few texts: long runs of equal keys in the text index, ordered by record id.
const char* const kTexts[] = {"ash", "birch", "cedar", "elm", "fir", "oak"};
// The other process's numbers start here.
constexpr std::int64_t kOtherNumbers = 1000000;

// Every row through the cursor's index from its first record.
Rows Walk(OpenCursor& open) {
    Rows rows;
    open.cursor.First();
    while (open.cursor.GetRecord(grmNext) == grOK) rows.emplace_back(open.Number(), open.Text());
    return rows;
}

// The rows of the model as the number index and the text index give them (equal texts in an
// order the model does not know: compared as sets within each run of one text).
void ExpectModelRows(OpenCursor& byNumber, OpenCursor& byText, const Model& model) {
    EXPECT_EQ(Walk(byNumber), Rows(model.begin(), model.end()));
    Rows rows = Walk(byText);
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(),
                               [](const auto& a, const auto& b) { return a.second < b.second; }));
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, Rows(model.begin(), model.end()));
}

// The other process's numbers and texts.
OtherNumbers OtherWalkNumbers() {
    return {kOtherNumbers, [](std::int64_t n) { return std::string(kTexts[n % 6]); }};
}

struct Outcome {
    std::vector<std::string> reads;
    Rows byText;
};

// The fixed script: 3000 steps of three walking cursors and an editor on one table, with
// the other process's changes between them when there is one (then without transactions,
// whose locks it would wait for).
Outcome RunScript(const CursorDatabase& database, std::uint32_t seed, test::ForkedChild* other) {
    std::mt19937 rng(seed);
    Outcome outcome;
    auto session = database.Connect(other != nullptr, "walker");
    KeyCursor editor(*session, "Walk");
    std::vector<std::unique_ptr<OpenCursor>> walkers;
    for (const char* index : {"PK", "ByText", "ByText"}) {
        walkers.push_back(std::make_unique<OpenCursor>(*session, "Walk"));
        walkers.back()->cursor.SetIndexName(index);
        walkers.back()->cursor.First();
    }
    Model model;
    ModelTransactions transactions(*session, model);
    OtherChanges<Model> otherChanges(OtherWalkNumbers());
    std::int64_t next = 1;
    auto text = [&] { return std::string(kTexts[rng() % 6]); };
    auto anyOwn = [&]() -> std::optional<std::int64_t> {
        const auto end = model.lower_bound(kOtherNumbers);
        const auto count = std::distance(model.begin(), end);
        if (count == 0) return std::nullopt;
        return std::next(model.begin(), static_cast<std::ptrdiff_t>(rng() % count))->first;
    };
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " step " << step);
        const unsigned op = rng() % 100;
        if (op < 30 || model.size() < 40) {
            // Mostly rising numbers; some fall between the numbers there are.
            std::int64_t number = next;
            if (rng() % 6 == 0) number = 1 + static_cast<std::int64_t>(rng() % next);
            if (number == next) ++next;
            if (model.count(number) != 0) continue;
            const std::string value = text();
            EXPECT_EQ(editor.open.Insert(number, value), 0);
            model[number] = value;
        } else if (op < 42) {
            const auto number = anyOwn();
            if (!number) continue;
            const std::string value = text();
            EXPECT_TRUE(editor.Find(*number));
            EXPECT_EQ(editor.open.Update(*number, value), 0);
            model[*number] = value;
        } else if (op < 50) {
            const auto number = anyOwn();
            if (!number) continue;
            EXPECT_TRUE(editor.Find(*number));
            EXPECT_EQ(editor.open.Delete(), 0);
            model.erase(*number);
        } else if (op < 86) {
            OpenCursor& walker = *walkers[rng() % walkers.size()];
            const std::uint8_t mode = rng() % 3 == 0 ? grmPrior : grmNext;
            for (unsigned n = 1 + rng() % 40; n > 0; --n)
                outcome.reads.push_back(ReadAnswer(walker, mode));
        } else if (op < 89) {
            OpenCursor& walker = *walkers[rng() % walkers.size()];
            if (rng() % 2 == 0) {
                walker.cursor.First();
            } else {
                walker.cursor.Last();
            }
        } else if (other != nullptr) {
            otherChanges.MakeOne(*other, model, rng);
        } else {
            transactions.StartOrEnd(op >= 95);
        }
        if (step % 500 == 499) {
            OpenCursor byText(*session, "Walk");
            byText.cursor.SetIndexName("ByText");
            ExpectModelRows(editor.open, byText, model);
        }
    }
    transactions.CommitOpen();
    OpenCursor byText(*session, "Walk");
    byText.cursor.SetIndexName("ByText");
    ExpectModelRows(editor.open, byText, model);
    outcome.byText = Walk(byText);
    return outcome;
}

// The script on a new file of small pages, with the other process when shared.
Outcome RunOnNewFile(std::uint32_t seed, bool shared) {
    CursorDatabase database;
    RecreateWithPageSize(database, kPageSize);
    {
        auto session = database.Connect(shared, "setup");
        CursorDatabase::CreateTable(*session, "Walk", {}, true);
    }
    return RunAloneOrBesideOther<Outcome>(
        shared,
        [&](const test::ChildChannel& channel) {
            auto session = database.Connect(true, "other");
            return WriteOtherNumbers(*session, "Walk", OtherWalkNumbers(), channel);
        },
        [&](test::ForkedChild* other) { return RunScript(database, seed, other); });
}

TEST(BTreeLeafRecordIDs, ReadsInIndexOrderAnswerAsReadsOfTheLeafPages) {
    GlobalDatabases globals;
    for (const bool shared : {false, true}) {
        for (const std::uint32_t seed : {20261214u, 7u}) {
            SCOPED_TRACE(::testing::Message()
                         << "seed " << seed << (shared ? " shared with a writer" : " alone"));
            const Outcome copied = RunOnNewFile(seed, shared);
            Outcome paged;
            {
                const orlo::test::ScopedSwitch off(TZEMBTreeRecordIndex::LeafRecordIDsAllowed,
                                                   false);
                paged = RunOnNewFile(seed, shared);
            }
            ASSERT_EQ(copied.reads.size(), paged.reads.size());
            for (std::size_t i = 0; i < copied.reads.size(); ++i) {
                ASSERT_EQ(copied.reads[i], paged.reads[i]) << "read " << i;
            }
            EXPECT_EQ(copied.byText, paged.byText);
        }
    }
}

}  // namespace
}  // namespace orlo::engine::testing
