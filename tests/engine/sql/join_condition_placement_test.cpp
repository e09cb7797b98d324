// WHERE conditions placed over joins, with a join told by TZEMAO::AsJoin (JoinOf) and with the
// dynamic type test it replaces (TZEMAOJoin::AskedAsJoinAllowed off): every statement gives
// the rows (or the error) of the old way and SQLite's rows. An outer join offers a condition
// only to the input whose rows it keeps, so a test of the NULL-filled side (B.Y IS NULL)
// filters the joined rows, not that input; inner and cross joins offer it to both, where it
// is tested also on rows the join then drops (a division by zero there raises); nested joins
// below a join are walked the same way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/engine_startup.h"
#include "engine/components/framework/field.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/operators/ao_join.h"
#include "engine/sql/sql_registration.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine::testing {
namespace {

// A (ID, X) and B (ID, Y): ids in both, ids in one only, a NULL id on each side, a NULL Y,
// an X of 0 in a row of A that no row of B matches.
class JoinConditionPlacementTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { EngineStartup(); }
    void SetUp() override {
        RegisterSqlExpressionParser();
        Make("A", "X",
             {{"1", "10"}, {"2", "20"}, {"3", "30"}, {"NULL", "40"}, {"5", "50"}, {"9", "0"}});
        Make("B", "Y", {{"1", "100"}, {"3", "NULL"}, {"4", "400"}, {"NULL", "500"}, {"5", "5"}});
    }

    // The engine's rows in text order with the switch set; an error as "error <code>".
    std::vector<std::string> Engine(const std::string& sql, bool asJoin) {
        const test::ScopedSwitch path(TZEMAOJoin::AskedAsJoinAllowed, asJoin);
        try {
            return SortedRows(DataSetRows(*OpenedQuery(sql)));
        } catch (const EZEMException& error) {
            return {"error " + std::to_string(error.NativeError())};
        }
    }

    std::vector<std::string> Sqlite(const std::string& sql) {
        return SortedRows(oracle_.Rows(sql));
    }

  private:
    void Make(const std::string& name, const std::string& column,
              const std::vector<std::pair<const char*, const char*>>& rows) {
        TZEMTable table;
        file_.Attach(table, name);
        table.FieldDefs().Add("ID", ftInteger);
        table.FieldDefs().Add(column, ftInteger);
        table.CreateTable();
        table.Open();
        oracle_.Execute("CREATE TABLE " + name + " (ID INTEGER, " + column + " INTEGER)");
        for (const auto& [id, value] : rows) {
            table.Append();
            if (std::string(id) != "NULL") table.FieldByName("ID").SetAsString(id);
            if (std::string(value) != "NULL") table.FieldByName(column).SetAsString(value);
            table.Post();
            oracle_.Execute("INSERT INTO " + name + " VALUES (" + id + ", " + value + ")");
        }
    }

    TableFile file_;
    test::SqliteOracle oracle_;
};

struct Case {
    const char* shows;
    const char* sql;
    bool likeSqlite = true;  // SQLite tests the condition on the joined rows alone
};

const Case kCases[] = {
    {"left join, a test of the NULL-filled side",
     "select A.ID, A.X, B.Y from A left outer join B on A.ID = B.ID where B.Y is null"},
    {"left join, a test of the kept side",
     "select A.ID, A.X, B.Y from A left outer join B on A.ID = B.ID where A.X > 15"},
    {"left join, tests of both sides",
     "select A.ID, B.Y from A left outer join B on A.ID = B.ID where A.X < 45 and B.ID is null"},
    {"right join, a test of the NULL-filled side",
     "select A.X, B.ID, B.Y from A right outer join B on A.ID = B.ID where A.X is null"},
    {"right join, a test of the kept side",
     "select A.X, B.ID, B.Y from A right outer join B on A.ID = B.ID where B.Y > 50"},
    {"full join, tests of either side",
     "select A.X, B.Y from A full outer join B on A.ID = B.ID where A.X is null or B.Y is null"},
    {"full join, a test of one side",
     "select A.X, B.Y from A full outer join B on A.ID = B.ID where B.Y >= 100"},
    {"inner join, tests of each side",
     "select A.X, B.Y from A join B on A.ID = B.ID where A.X > 10 and B.Y < 450"},
    {"comma join, the join key and a test in WHERE",
     "select A.X, B.Y from A, B where A.ID = B.ID and B.Y is not null"},
    {"a left join below an inner one",
     "select A.X, B.Y, C.X from A left outer join B on A.ID = B.ID join A C on C.ID = A.ID "
     "where B.Y is null"},
    {"an inner join below a left one",
     "select A.X, B.Y, C.X from A join B on A.ID = B.ID left outer join A C on C.X = B.Y "
     "where C.X is null"},
    {"inner join, a test that raises on a row of A the join drops",
     "select A.X, B.Y from A join B on A.ID = B.ID where 100 / A.X > 1", false},
    {"left join, a test that raises on a row of A the join keeps",
     "select A.X, B.Y from A left outer join B on A.ID = B.ID where 100 / A.X > 1", false},
};

TEST_F(JoinConditionPlacementTest, RowsAsTheTypeTestAndSqliteGiveThem) {
    for (const Case& c : kCases) {
        const std::vector<std::string> rows = Engine(c.sql, true);
        EXPECT_EQ(rows, Engine(c.sql, false)) << c.shows << ": " << c.sql;
        if (c.likeSqlite) {
            EXPECT_EQ(rows, WholeRealsTrimmed(Sqlite(c.sql))) << c.shows << " (SQLite): " << c.sql;
        }
    }
}

}  // namespace
}  // namespace orlo::engine::testing
