// Inserts that keep their leaf for the next insert of rising keys, through local cursors
// on a disk table as the dataset layer drives them: a model test of several cursors on one
// table against std::map, with inserts at the end and between, deletes of the last keys
// (leaves merge) and of any key, FindKey, Next and Prior, commits and rollbacks; and the
// file the same script writes with the kept leaf (keys past its last one put at its end
// directly, integer keys compared with the last entry by their integers alone) and with
// each of these turned off: the kept leaf's search placing the keys, the general
// comparison, every insert descending from the root, the kept paths copied whole instead of
// their used levels and the leaf's level alone; byte for byte.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/index/btree_record_index.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine::testing {
namespace {

using Model = std::map<std::int64_t, std::string>;
constexpr std::int32_t kPageSize = 1024;

std::string TextOf(std::mt19937& rng) {
    std::string text(1 + rng() % 19, 'a');
    for (char& c : text) c = static_cast<char>('a' + rng() % 26);
    return text;
}

// The fixed script: 4000 steps over three cursors of one table, checked against the model
// as it goes.
void RunScript(const CursorDatabase& database, std::uint32_t seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    auto session = database.Connect();
    CursorDatabase::CreateTable(*session, "Kept", {}, true);
    std::vector<std::unique_ptr<KeyCursor>> cursors;
    for (int i = 0; i < 3; ++i) cursors.push_back(std::make_unique<KeyCursor>(*session, "Kept"));
    Model model;
    ModelTransactions transactions(*session, model);
    std::int64_t next = 1;
    auto any = [&](const Model& m) {
        auto it = m.begin();
        std::advance(it, static_cast<std::ptrdiff_t>(rng() % m.size()));
        return it->first;
    };
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE(::testing::Message() << "step " << step);
        KeyCursor& c = *cursors[rng() % cursors.size()];
        const unsigned op = rng() % 100;
        if (op < 55 || model.size() < 20) {
            // Mostly rising numbers; some fall between the numbers there are.
            std::int64_t number = next;
            if (rng() % 8 == 0 && next > 1) {
                number = 1 + static_cast<std::int64_t>(rng() % static_cast<unsigned>(next));
            }
            if (number == next) ++next;
            const std::string text = TextOf(rng);
            if (model.count(number) != 0) {
                ASSERT_NE(c.open.Insert(number, text), 0);  // the primary key refuses it
                continue;
            }
            ASSERT_EQ(c.open.Insert(number, text), 0);
            model[number] = text;
        } else if (op < 70) {
            // One of the last numbers, so that the rightmost leaves empty and merge.
            auto last = model.end();
            std::advance(last, -static_cast<std::ptrdiff_t>(1 + rng() % 3));
            const std::int64_t number = last->first;
            ASSERT_TRUE(c.Find(number));
            ASSERT_EQ(c.open.Delete(), 0);
            model.erase(number);
        } else if (op < 78) {
            const std::int64_t number = any(model);
            ASSERT_TRUE(c.Find(number));
            ASSERT_EQ(c.open.Delete(), 0);
            model.erase(number);
        } else if (op < 94) {
            // FindKey, then a few steps either way.
            const std::int64_t number =
                rng() % 4 == 0 ? static_cast<std::int64_t>(rng() % (next + 2)) : any(model);
            const auto it = model.find(number);
            ASSERT_EQ(c.Find(number), it != model.end()) << "number " << number;
            if (it == model.end()) continue;
            EXPECT_EQ(c.open.Text(), it->second);
            const bool forward = rng() % 2 == 0;
            auto at = it;
            for (int n = 0; n < 3; ++n) {
                const bool more = forward ? std::next(at) != model.end() : at != model.begin();
                ASSERT_EQ(forward ? c.open.Next() : c.open.Prior(), more);
                if (!more) break;
                at = forward ? std::next(at) : std::prev(at);
                ASSERT_EQ(c.open.Number(), at->first);
            }
        } else {
            transactions.StartOrEnd(op >= 97);
        }
        if (step % 250 != 0) continue;
        std::vector<std::pair<std::int64_t, std::string>> expected(model.begin(), model.end());
        ASSERT_EQ(cursors[step % cursors.size()]->open.Scan(), expected);
        OpenCursor byText(*session, "Kept");
        byText.cursor.SetIndexName("ByText");
        auto rows = byText.Scan();
        ASSERT_EQ(rows.size(), model.size());
        for (std::size_t i = 1; i < rows.size(); ++i) ASSERT_LE(rows[i - 1].second, rows[i].second);
    }
    transactions.CommitOpen();
    std::vector<std::pair<std::int64_t, std::string>> expected(model.begin(), model.end());
    EXPECT_EQ(cursors[0]->open.Scan(), expected);
    cursors.clear();
    session->SetConnected(false);
}

TEST(BTreeKeptLeaf, CursorsFollowAMapModelAndTheFileMatchesDescentsFromTheRoot) {
    GlobalDatabases globals;
    const std::uint32_t seed = 20261214;
    CursorDatabase kept;
    RecreateWithPageSize(kept, kPageSize);
    RunScript(kept, seed);
    const std::string keptBytes = test::DatabaseBytesWithoutWriteCounters(kept.file, kPageSize);
    struct Off {
        const char* name;
        bool& allowed;
    };
    const Off offs[] = {
        {"the kept leaf's search places the keys", TZEMBTreeRecordIndex::KeptLeafEndsAllowed},
        {"the general comparison with the last entry",
         TZEMBTreeRecordIndex::IntegerEntryComparesAllowed},
        {"every insert descends from the root", TZEMBTreeRecordIndex::KeepInsertLeaf},
        {"the kept paths copied whole", TZEMBTreeRecordIndex::KeptPathsInPlaceAllowed},
    };
    for (const Off& off : offs) {
        SCOPED_TRACE(off.name);
        CursorDatabase other;
        RecreateWithPageSize(other, kPageSize);
        {
            test::ScopedSwitch without(off.allowed, false);
            RunScript(other, seed);
        }
        EXPECT_TRUE(keptBytes == test::DatabaseBytesWithoutWriteCounters(other.file, kPageSize))
            << "the files differ";
    }
}

}  // namespace
}  // namespace orlo::engine::testing
