// BatchMove: every mode on the small fixture of rows A (changed in the source), B (only in
// the destination) and C (only in the source); random tables of shared, missing and changed
// keys moved in every mode beside SQLite doing the same; a destination without a primary
// index, a given index, a query as the source; inserts that fail; a progress handler that
// stops; what is given back afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/sql_registration.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

using Rows = std::vector<std::vector<int>>;

class BatchMoveTest : public ::testing::Test {
  protected:
    // A table of integer fields holding rows; keyed: primary index "PK" on the first field.
    void Make(TZEMTable& table, const std::string& name, const std::vector<std::string>& fields,
              const Rows& rows, bool keyed = true) {
        file_.Attach(table, name);
        for (const std::string& field : fields) table.FieldDefs().Add(field, ftInteger);
        if (keyed) table.IndexDefs().Add("PK", fields[0], ixPrimary | ixUnique);
        table.CreateTable();
        table.Open();
        for (const std::vector<int>& row : rows) {
            table.Append();
            for (std::size_t i = 0; i < row.size(); ++i) {
                table.Fields(static_cast<std::int32_t>(i)).SetAsInteger(row[i]);
            }
            table.Post();
        }
    }
    // Every record as its values joined by "|" (null "-"), sorted.
    static std::vector<std::string> Texts(TZEMTable& table) {
        std::vector<std::string> texts;
        for (table.First(); !table.Eof(); table.Next()) {
            std::string text;
            for (std::int32_t i = 0; i < table.FieldCount(); ++i) {
                TField& field = table.Fields(i);
                text += (i == 0 ? "" : "|") + (field.IsNull() ? "-" : field.GetAsString());
            }
            texts.push_back(text);
        }
        std::sort(texts.begin(), texts.end());
        return texts;
    }

    testing::TableFile file_;
};

TEST_F(BatchMoveTest, EachModeOnTheFixture) {
    struct Case {
        std::uint8_t mode;
        bool keyed;  // the destination has a primary index on K
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {0, true, {"1|10", "2|20", "3|30"}},
        {1, true, {"1|11", "2|20", "3|30"}},
        {2, true, {"1|11", "3|30"}},
        {3, true, {"2|20"}},
        {4, true, {"1|11", "2|20"}},
        {5, true, {"1|11", "3|30"}},
        // Without a primary index the key is every common field: the changed A is new.
        {0, false, {"1|10", "1|11", "2|20", "3|30"}},
        {1, false, {"1|10", "1|11", "2|20", "3|30"}},
        {3, false, {"1|10", "2|20"}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << " keyed " << c.keyed);
        TZEMTable source, dest;
        const std::string n = std::to_string(round++);
        Make(source, "S" + n, {"K", "V"}, {{1, 11}, {3, 30}});
        Make(dest, "D" + n, {"K", "V"}, {{1, 10}, {2, 20}}, c.keyed);
        dest.UpdateIndexDefs();
        const std::int32_t indexes = dest.IndexDefs().Count();
        dest.BatchMove(source, c.mode);
        EXPECT_EQ(Texts(dest), c.expected);
        // The temporary index of a move without a primary one is gone again.
        dest.UpdateIndexDefs();
        EXPECT_EQ(dest.IndexDefs().Count(), indexes);
    }
}

// The statements SQLite runs for a mode over the shared columns; `set` gives the shared
// non-key columns their source values ("v = <from>.v, ...").
std::vector<std::string> SqliteMove(std::uint8_t mode, const std::string& columns,
                                    const std::function<std::string(const char*)>& set) {
    const std::string fromSource = " SELECT " + columns + " FROM s WHERE true";
    const std::string upsert = "INSERT INTO d(" + columns + ")" + fromSource +
                               " ON CONFLICT(k) DO UPDATE SET " + set("excluded");
    switch (mode) {
        case 0:
            return {"INSERT OR IGNORE INTO d(" + columns + ")" + fromSource};
        case 1:
            return {upsert};
        case 2:
            return {"DROP TABLE d", "CREATE TABLE d AS SELECT * FROM s"};
        case 3:
            return {"DELETE FROM d WHERE EXISTS (SELECT 1 FROM s WHERE s.k = d.k)"};
        case 4:
            return {"UPDATE d SET " + set("s") + " FROM s WHERE s.k = d.k"};
        default:
            return {upsert, "DELETE FROM d WHERE NOT EXISTS (SELECT 1 FROM s WHERE s.k = d.k)"};
    }
}

std::string InsertRow(const std::string& table, const std::vector<int>& row) {
    std::string sql = "INSERT INTO " + table + " VALUES (";
    for (std::size_t i = 0; i < row.size(); ++i)
        sql += (i == 0 ? "" : ", ") + std::to_string(row[i]);
    return sql + ")";
}

TEST_F(BatchMoveTest, RandomTablesMoveAsSqliteMerges) {
    const unsigned seed = 20261213;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    auto pick = [&](int bound) {
        return static_cast<int>(random() % static_cast<unsigned>(bound));
    };
    int round = 0;
    for (int repeat = 0; repeat < 8; ++repeat) {
        for (std::uint8_t mode = 0; mode <= 5; ++mode) {
            SCOPED_TRACE(::testing::Message() << "mode " << int(mode) << " repeat " << repeat);
            // Keys 1..24: some in both tables (V often changed), some in one only.
            Rows sourceRows, destRows;
            for (int k = 1; k <= 24; ++k) {
                if (pick(2) == 0) sourceRows.push_back({k, pick(3), pick(100)});
                if (pick(2) == 0) destRows.push_back({k, pick(3), pick(100)});
            }
            const bool destMissing = pick(5) == 0;
            test::SqliteOracle sqlite;
            sqlite.Execute("CREATE TABLE s(k INTEGER PRIMARY KEY, v INTEGER, x INTEGER)");
            for (const auto& r : sourceRows) sqlite.Execute(InsertRow("s", r));
            // A missing destination is made with the source's structure.
            sqlite.Execute(std::string("CREATE TABLE d(k INTEGER PRIMARY KEY, v INTEGER, ") +
                           (destMissing ? "x" : "w") + " INTEGER)");
            if (!destMissing) {
                for (const auto& r : destRows) sqlite.Execute(InsertRow("d", r));
            }
            auto set = [&](const char* from) {
                const std::string p = from;
                return "v = " + p + ".v" + (destMissing ? ", x = " + p + ".x" : "");
            };
            for (const std::string& sql : SqliteMove(mode, destMissing ? "k, v, x" : "k, v", set)) {
                sqlite.Execute(sql);
            }

            TZEMTable source, dest;
            const std::string n = std::to_string(round++);
            Make(source, "S" + n, {"K", "V", "X"}, sourceRows);
            if (destMissing) {
                file_.Attach(dest, "D" + n);
            } else {
                Make(dest, "D" + n, {"K", "V", "W"}, destRows);
            }
            dest.BatchMove(source, mode);
            std::vector<std::string> expected = sqlite.Rows("SELECT * FROM d");
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(Texts(dest), expected);
        }
    }
}

TEST_F(BatchMoveTest, RefusedInsertsAreCountedAndRaisedAfterTheMove) {
    TZEMTable source, dest;
    // V is unique in the destination: the source's 3 and 4 clash with B's 20.
    Make(source, "S", {"K", "V"}, {{1, 11}, {3, 20}, {4, 20}, {5, 50}});
    Make(dest, "D", {"K", "V"}, {{1, 10}, {2, 20}}, false);
    dest.Close();
    dest.AddIndex("PK", "K", ixPrimary | ixUnique);
    dest.AddIndex("UV", "V", ixUnique);
    dest.Open();
    std::vector<std::string> events;
    dest.BeforeBatchMove = [&](TDataSet& d) { events.push_back(&d == &source ? "before" : "?"); };
    dest.AfterBatchMove = [&](TDataSet& d) { events.push_back(&d == &source ? "after" : "?"); };
    try {
        dest.BatchMove(source, 1);
        ADD_FAILURE() << "the refused records went unreported";
    } catch (const EZEMException& e) {
        EXPECT_EQ(e.NativeError(), 30454);
        const std::string message = e.what();
        EXPECT_NE(message.find("2 record(s)"), std::string::npos) << message;
        EXPECT_NE(message.find("First error: "), std::string::npos) << message;
    }
    EXPECT_EQ(events, (std::vector<std::string>{"before", "after"}));
    // Rows moved stay moved; the refused ones left nothing behind.
    EXPECT_EQ(Texts(dest), (std::vector<std::string>{"1|11", "2|20", "5|50"}));
    EXPECT_EQ(dest.State(), dsBrowse);
}

TEST_F(BatchMoveTest, StoppedMoveGivesBackOrdersAndPositions) {
    TZEMTable source, dest;
    Rows many;
    for (int k = 1; k <= 10; ++k) many.push_back({k, 100 - k});
    Make(source, "S", {"K", "V"}, many);
    Make(dest, "D", {"K", "V"}, {{20, 5}, {21, 1}, {22, 3}});
    dest.Close();
    dest.AddIndex("ByV", "V", 0);
    dest.SetIndexName("ByV");
    dest.Open();
    for (dest.First(); dest.FieldByName("K").GetAsInteger() != 22;) dest.Next();
    source.First();
    source.MoveBy(6);
    std::vector<std::int32_t> percents;
    dest.OnBatchMoveProgress = [&](TComponent* sender, std::int32_t percent, bool& go) {
        EXPECT_EQ(sender, &source);
        percents.push_back(percent);
        go = percents.size() < 3;
    };
    dest.BatchMove(source, 1);
    // Stopped at the report before the third record: two records moved.
    EXPECT_EQ(percents, (std::vector<std::int32_t>{10, 20, 30}));
    EXPECT_EQ(dest.RecordCount(), 5);
    EXPECT_EQ(dest.GetIndexName(), "ByV");
    EXPECT_EQ(dest.FieldByName("K").GetAsInteger(), 22);
    EXPECT_EQ(source.FieldByName("K").GetAsInteger(), 7);
    // In ByV order: 1, 3, 5, 98, 99.
    dest.First();
    EXPECT_EQ(dest.FieldByName("V").GetAsInteger(), 1);
}

TEST_F(BatchMoveTest, KeyAndSourceChoices) {
    RegisterSqlExpressionParser();
    struct Case {
        const char* what;
        bool querySource;  // the source is a query's result, searched by Locate
        std::uint8_t mode;
        const char* indexName;
        Rows sourceRows;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"the primary key", false, 1, "", {{5, 20}, {3, 30}}, {"1|10", "2|20", "3|30", "5|20"}},
        {"a given index", false, 1, "ByV", {{5, 20}, {3, 30}}, {"1|10", "3|30", "5|20"}},
        {"a query source in mode 5", true, 5, "", {{1, 11}, {3, 30}}, {"1|11", "3|30"}},
        {"a query source in mode 3", true, 3, "", {{1, 11}, {3, 30}}, {"2|20"}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string n = "K" + std::to_string(round++);
        TZEMTable sourceTable, dest;
        Make(sourceTable, "S" + n, {"K", "V"}, c.sourceRows);
        Make(dest, "D" + n, {"K", "V"}, {{1, 10}, {2, 20}});
        dest.Close();
        dest.AddIndex("ByV", "V", 0);
        dest.Open();
        TZEMQuery query;
        query.SetDatabaseName("db");
        query.SetSQL("SELECT * FROM S" + n);
        if (c.querySource) {
            query.Open();
            dest.BatchMove(query, c.mode, c.indexName);
        } else {
            dest.BatchMove(sourceTable, c.mode, c.indexName);
        }
        EXPECT_EQ(Texts(dest), c.expected);
    }
}

}  // namespace
}  // namespace orlo::engine
