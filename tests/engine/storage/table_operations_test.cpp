// Index-driven searches, counts and record numbers of restricted and plain cursors,
// checked against a full walk of the table.
#include <algorithm>
#include <map>
#include <random>

#include "engine/foundation/search/key_path.h"
#include "engine/foundation/search/scan_search_condition.h"
#include "engine/foundation/values/data_types.h"
#include "engine/storage/index/index.h"
#include "engine/storage/records/record_bitmap.h"
#include "tests/engine/storage/disk_test_table.h"
#include "tests/engine/storage/storage_test_util.h"

namespace orlo::engine::testing {
namespace {

struct Row {
    std::int32_t a, b;
};

// 400 records over A in 0..19 and B in 0..9, an ascending index on A, a descending one on
// A and an index on (A, B).
class TableOperationsTest : public DiskTableTest {
  protected:
    TableOperationsTest()
        : DiskTableTest({{"A", aftInteger}, {"B", aftInteger}}), bitmap(table), key(cursor) {
        byA = AddIndex("BY_A", {{"A", false}});
        byADesc = AddIndex("BY_A_DESC", {{"A", true}});
        byAB = AddIndex("BY_A_B", {{"A", false}, {"B", false}});
        std::mt19937 rng(31337);
        for (int i = 0; i < 400; ++i) {
            Row row{static_cast<std::int32_t>(rng() % 20), static_cast<std::int32_t>(rng() % 10)};
            std::string a = std::to_string(row.a), b = std::to_string(row.b);
            EXPECT_TRUE(cursor.Insert({a.c_str(), b.c_str()}));
            rows[cursor.CurrentRecordID] = row;
        }
        pm->Commit(0);
        cursor.RecordBitmap = &bitmap;
    }

    // A key buffer holding a and b.
    struct Key {
        explicit Key(TestCursor& c) : cursor(c) {}
        std::vector<std::uint8_t> Make(std::int32_t a, std::int32_t b) {
            std::string ta = std::to_string(a), tb = std::to_string(b);
            cursor.Fill({ta.c_str(), tb.c_str()});
            return cursor.Buffer();
        }
        TestCursor& cursor;
    };

    // Every visible record of the cursor, walked forward with GetRecord.
    std::vector<TZEMRecordID> Visible() {
        std::vector<TZEMRecordID> ids;
        cursor.Bof = true;
        cursor.Eof = false;
        while (table->GetRecord(&cursor, grmNext) == grOK) ids.push_back(cursor.CurrentRecordID);
        return ids;
    }
    // Every record id in physical order.
    std::vector<TZEMRecordID> PhysicalOrder() {
        std::vector<TZEMRecordID> ids;
        TZEMNavigationInfo request;
        request.GetMode = grmNext;
        request.BeforeFirst = true;
        request.RecordBuffer = cursor.Buffer().data();
        for (table->Records->GetRecord(0, request); request.Result == grOK;
             table->Records->GetRecord(0, request)) {
            ids.push_back(request.RecordID);
        }
        return ids;
    }
    // The records of the index's order that satisfy keep.
    template <typename Keep>
    std::vector<TZEMRecordID> Expected(std::int32_t indexId, Keep keep) {
        std::vector<TZEMRecordID> ids;
        for (const TZEMRecordID& id : WalkIndex(indexId, cursor)) {
            if (keep(rows.at(id))) ids.push_back(id);
        }
        return ids;
    }
    void ClearRange() {
        cursor.RangeStartKey = cursor.RangeEndKey = nullptr;
        bitmap.Reset();
    }

    TZEMRecordBitmap bitmap;
    Key key;
    std::map<TZEMRecordID, Row> rows;
    std::int32_t byA = 0, byADesc = 0, byAB = 0;
};

// Ranges on the cursor's index for every bound operator, on an ascending and a descending
// first column: the visible records, their count and their record numbers equal those of
// a full walk of the index.
TEST_F(TableOperationsTest, RangesReturnExactlyTheRowsOfAFullScan) {
    struct Bound {
        bool start, exclusive;
        const char* name;
    };
    const Bound bounds[] = {
        {true, false, ">="}, {true, true, ">"}, {false, false, "<="}, {false, true, "<"}};
    for (bool desc : {false, true}) {
        cursor.IndexID = desc ? byADesc : byA;
        for (const Bound& bound : bounds) {
            for (std::int32_t v : {-1, 0, 7, 19, 20}) {
                SCOPED_TRACE(::testing::Message() << (desc ? "desc " : "asc ") << bound.name << v);
                std::vector<std::uint8_t> k = key.Make(v, 0);
                ClearRange();
                (bound.start ? cursor.RangeStartKey : cursor.RangeEndKey) = k.data();
                (bound.start ? cursor.RangeStartKeyFieldCount : cursor.RangeEndKeyFieldCount) = 1;
                (bound.start ? cursor.RangeStartExclusive : cursor.RangeEndExclusive) =
                    bound.exclusive;
                // Key order: a descending column counts larger values as lower keys.
                auto keep = [&](const Row& r) {
                    int rc = desc ? (r.a > v) - (r.a < v) : (r.a < v) - (r.a > v);
                    rc = -rc;  // record key against the bound: < 0 when the record is lower
                    if (bound.start) return bound.exclusive ? rc > 0 : rc >= 0;
                    return bound.exclusive ? rc < 0 : rc <= 0;
                };
                std::vector<TZEMRecordID> expected = Expected(cursor.IndexID, keep);
                EXPECT_EQ(table->GetRecordCount(&cursor),
                          static_cast<std::int64_t>(expected.size()));
                EXPECT_EQ(Visible(), expected);
                if (expected.empty()) continue;
                for (std::int64_t n :
                     {std::int64_t{1}, static_cast<std::int64_t>(expected.size())}) {
                    table->SetRecNo(&cursor, n);
                    EXPECT_EQ(cursor.CurrentRecordID, expected[static_cast<std::size_t>(n - 1)]);
                    EXPECT_EQ(table->GetRecNo(&cursor), n);
                }
            }
        }
    }
}

// FindKey for every operator: the first record of the index order that satisfies it, on an
// ascending and a descending index and on the two-column index by one and by two columns.
TEST_F(TableOperationsTest, FindKeyForEveryOperator) {
    const char* names[] = {"", "=", "<", ">", "<=", ">="};
    const struct {
        std::int32_t id;
        bool desc;
        std::int32_t columns;
    } indexes[] = {{byA, false, 1}, {byADesc, true, 1}, {byAB, false, 1}, {byAB, false, 2}};
    for (const auto& index : indexes) {
        cursor.IndexID = index.id;
        for (std::uint8_t op = scoEqual; op <= scoGreaterOrEqual; ++op) {
            for (const auto& [v, w] : {std::pair{-1, 0}, {0, 0}, {5, 4}, {19, 9}, {25, 0}}) {
                SCOPED_TRACE(::testing::Message()
                             << "index " << cursor.IndexID << ", " << index.columns
                             << " columns: " << names[op] << v << "," << w);
                std::vector<std::uint8_t> k = key.Make(v, w);
                cursor.SearchKey = k.data();
                cursor.SearchKeySize = static_cast<std::int32_t>(k.size());
                cursor.SearchKeyFieldCount = index.columns;
                auto keep = [&](const Row& r) {
                    int rc = (r.a > v) - (r.a < v);
                    if (rc == 0 && index.columns == 2) rc = (r.b > w) - (r.b < w);
                    if (index.desc) rc = -rc;
                    // Key orders (record against key: <, =, >) each operator admits.
                    constexpr bool kAdmits[6][3] = {{},
                                                    {false, true, false},
                                                    {true, false, false},
                                                    {false, false, true},
                                                    {true, true, false},
                                                    {false, true, true}};
                    return kAdmits[op][rc + 1];
                };
                std::vector<TZEMRecordID> expected = Expected(cursor.IndexID, keep);
                cursor.Bof = true;
                TZEMRecordID before = cursor.CurrentRecordID;
                bool found = table->FindKey(&cursor, op);
                ASSERT_EQ(found, !expected.empty());
                EXPECT_EQ(cursor.CurrentRecordID, found ? expected.front() : before);
                EXPECT_EQ(cursor.Bof, !found) << "the position is kept when nothing is found";
            }
        }
    }
    cursor.IndexID = -1;
    EXPECT_ENGINE_ERROR(20258, table->FindKey(&cursor, scoEqual));
}

// An equality on the first column and an upper bound over two columns are not a range:
// rows equal to the key but past the bound stay out.
TEST_F(TableOperationsTest, AnEqualityAndASameSideBoundAreNotRunAsARange) {
    cursor.IndexID = byAB;
    std::vector<std::uint8_t> search = key.Make(5, 0), end = key.Make(5, 3);
    cursor.SearchKey = search.data();
    cursor.SearchKeySize = static_cast<std::int32_t>(search.size());
    cursor.SearchKeyFieldCount = 1;
    cursor.RangeEndKey = end.data();
    cursor.RangeEndKeyFieldCount = 2;
    std::vector<TZEMRecordID> inRange =
        Expected(byAB, [](const Row& r) { return r.a < 5 || (r.a == 5 && r.b <= 3); });
    EXPECT_EQ(Visible(), inRange);
    std::vector<TZEMRecordID> expected =
        Expected(byAB, [](const Row& r) { return r.a == 5 && r.b <= 3; });
    ASSERT_FALSE(expected.empty());
    cursor.Bof = true;
    ASSERT_TRUE(table->FindKey(&cursor, scoEqual));
    EXPECT_EQ(cursor.CurrentRecordID, expected.front());
    // Past the bound on the second column nothing equal to the key is found.
    std::vector<std::uint8_t> tight = key.Make(5, -1);
    cursor.RangeEndKey = tight.data();
    cursor.Bof = true;
    EXPECT_FALSE(table->FindKey(&cursor, scoEqual));
}

TEST_F(TableOperationsTest, EmptyRestrictionsAndCountsThatFollowTheTable) {
    cursor.IndexID = byA;
    std::vector<std::uint8_t> start = key.Make(30, 0);
    cursor.RangeStartKey = start.data();
    cursor.RangeStartKeyFieldCount = 1;
    cursor.Bof = true;
    EXPECT_EQ(table->GetRecord(&cursor, grmNext), grEOF);
    cursor.Bof = false;
    cursor.Eof = true;
    EXPECT_EQ(table->GetRecord(&cursor, grmPrior), grBOF);
    EXPECT_EQ(table->GetRecordCount(&cursor), 0);
    EXPECT_EQ(table->GetRecNo(&cursor), -1);
    table->SetRecNo(&cursor, 3);  // nothing to move to

    // Another cursor's insert moves the change counter; the count is recomputed.
    // A new restriction starts with a new bitmap, as the cursor gives it.
    std::vector<std::uint8_t> low = key.Make(18, 0);
    cursor.RangeStartKey = low.data();
    bitmap.Reset();
    std::int64_t before = table->GetRecordCount(&cursor);
    TestCursor writer(*table, session);
    ASSERT_TRUE(writer.Insert({"19", "1"}));
    EXPECT_EQ(table->GetRecordCount(&cursor), before + 1);

    // Record numbers are clamped to the visible records.
    table->SetRecNo(&cursor, 0);
    EXPECT_EQ(table->GetRecNo(&cursor), 1);
    table->SetRecNo(&cursor, before + 50);
    EXPECT_EQ(table->GetRecNo(&cursor), before + 1);
}

TEST_F(TableOperationsTest, RecordNumbersOfAPlainIndexedCursor) {
    cursor.IndexID = byADesc;
    std::vector<TZEMRecordID> order = WalkIndex(byADesc, cursor);
    EXPECT_EQ(table->GetRecordCount(&cursor), static_cast<std::int64_t>(order.size()));
    for (std::size_t n : {std::size_t{1}, std::size_t{57}, order.size()}) {
        table->SetRecNo(&cursor, static_cast<std::int64_t>(n));
        EXPECT_EQ(cursor.CurrentRecordID, order[n - 1]);
        EXPECT_EQ(table->GetRecNo(&cursor), static_cast<std::int64_t>(n));
    }
    table->SetRecNo(&cursor, -4);
    EXPECT_EQ(cursor.CurrentRecordID, order.front());
}

TEST_F(TableOperationsTest, AFailedUniqueBuildLeavesNothingAndDeleteAllIndexesDropsEveryIndex) {
    TZEMIndexDef def;
    def.Name = "PK";
    def.Primary = def.Unique = true;
    def.Columns.push_back({"B", false, false, 20});
    EXPECT_THROW(table->AddIndex(def, &cursor), EZEMException) << "B repeats";
    EXPECT_EQ(table->IndexManager->IndexDefs.GetCount(), 3);
    EXPECT_EQ(table->ConstraintManager->ConstraintDefs().GetCount(), 0);
    def.Columns[0].FieldName = "A";
    def.Columns.push_back({"B", false, false, 20});
    def.Unique = def.Primary = false;
    table->AddIndex(def, &cursor);
    ASSERT_EQ(table->IndexManager->IndexDefs.GetCount(), 4);
    table->DeleteAllIndexes(&cursor);
    EXPECT_EQ(table->IndexManager->IndexDefs.GetCount(), 0);
    EXPECT_TRUE(table->IndexManager->OpenIndexes.empty());
    EXPECT_EQ(table->ConstraintManager->ConstraintDefs().GetCount(), 0);
}

// A search over a range of one index for a cursor ordered by another: the records it marks
// in the bitmap (by their places in the cursor's index) and the nearest one it answers are
// those of a walk of the cursor's index, whether the range holds a few records (a descent
// each) or most of the table (one walk of the cursor's index).
TEST_F(TableOperationsTest, ARangeOnAnotherIndexMarksTheRecordsInTheCursorsOrder) {
    cursor.IndexID = byADesc;
    for (const std::int32_t low : {19, 17, 5, 0, 25}) {
        for (const bool fill : {true, false}) {
            for (const bool forward : {true, false}) {
                SCOPED_TRACE(::testing::Message() << "A >= " << low << (fill ? " fill" : "")
                                                  << (forward ? " forward" : " backward"));
                std::vector<std::uint8_t> k = key.Make(low, 0);
                TZEMScanSearchCondition condition(true);
                condition.Operator = scoGreaterOrEqual;
                condition.KeyBuffer = k.data();
                condition.KeyBufferSize = static_cast<std::int32_t>(k.size());
                condition.ColumnCount = 1;
                condition.IndexID = byA;
                const std::vector<TZEMRecordID> expected =
                    Expected(byADesc, [&](const Row& r) { return r.a >= low; });
                bitmap.Reset();
                cursor.Bof = true;
                cursor.Eof = false;
                TZEMRecordID found{};
                ASSERT_EQ(table->SearchRecords(&cursor, nullptr, &condition, true, forward, found,
                                               &bitmap, fill),
                          !expected.empty());
                if (expected.empty()) continue;
                EXPECT_EQ(found, forward ? expected.front() : expected.back());
                EXPECT_TRUE(bitmap.Active);
                ASSERT_EQ(bitmap.GetCount(), static_cast<std::int64_t>(expected.size()));
                for (std::size_t n = 1; n <= expected.size(); ++n) {
                    TZEMKeyPath path;
                    bitmap.GetKeyPathByRecNo(byADesc, path, static_cast<std::int64_t>(n));
                    TZEMRecordID id{};
                    table->GetRecordIDAtPath(0, byADesc, id, path);
                    ASSERT_EQ(id, expected[n - 1]) << "record number " << n;
                }
            }
        }
    }
}

// The dataset's record filter, in physical and in index order, alone and with a range:
// the visible records, their count and record numbers match a walk of the table, and the
// filter sees each record's identifier in its bookmark bytes.
TEST_F(TableOperationsTest, RecordFilterMatchesAFullWalk) {
    std::int32_t asked = 0;
    cursor.FilterRecordEvent = [&](void* owner, std::uint8_t* record) {
        EXPECT_EQ(owner, this);
        TZEMRecordID id{};
        std::copy_n(record + cursor.RecordSize, kRecordIDSize, id.begin());
        ++asked;
        return rows.at(id).b % 3 == 0;
    };
    cursor.Owner = this;
    std::vector<std::uint8_t> start = key.Make(10, 0);
    for (std::int32_t index : {-1, byA, byADesc}) {
        for (bool ranged : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "index " << index << " ranged " << ranged);
            cursor.IndexID = index;
            ClearRange();
            if (ranged && index != -1) {
                cursor.RangeStartKey = start.data();
                cursor.RangeStartKeyFieldCount = 1;
            }
            const bool desc = index == byADesc;
            auto keep = [&](const Row& r) {
                bool inRange = cursor.RangeStartKey == nullptr || (desc ? r.a <= 10 : r.a >= 10);
                return inRange && r.b % 3 == 0;
            };
            std::vector<TZEMRecordID> expected;
            for (const TZEMRecordID& id :
                 index == -1 ? PhysicalOrder() : WalkIndex(index, cursor)) {
                if (keep(rows.at(id))) expected.push_back(id);
            }
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(table->GetRecordCount(&cursor), static_cast<std::int64_t>(expected.size()));
            EXPECT_EQ(Visible(), expected);
            table->SetRecNo(&cursor, 2);
            EXPECT_EQ(cursor.CurrentRecordID, expected[1]);
            EXPECT_EQ(table->GetRecNo(&cursor), 2);
        }
    }
    EXPECT_GT(asked, 0);
}

}  // namespace
}  // namespace orlo::engine::testing
