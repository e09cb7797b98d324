/*
 * Runs a table's index manager on a real database file and compares its indexes with what the rows
 * say they should hold. Rows go in and out through a cursor, which keeps the indexes up to date on
 * the way, and a walk over an index gives the record ids in key order. Some tests go past the
 * cursor to the record store, to leave an index stale or a key orphaned on purpose. The last part
 * runs a seeded script with the remembered index allowed and not allowed, and compares the traces.
 * Session 0 does most of the work; session 1 plays the other user of the table.
 */
#include "engine/storage/index/index_manager.h"

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/foundation/values/data_types.h"
#include "engine/storage/index/index.h"
#include "tests/engine/storage/disk_test_table.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine::testing {
namespace {

struct Row {
    std::int32_t a;
    std::string b;
    std::int32_t c;
};

class IndexManagerTest : public DiskTableTest {
  protected:
    IndexManagerTest()
        : DiskTableTest({{"A", aftInteger}, {"B", aftString, 12}, {"C", aftInteger}}),
          other(1),
          otherCursor(*table, other) {}
    // Takes back what session 1 has left uncommitted before the base class tears its own parts
    // down.
    ~IndexManagerTest() override { pm->Rollback(1); }

    // Gives the id of the new record, which the cursor holds as its current one after the insert.
    TZEMRecordID Insert(const Row& row) {
        std::string a = std::to_string(row.a), c = std::to_string(row.c);
        EXPECT_TRUE(cursor.Insert({a.c_str(), row.b.c_str(), c.c_str()}));
        return cursor.CurrentRecordID;
    }
    std::vector<TZEMRecordID> Walk(std::int32_t indexId, TestCursor& by) {
        return WalkIndex(indexId, by);
    }

    // Declared before otherCursor, whose construction takes it: members are built in this order
    // and destroyed in the reverse.
    TestSession other;
    TestCursor otherCursor;
};

// After every random insert, update and delete each index holds exactly the table's rows
// in its key order: A ascending, and B descending then C ascending.
TEST_F(IndexManagerTest, IndexesEqualTheSortedProjectionAfterEveryChange) {
    const std::uint32_t seed = 424242;
    std::mt19937 rng(seed);
    std::int32_t byA = AddIndex("BY_A", {{"A", false}});
    std::int32_t byBC = AddIndex("BY_B_C", {{"B", true}, {"C", false}});
    std::map<TZEMRecordID, Row> model;
    // A lies from -20 to 19, B has one to three letters from a to d, and C lies from 0 to 4, so
    // equal keys are frequent over 600 steps. The cast comes before the subtraction because rng()
    // is unsigned: 5 - 20 would wrap instead of giving -15.
    auto randomRow = [&] {
        std::string b(1 + rng() % 3, 'a');
        for (char& ch : b) ch = static_cast<char>('a' + rng() % 4);
        return Row{static_cast<std::int32_t>(rng() % 40) - 20, b,
                   static_cast<std::int32_t>(rng() % 5)};
    };
    // Compares both indexes with the model, first for order and then for content. The keys are
    // taken from the model by record id, and model.at throws for an id the table no longer has, so
    // a key left behind by a delete cannot pass.
    auto check = [&](int step) {
        using KeyA = std::int32_t;
        using KeyBC = std::tuple<std::string, std::int32_t>;
        std::vector<std::pair<KeyA, TZEMRecordID>> seenA, wantA;
        std::vector<std::pair<KeyBC, TZEMRecordID>> seenBC, wantBC;
        for (const TZEMRecordID& id : Walk(byA, cursor)) seenA.push_back({model.at(id).a, id});
        for (const TZEMRecordID& id : Walk(byBC, cursor)) {
            seenBC.push_back({{model.at(id).b, model.at(id).c}, id});
        }
        for (const auto& [id, row] : model) {
            wantA.push_back({row.a, id});
            wantBC.push_back({{row.b, row.c}, id});
        }
        // Has to come before the sorts below, which destroy the order of the walk. A key that an
        // update failed to move shows here, since its record now carries the new value at the old
        // place. Records with equal keys may follow each other in any order.
        ASSERT_TRUE(std::is_sorted(seenA.begin(), seenA.end(),
                                   [](auto& x, auto& y) { return x.first < y.first; }))
            << "seed " << seed << " step " << step;
        ASSERT_TRUE(std::is_sorted(seenBC.begin(), seenBC.end(),
                                   [](auto& x, auto& y) {
                                       // B falls and C rises: ("b", 3) comes before ("a", 0), and
                                       // ("b", 1) before ("b", 3).
                                       auto& [bx, cx] = x.first;
                                       auto& [by, cy] = y.first;
                                       return bx != by ? bx > by : cx < cy;
                                   }))
            << "seed " << seed << " step " << step;
        // Sorted by key and then by record id on both sides, the lists are equal only if no record
        // is missing from an index or held twice.
        std::sort(seenA.begin(), seenA.end());
        std::sort(wantA.begin(), wantA.end());
        std::sort(seenBC.begin(), seenBC.end());
        std::sort(wantBC.begin(), wantBC.end());
        ASSERT_EQ(seenA, wantA) << "seed " << seed << " step " << step;
        ASSERT_EQ(seenBC, wantBC) << "seed " << seed << " step " << step;
    };
    for (int step = 0; step < 600; ++step) {
        // Draws 0 to 4 insert, 5 to 7 update, 8 and 9 delete, so the table tends to grow. An empty
        // model forces an insert, as there is no row to pick and the modulo below would divide by
        // zero.
        std::uint32_t what = rng() % 10;
        if (model.empty() || what < 5) {
            Row row = randomRow();
            model[Insert(row)] = row;
        } else {
            auto it = model.begin();
            std::advance(it, rng() % model.size());
            if (what < 8) {
                Row row = randomRow();
                std::string a = std::to_string(row.a), c = std::to_string(row.c);
                ASSERT_TRUE(cursor.Update(it->first, {a.c_str(), row.b.c_str(), c.c_str()}));
                it->second = row;
            } else {
                ASSERT_TRUE(cursor.Delete(it->first));
                model.erase(it);
            }
        }
        check(step);
        // A failed ASSERT in the lambda returns from the lambda alone, so the loop has to look for
        // the failure itself.
        if (::testing::Test::HasFatalFailure()) return;
        // Commits come at steps 0, 50 and so on up to 550; the checks between them read changes
        // that are still pending.
        if (step % 50 == 0) pm->Commit(0);
    }
    // The definitions follow the trees' roots: indexes opened afresh read the same.
    std::vector<TZEMRecordID> before = Walk(byA, cursor);
    table->IndexManager->CloseIndex(byA);
    EXPECT_EQ(Walk(byA, cursor), before);
}

TEST_F(IndexManagerTest, TemporaryIndexesBelongToTheirSessionAndFollowTheTable) {
    // A runs from 5 down to 1, so the key order is the reverse of the order of insertion.
    for (int i = 0; i < 5; ++i) Insert({5 - i, "x", i});
    pm->Commit(0);
    // As the table operations do, each new index is committed at once.
    bool created = false;
    std::int32_t mine =
        table->IndexManager->FindOrCreateIndexForCursor(&cursor, {"A"}, {""}, {""}, created);
    EXPECT_TRUE(created);
    pm->Commit(0);
    EXPECT_TRUE(
        static_cast<TZEMIndexDef*>(table->IndexManager->IndexDefs.FindByObjectID(mine))->Temporary);
    std::int32_t theirs =
        table->IndexManager->FindOrCreateIndexForCursor(&otherCursor, {"A"}, {""}, {""}, created);
    EXPECT_TRUE(created) << "another session's temporary index is not shared";
    pm->Commit(1);
    EXPECT_NE(mine, theirs);
    // The same session asking with the same lists gets its index back. The variable still holds
    // true from the call before, so the false expected below must be set by this call.
    EXPECT_EQ(table->IndexManager->FindOrCreateIndexForCursor(&cursor, {"A"}, {""}, {""}, created),
              mine);
    EXPECT_FALSE(created);
    EXPECT_EQ(Walk(mine, cursor).size(), 5u);

    // A record stored past the index manager leaves the temporary indexes stale.
    cursor.Fill({"0", "y", "9"});
    TZEMRecordID added{};
    ASSERT_TRUE(table->Records->InsertRecord(0, cursor.Buffer().data(), added));
    bool rebuilt = false;
    table->IndexManager->RefreshTemporaryIndexes(&cursor, rebuilt);
    EXPECT_TRUE(rebuilt);
    std::vector<TZEMRecordID> ordered = Walk(mine, cursor);
    ASSERT_EQ(ordered.size(), 6u);
    EXPECT_EQ(ordered.front(), added) << "A = 0 comes first";
    // The flag is still true from the first refresh, so this call has to clear it as well as leave
    // the indexes alone.
    table->IndexManager->RefreshTemporaryIndexes(&cursor, rebuilt);
    EXPECT_FALSE(rebuilt) << "fresh indexes are left alone";
}

TEST_F(IndexManagerTest, KeysOfARecordAlreadyGoneAreLeftAlone) {
    std::int32_t byA = AddIndex("BY_A", {{"A", false}});
    TZEMRecordID kept = Insert({1, "a", 1});
    TZEMRecordID gone = Insert({2, "b", 2});
    ASSERT_TRUE(table->Records->DeleteRecord(0, gone));  // removed by "another path"
    cursor.Fill({"1", "a", "1"});                        // a buffer that matches `kept`'s key
    cursor.CurrentRecordID = gone;
    // The buffer holds the key of one record while the current id is that of the other. A deletion
    // that went by the key value alone would take the key of the record still there, so the record
    // id has to match too.
    table->IndexManager->DeleteRecordKeys(&cursor);
    std::vector<TZEMRecordID> ids = Walk(byA, cursor);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), kept), 1);
}

TEST_F(IndexManagerTest, DropEmptyRenameAndFailedBuilds) {
    std::int32_t byA = AddIndex("BY_A", {{"A", false}});
    Insert({1, "a", 1});
    // Both rows carry A = 1, which the plain index accepts and the unique one further down must
    // refuse.
    Insert({1, "b", 2});
    pm->Commit(0);
    table->IndexManager->CloseIndex(byA);
    // Dropping an index never opened opens it once, frees its pages, forgets it.
    table->IndexManager->DropIndex(0, byA);
    EXPECT_EQ(table->IndexManager->IndexDefs.GetCount(), 0);
    EXPECT_TRUE(table->IndexManager->OpenIndexes.empty());
    // An id whose definition is gone raises 20018 instead of giving a null index.
    EXPECT_ENGINE_ERROR(20018, table->IndexManager->GetIndex(byA));

    // A unique index over duplicate keys fails to build and leaves no definition.
    EXPECT_THROW(AddIndex("UNIQUE_A", {{"A", false}}, true), EZEMException);
    EXPECT_EQ(table->IndexManager->IndexDefs.GetCount(), 0);

    std::int32_t byB = AddIndex("BY_B", {{"B", false}});
    // The table has two records at this point, so an empty walk shows that the keys were removed.
    table->IndexManager->EmptyIndex(0, byB);
    EXPECT_TRUE(Walk(byB, cursor).empty());

    // Defined with a small "a" and renamed through a capital "A", so field names must match
    // without regard to case. C shows that the other columns of the index keep their names.
    AddIndex("BY_A_AGAIN", {{"a", false}, {"C", false}});
    table->IndexManager->RenameFieldInIndexes("A", "TOTAL");
    const TZEMIndexDef* renamed = table->IndexManager->IndexDefs.FindIndexDef("BY_A_AGAIN");
    EXPECT_EQ(renamed->Columns[0].FieldName, "TOTAL");
    EXPECT_EQ(renamed->Columns[1].FieldName, "C");
}

// Temporary indexes keep their pages in the store given for them, defined ones in the
// table's own.
TEST_F(IndexManagerTest, TemporaryIndexPagesGoToTheirOwnStore) {
    TestDatabase scratch;
    std::unique_ptr<TZEMDiskPageManager> temporary = scratch.Open();
    // Put in place before the test makes any index, so that each one is created by a manager that
    // knows the second store.
    table->IndexManager = std::make_unique<TZEMBaseIndexManager>(table, temporary.get());
    for (int i = 0; i < 3; ++i) Insert({i, "x", i});
    // Leaves session 0 without pending changes in the table's store, so that the change flags
    // checked below tell which store the index build wrote to.
    pm->Commit(0);
    bool created = false;
    std::int32_t id =
        table->IndexManager->FindOrCreateIndexForCursor(&cursor, {"A"}, {""}, {""}, created);
    ASSERT_TRUE(created);
    EXPECT_FALSE(pm->SessionHasChanges(0));
    EXPECT_TRUE(temporary->SessionHasChanges(0));
    const auto* def = static_cast<TZEMIndexDef*>(table->IndexManager->IndexDefs.FindByObjectID(id));
    EXPECT_EQ(table->IndexManager->GetIndexPageManager(*def), temporary.get());
    EXPECT_EQ(Walk(id, cursor).size(), 3u);
    AddIndex("BY_C", {{"C", false}});
    EXPECT_TRUE(pm->SessionHasChanges(0));
    // The pending pages and then the manager go while the second store still exists. The manager
    // was given a plain pointer to it, and the table belongs to the fixture, which outlives the
    // locals of this test.
    temporary->Rollback(0);
    table->IndexManager.reset();
}

// Random changes and walks over two indexes and a temporary one, with indexes closed one
// at a time and all at once, emptied and dropped between them, so that the index a look-up
// found last is often closed or dropped before the next look-up of its id.
class LookupScript : public IndexManagerTest {
  public:
    // The script is started through Run and not as a test of its own. The empty body is there
    // because the framework's base class leaves it pure virtual, and the class could not be
    // constructed without it.
    void TestBody() override {}

    // Each walk's record ids and each raised code, then the file's bytes committed.
    std::vector<std::string> Run(std::uint32_t seed) {
        std::mt19937 rng(seed);
        std::vector<std::string> trace;
        TZEMBaseIndexManager& manager = *table->IndexManager;
        std::vector<std::int32_t> ids = {AddIndex("BY_A", {{"A", false}}),
                                         AddIndex("BY_B_C", {{"B", true}, {"C", false}})};
        bool created = false;
        ids.push_back(manager.FindOrCreateIndexForCursor(&cursor, {"C"}, {""}, {""}, created));
        std::vector<TZEMRecordID> records;
        // Draws from a list that is never shortened, so closed and dropped indexes are asked for
        // as readily as open ones.
        auto anyIndex = [&] { return ids[rng() % ids.size()]; };
        for (int step = 0; step < 300; ++step) {
            const std::uint32_t what = rng() % 20;
            std::string line = std::to_string(step) + ":";
            try {
                // Steps 99, 199 and 299 drop an index whatever was drawn; the same id may come up
                // more than once.
                if (step % 100 == 99) {
                    // The dropped id stays asked for: its look-ups raise from now on.
                    manager.DropIndex(0, anyIndex());
                } else if (records.empty() || what < 8) {
                    const std::string b(1 + rng() % 3, static_cast<char>('a' + rng() % 4));
                    records.push_back(Insert({static_cast<std::int32_t>(rng() % 30), b,
                                              static_cast<std::int32_t>(rng() % 5)}));
                } else if (what < 11) {
                    const std::string a = std::to_string(rng() % 30);
                    cursor.Update(records[rng() % records.size()], {a.c_str(), "upd", "1"});
                } else if (what < 13) {
                    const std::size_t at = rng() % records.size();
                    cursor.Delete(records[at]);
                    records.erase(records.begin() + static_cast<std::ptrdiff_t>(at));
                } else if (what < 17) {
                    for (const TZEMRecordID& id : Walk(anyIndex(), cursor)) {
                        line += " ";
                        // Writes a record id byte by byte, each followed by a dot, so that walks
                        // can be compared as text.
                        for (const std::uint8_t byte : id) line += std::to_string(byte) + ".";
                    }
                } else if (what < 18) {
                    manager.CloseIndex(anyIndex());
                } else if (what < 19) {
                    // The manager gets a separate copy, so the list it takes in is not the one it
                    // is replacing.
                    TZEMIndexDefs same;
                    same.Assign(manager.IndexDefs);
                    manager.SetIndexDefs(same);
                } else {
                    // The rows go first, so that the table and the emptied index agree when the
                    // next inserts come.
                    for (const TZEMRecordID& id : records) cursor.Delete(id);
                    records.clear();
                    manager.EmptyIndex(0, anyIndex());
                }
            } catch (const EZEMException& e) {
                // The code becomes part of the step's line and the script goes on, so both runs
                // must fail at the same steps and with the same codes.
                line += " error " + std::to_string(e.NativeError());
            }
            trace.push_back(std::move(line));
        }
        pm->Commit(0, true);
        trace.push_back(test::DatabaseBytesWithoutWriteCounters(db.name));
        return trace;
    }
};

// Indexes looked up through the last one found answer, raise and store as when each
// look-up searches the open indexes.
TEST(IndexLookup, TheLastIndexFoundAnswersAsASearchDoes) {
    for (const std::uint32_t seed : {20261216u, 5u, 777u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        const auto [kept, searched] =
            test::RunOnAndOff<LookupScript>(TZEMBaseIndexManager::LastFoundIndexAllowed, seed);
        // Each trace has 301 entries: one for each of the 300 steps and the bytes of the file at
        // the end.
        ASSERT_EQ(kept.size(), searched.size());
        // Stops short of the last entry, the file's bytes. Those are compared inside EXPECT_TRUE
        // below, so that a difference does not print two whole files.
        for (std::size_t i = 0; i + 1 < kept.size(); ++i) ASSERT_EQ(kept[i], searched[i]);
        EXPECT_TRUE(kept.back() == searched.back()) << "the files differ";
    }
}

}  // namespace
}  // namespace orlo::engine::testing
