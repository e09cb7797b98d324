// A select list that joins its shown columns' names only for DISTINCT
// (TZEMAO::ShownNamesOnlyForDistinctAllowed) shows what joining them always shows (columns
// and their display names, rows both ways, bookmarks, a search, a filter, an edit's answer),
// and SQLite's rows: DISTINCT over stars, aliases, a column shown twice, a join and a derived
// table, beside the same lists without it, over rows that repeat.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/query.h"
#include "engine/sql/operators/ao.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/sql/ddl_test_database.h"
#include "tests/engine/sql/result_seen.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

// Rows of R repeat in (A, B) and in (A) alone, so DISTINCT drops rows of every list below.
void Fill(testing::SqlDatabase& db, test::SqliteOracle& oracle) {
    db.Run("CREATE TABLE R (A INTEGER, B VARCHAR(6), C FLOAT)");
    oracle.Execute("CREATE TABLE R (A INTEGER, B TEXT, C REAL)");
    db.Run("CREATE TABLE S (A INTEGER, NAME VARCHAR(6))");
    oracle.Execute("CREATE TABLE S (A INTEGER, NAME TEXT)");
    std::vector<std::string> inserts;
    for (int i = 0; i < 14; ++i) {
        inserts.push_back("INSERT INTO R VALUES (" + std::to_string(i % 4) + ", 'b" +
                          std::to_string(i % 3) + "', " + std::to_string(i % 2) + ".5)");
    }
    for (int a = 0; a < 3; ++a) {
        inserts.push_back("INSERT INTO S VALUES (" + std::to_string(a) + ", 's" +
                          std::to_string(a % 2) + "')");
    }
    for (const std::string& insert : inserts) {
        db.Run(insert);
        oracle.Execute(insert);
    }
}

const struct {
    const char* shows;
    const char* sql;
} kSelects[] = {
    {"a star", "SELECT * FROM R"},
    {"a star under DISTINCT", "SELECT DISTINCT * FROM R"},
    {"aliases", "SELECT A AS X, B AS Y FROM R"},
    {"aliases under DISTINCT", "SELECT DISTINCT A AS X, B AS Y FROM R"},
    {"one column under DISTINCT", "SELECT DISTINCT A FROM R"},
    {"a column shown twice under DISTINCT", "SELECT DISTINCT A AS X, A AS Y FROM R"},
    {"a join under DISTINCT", "SELECT DISTINCT R.A, S.NAME FROM R, S WHERE R.A = S.A"},
    {"a qualified star under DISTINCT over a join",
     "SELECT DISTINCT S.* FROM R, S WHERE R.A = S.A"},
    {"DISTINCT over a derived table", "SELECT DISTINCT X.B FROM (SELECT B, A FROM R) X"},
    {"DISTINCT inside a derived table", "SELECT X.A FROM (SELECT DISTINCT A, C FROM R) X"},
    {"a computed column under DISTINCT", "SELECT DISTINCT A * 2 AS D FROM R"},
};

// Everything a caller sees of the result, and its columns' display names.
struct Shown {
    testing::Seen seen;
    std::vector<std::string> displayNames;
};

Shown ShownWith(bool on, const std::string& sql) {
    const test::ScopedSwitch path(TZEMAO::ShownNamesOnlyForDistinctAllowed, on);
    const auto query = testing::OpenedQuery(sql);
    Shown shown;
    for (std::int32_t i = 0; i < query->FieldCount(); ++i) {
        shown.displayNames.push_back(query->Fields(i).DisplayName());
    }
    shown.seen = testing::SeenOf(*query);
    return shown;
}

TEST(ShownNames, JoinedOnlyForDistinctShowWhatJoiningAlwaysShowsAndSqlitesRows) {
    testing::SqlDatabase db;
    test::SqliteOracle oracle;
    Fill(db, oracle);
    for (const auto& select : kSelects) {
        SCOPED_TRACE(select.shows);
        const Shown forDistinct = ShownWith(true, select.sql);
        const Shown always = ShownWith(false, select.sql);
        testing::ExpectSameSeen(forDistinct.seen, always.seen);
        EXPECT_EQ(forDistinct.displayNames, always.displayNames);
        EXPECT_EQ(testing::SortedRows(forDistinct.seen.forward),
                  testing::SortedRows(testing::WholeRealsTrimmed(oracle.Rows(select.sql))));
    }
}

}  // namespace
}  // namespace orlo::engine
