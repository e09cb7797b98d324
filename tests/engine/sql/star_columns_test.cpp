// A "*" that asks each input for its columns once (TZEMAO::StarAskedOncePerInputAllowed)
// shows the columns, in their order, names, types and sizes, and the rows that asking once
// per column shows, and SQLite's rows: stars over a table, an alias, joins of two and three
// inputs with qualified stars in any order, a self join, an outer join, derived tables of a
// grouping, a union and computed columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/operators/ao.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/sql/ddl_test_database.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

// T and U share the column G, so a star over both shows it twice.
void Fill(testing::SqlDatabase& db, test::SqliteOracle& oracle) {
    db.Run("CREATE TABLE T (ID INTEGER, N VARCHAR(12), G SMALLINT, F FLOAT)");
    oracle.Execute("CREATE TABLE T (ID INTEGER, N TEXT, G INTEGER, F REAL)");
    db.Run("CREATE TABLE U (G SMALLINT, NAME VARCHAR(8))");
    oracle.Execute("CREATE TABLE U (G INTEGER, NAME TEXT)");
    std::vector<std::string> inserts;
    for (int id = 1; id <= 12; ++id) {
        const std::string n = id % 5 == 0 ? "NULL" : "'n" + std::to_string(id * 7 % 11) + "'";
        inserts.push_back("INSERT INTO T (ID, N, G, F) VALUES (" + std::to_string(id) + ", " + n +
                          ", " + std::to_string(id % 4) + ", " + std::to_string(id * 3) + ".5)");
    }
    for (int g = 0; g < 3; ++g) {
        inserts.push_back("INSERT INTO U (G, NAME) VALUES (" + std::to_string(g) + ", 'g" +
                          std::to_string(g) + "')");
    }
    for (const std::string& insert : inserts) {
        db.Run(insert);
        oracle.Execute(insert);
    }
}

struct Shown {
    std::vector<std::string> columns, rows;
};

// Each column as name:type:size, and the rows, of the statement opened with the switch set.
Shown ShownWith(bool on, const std::string& sql) {
    const test::ScopedSwitch path(TZEMAO::StarAskedOncePerInputAllowed, on);
    const auto query = testing::OpenedQuery(sql);
    Shown shown;
    for (std::int32_t i = 0; i < query->FieldCount(); ++i) {
        TField& field = query->Fields(i);
        shown.columns.push_back(field.FieldName + ":" +
                                std::to_string(static_cast<int>(field.DataType())) + ":" +
                                std::to_string(field.Size()));
    }
    shown.rows = testing::DataSetRows(*query);
    return shown;
}

TEST(StarColumns, AskedOncePerInputShowWhatAskingPerColumnShowsAndSqlitesRows) {
    testing::SqlDatabase db;
    test::SqliteOracle oracle;
    Fill(db, oracle);
    struct Case {
        const char* engine;
        const char* sqlite;
        std::size_t columns;
    };
    const Case cases[] = {
        {"select * from T", "select * from T", 4},
        {"select X.* from T X where X.ID>6", "select X.* from T X where X.ID>6", 4},
        {"select * from T, U where T.G=U.G order by T.ID",
         "select * from T, U where T.G=U.G order by T.ID", 6},
        {"select U.*, T.* from T, U where T.G=U.G order by T.ID",
         "select U.*, T.* from T, U where T.G=U.G order by T.ID", 6},
        {"select T.*, U.NAME from T join U on T.G=U.G order by T.ID",
         "select T.*, U.NAME from T join U on T.G=U.G order by T.ID", 5},
        {"select * from T left join U on T.G=U.G order by T.ID",
         "select * from T left join U on T.G=U.G order by T.ID", 6},
        {"select B.*, A.ID, C.* from T A, U B, U C where A.G=B.G and B.G=C.G order by A.ID",
         "select B.*, A.ID, C.* from T A, U B, U C where A.G=B.G and B.G=C.G order by A.ID", 5},
        {"select * from T A, T B where A.ID=B.ID+1 order by A.ID",
         "select * from T A, T B where A.ID=B.ID+1 order by A.ID", 8},
        {"select * from (select G, count(*) as K from T group by G) X order by X.G",
         "select * from (select G, count(*) as K from T group by G) X order by X.G", 2},
        {"select * from (select N from T where G=1 union select NAME from U) X order by 1",
         "select * from (select N from T where G=1 union select NAME from U) X order by 1", 1},
        {"select * from (select ID, F*2 as D, N from T) X where X.ID<5 order by X.ID",
         "select * from (select ID, F*2 as D, N from T) X where X.ID<5 order by X.ID", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine);
        const Shown once = ShownWith(true, c.engine);
        const Shown perColumn = ShownWith(false, c.engine);
        EXPECT_EQ(once.columns.size(), c.columns);
        EXPECT_EQ(once.columns, perColumn.columns);
        EXPECT_EQ(once.rows, perColumn.rows);
        EXPECT_EQ(once.rows, testing::WholeRealsTrimmed(oracle.Rows(c.sqlite)));
    }
}

}  // namespace
}  // namespace orlo::engine
