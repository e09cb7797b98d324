// Temporary results whose tables take over the checked copy of their columns
// (TZEMLocalCursor::CheckedFieldDefsTakenAllowed), and whose columns are checked in the list
// the result's table component hands over (TZEMLocalCursor::HandedFieldDefsCheckedInPlaceAllowed),
// give the rows of results whose tables copy them again, and SQLite's: results of every shape
// (a table's copy, a projection with
// computed and repeated columns, DISTINCT, ORDER BY, TOP, a grouping, a join, a union, a
// derived table) over columns of every kind NULL now and then, on a file open exclusively
// and shared. Fixed seed, printed with a mismatch.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/storage/session/local_cursor.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/sql/ddl_test_database.h"
#include "tests/engine/sql/report_span.h"
#include "tests/engine/sql/switched_selects.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

constexpr std::uint32_t kSeed = 20261215;

// T: an auto-increment key, texts of two sizes, numbers of three kinds and a memo; U: the
// groups T's G names. The same rows in the engine's "db" and in SQLite.
void Fill(testing::SqlDatabase& db, test::SqliteOracle& oracle) {
    db.Run(
        "CREATE TABLE T (ID AUTOINC, N VARCHAR(12), C VARCHAR(2), G SMALLINT, L LARGEINT, "
        "F FLOAT, M MEMO, PRIMARY KEY PK (ID))");
    oracle.Execute(
        "CREATE TABLE T (ID INTEGER PRIMARY KEY, N TEXT, C TEXT, G INTEGER, L INTEGER, "
        "F REAL, M TEXT)");
    db.Run("CREATE TABLE U (G SMALLINT, NAME VARCHAR(8))");
    oracle.Execute("CREATE TABLE U (G INTEGER, NAME TEXT)");
    std::mt19937 random(kSeed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto orNull = [&](const std::string& value) { return pick(6) == 0 ? "NULL" : value; };
    for (int id = 1; id <= 150; ++id) {
        const std::string values =
            orNull("'n" + std::to_string(pick(40)) + "'") + ", " +
            orNull("'" + std::string(1, static_cast<char>('a' + pick(3))) + "'") + ", " +
            orNull(std::to_string(pick(6))) + ", " + orNull(std::to_string(pick(100000) * 977LL)) +
            ", " + orNull(std::to_string(pick(300) - 100) + ".5") + ", " +
            orNull("'memo " + std::to_string(pick(1000)) + "'");
        const std::string insert = "INSERT INTO T (N, C, G, L, F, M) VALUES (" + values + ")";
        db.Run(insert);
        oracle.Execute(insert);
    }
    for (int g = 0; g < 4; ++g) {
        const std::string insert = "INSERT INTO U (G, NAME) VALUES (" + std::to_string(g) + ", 'g" +
                                   std::to_string(g) + "')";
        db.Run(insert);
        oracle.Execute(insert);
    }
}

TEST(CheckedResultColumns, ResultsGiveTheRowsOfResultsCopyingTheirColumnsAndSqlites) {
    testing::SqlDatabase db;
    test::SqliteOracle oracle;
    Fill(db, oracle);
    const std::vector<testing::SwitchedSelect> selects = {
        {"select * from T", "select * from T"},
        {"select M, N, ID from T where G=2", "select M, N, ID from T where G=2"},
        {"select N as A, N as B, F*2 as D, L+G as E from T where ID<60",
         "select N, N, F*2, L+G from T where ID<60"},
        {"select distinct C, G from T order by C, G", "select distinct C, G from T order by C, G"},
        {"select ID, N, F from T order by F desc, ID",
         "select ID, N, F from T order by F desc, ID"},
        {"select top 7 ID, M from T", "select ID, M from T order by ID limit 7"},
        {"select G, count(*) as K, sum(F) as S, max(N) as X from T group by G order by G",
         "select G, count(*), sum(F), max(N) from T group by G order by G"},
        {"select U.NAME, T.ID, T.M from T, U where T.G=U.G order by T.ID",
         "select U.NAME, T.ID, T.M from T, U where T.G=U.G order by T.ID"},
        {"select N from T where G=1 union select NAME from U order by 1",
         "select N from T where G=1 union select NAME from U order by 1"},
        {"select X.C, X.K from (select C, count(*) as K from T group by C) X order by X.C",
         "select X.C, X.K from (select C, count(*) as K from T group by C) X order by X.C"},
    };
    for (const bool exclusive : {true, false}) {
        db.Close();
        const auto database = testing::OpenedDatabase(db.storage.file, "db", exclusive);
        for (const testing::SwitchedSelect& select : selects) {
            SCOPED_TRACE(select.engine + (exclusive ? " (exclusive" : " (shared") + ", seed " +
                         std::to_string(kSeed) + ")");
            testing::ExpectRowsOfBothPathsAndSqlite(TZEMLocalCursor::CheckedFieldDefsTakenAllowed,
                                                    select, {}, oracle, "copied columns");
            testing::ExpectRowsOfBothPathsAndSqlite(
                TZEMLocalCursor::HandedFieldDefsCheckedInPlaceAllowed, select, {}, oracle,
                "handed columns copied");
        }
    }
}

}  // namespace
}  // namespace orlo::engine
