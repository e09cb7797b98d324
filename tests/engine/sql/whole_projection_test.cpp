// A select list that names every column of its table in the table's own order and under its
// own names shows the cursor's columns instead of a column list of its own: the fields (names,
// types, sizes, required flags), rows, searches and edits a caller sees are those of the list
// made for it (TZEMLocalCursor::WholeProjectionsSharedAllowed off), and the names and rows are
// SQLite's, on exclusive and shared files; select lists that only come close (out of order, a
// column renamed or repeated, an expression, a qualified star in a join) as well.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "engine/storage/session/local_cursor.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/sql/ddl_test_database.h"
#include "tests/engine/sql/result_seen.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

constexpr int kRows = 120;
constexpr std::uint32_t kSeed = 20261216;

// T: K in no relation to the physical order, NULL texts and floats, memos; U: a few rows
// of T's keys for the join.
void FillTables(testing::SqlDatabase& db, test::SqliteOracle& oracle) {
    db.Run(
        "CREATE TABLE T (K INTEGER NOT NULL, S VARCHAR(10), F FLOAT, M MEMO, PRIMARY KEY PK "
        "(K))");
    oracle.Execute(
        "CREATE TABLE T (K INTEGER NOT NULL PRIMARY KEY, S VARCHAR(10), F FLOAT, M TEXT)");
    db.Run("CREATE TABLE U (UK INTEGER NOT NULL, NOTE VARCHAR(8))");
    oracle.Execute("CREATE TABLE U (UK INTEGER NOT NULL, NOTE VARCHAR(8))");
    std::mt19937 random(kSeed);
    for (int i = 0; i < kRows; ++i) {
        const int key = static_cast<int>((i * 37) % kRows);
        const std::string s =
            random() % 5 == 0 ? "NULL" : "'s" + std::to_string(random() % 30) + "'";
        const std::string f = random() % 6 == 0 ? "NULL" : std::to_string(random() % 40 / 4.0);
        const std::string m = random() % 3 == 0 ? "NULL" : "'memo " + std::to_string(i) + "'";
        const std::string values = std::to_string(key) + ", " + s + ", " + f + ", " + m;
        db.Run("INSERT INTO T VALUES (" + values + ")");
        oracle.Execute("INSERT INTO T VALUES (" + values + ")");
        if (i % 9 != 0) continue;
        const std::string u = std::to_string(key) + ", 'u" + std::to_string(i) + "'";
        db.Run("INSERT INTO U VALUES (" + u + ")");
        oracle.Execute("INSERT INTO U VALUES (" + u + ")");
    }
}

struct Projection {
    const char* shows;
    const char* engine;
    const char* sqlite;
};

const Projection kProjections[] = {
    {"a star", "SELECT * FROM T", "SELECT * FROM T"},
    {"every column listed in order", "SELECT K, S, F, M FROM T", "SELECT K, S, F, M FROM T"},
    {"every column in order, each its own alias", "SELECT K AS K, S AS S, F AS F, M AS M FROM T",
     "SELECT K, S, F, M FROM T"},
    {"every column listed out of order", "SELECT S, K, F, M FROM T", "SELECT S, K, F, M FROM T"},
    {"every column in order, one renamed", "SELECT K, S AS NAME, F, M FROM T",
     "SELECT K, S AS NAME, F, M FROM T"},
    {"as many columns as the table's, one repeated", "SELECT K, S, F, K AS K2 FROM T",
     "SELECT K, S, F, K AS K2 FROM T"},
    {"every column in order, one an expression", "SELECT K, S, F * 2 AS F, M FROM T",
     "SELECT K, S, F * 2 AS F, M FROM T"},
    {"every column in order, under a filter", "SELECT K, S, F, M FROM T WHERE K < 40",
     "SELECT K, S, F, M FROM T WHERE K < 40"},
    {"a qualified star in a join", "SELECT A.* FROM T A JOIN U B ON B.UK = A.K",
     "SELECT A.* FROM T A JOIN U B ON B.UK = A.K"},
    {"the other table's star in a join", "SELECT B.* FROM T A JOIN U B ON B.UK = A.K",
     "SELECT B.* FROM T A JOIN U B ON B.UK = A.K"},
};

class WholeProjectionTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        FillTables(db_, oracle_);
        db_.Database().Close();
        db_.Database().Exclusive = GetParam();
        db_.Database().Open();
    }

    testing::SqlDatabase db_;
    test::SqliteOracle oracle_;
};

TEST_P(WholeProjectionTest, ShowsWhatItsOwnColumnListShowsAndSqlitesNamesAndRows) {
    for (const Projection& projection : kProjections) {
        SCOPED_TRACE(std::string(projection.shows) + ": " + projection.engine + ", seed " +
                     std::to_string(kSeed));
        testing::Seen seen[2];
        for (const bool shared : {false, true}) {
            const test::ScopedSwitch allowed(TZEMLocalCursor::WholeProjectionsSharedAllowed,
                                             shared);
            seen[shared] = testing::SeenOf(*testing::OpenedQuery(projection.engine));
        }
        testing::ExpectSameSeen(seen[1], seen[0]);
        std::vector<std::string> names;
        for (const std::string& field : seen[1].fields)
            names.push_back(field.substr(0, field.find(' ')));
        EXPECT_EQ(names, oracle_.ColumnNames(projection.sqlite));
        EXPECT_EQ(testing::SortedRows(seen[1].forward),
                  testing::SortedRows(testing::WholeRealsTrimmed(oracle_.Rows(projection.sqlite))));
    }
}

INSTANTIATE_TEST_SUITE_P(ExclusiveOrShared, WholeProjectionTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Exclusive" : "Shared"; });

}  // namespace
}  // namespace orlo::engine
