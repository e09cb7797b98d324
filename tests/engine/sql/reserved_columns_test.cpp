// Operators that take room for their columns at once (TZEMAO::ColumnsReservedAllowed) and
// result tables that take room for their columns' names at once
// (TZEMAO::ResultNamesReservedAllowed): a scan's stored columns, TOP's columns over a
// resolved and an unresolved input, a grouping's child columns and a result's names and
// shown names (aliases, DISTINCT) show the same columns (names, types, sizes) and rows as
// when the lists grow one by one, and SQLite's rows; over a table wider than the steps a list
// grows by, with one under each operator in a union and a subquery.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/query.h"
#include "engine/sql/operators/ao.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/sql/ddl_test_database.h"
#include "tests/engine/sql/kept_parse_steps.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

// Eleven columns: a list growing one by one moves its columns at 2, 4 and 8.
constexpr const char* kColumns =
    "K INTEGER, A VARCHAR(8), B INTEGER, C FLOAT, D VARCHAR(12), E INTEGER, F VARCHAR(4), "
    "G INTEGER, H FLOAT, I VARCHAR(6), J INTEGER";

void Fill(testing::SqlDatabase& db, test::SqliteOracle& oracle) {
    db.Run(std::string("CREATE TABLE W (") + kColumns + ")");
    oracle.Execute(std::string("CREATE TABLE W (") + kColumns + ")");
    for (int k = 0; k < 9; ++k) {
        const std::string n = std::to_string(k);
        const std::string values =
            n + ", 'a" + std::to_string(k % 3) + "', " + std::to_string(k * 5 % 7) + ", " +
            std::to_string(k / 4.0) + ", 'd" + n + "', " + std::to_string(k % 2) + ", 'f', " +
            std::to_string(100 - k) + ", 0.5, 'i" + n + "', " + std::to_string(k * k);
        db.Run("INSERT INTO W VALUES (" + values + ")");
        oracle.Execute("INSERT INTO W VALUES (" + values + ")");
    }
}

const struct {
    const char* shows;
    const char* sql;
    const char* sqlite = nullptr;  // where SQLite's text differs; rows compared in text order
} kSelects[] = {
    {"a whole scan", "SELECT * FROM W"},
    {"a scan's columns in another order", "SELECT J, I, H, G, F, E, D, C, B, A, K FROM W"},
    {"TOP over a resolved select list", "SELECT TOP 5 K, A, B, C, D, E FROM W ORDER BY K",
     "SELECT K, A, B, C, D, E FROM W ORDER BY K LIMIT 5"},
    {"TOP over every column", "SELECT TOP 3 * FROM W WHERE K > 2 ORDER BY K",
     "SELECT * FROM W WHERE K > 2 ORDER BY K LIMIT 3"},
    {"a grouping over every column",
     "SELECT A, COUNT(*) AS N, SUM(B) AS SB, MIN(D) AS MD, MAX(G) AS MG, SUM(J) AS SJ FROM W "
     "GROUP BY A"},
    {"a grouping without group fields", "SELECT COUNT(*) AS N, SUM(K) AS SK, MAX(I) AS MI FROM W"},
    {"a union of scans",
     "SELECT K, A, J FROM W WHERE K < 3 UNION SELECT K, A, J FROM W WHERE K > 6"},
    {"a derived table", "SELECT X.K, X.J FROM (SELECT * FROM W WHERE E = 1) X"},
    {"aliases as the result's names",
     "SELECT J AS X1, I AS X2, H AS X3, G AS X4, F AS X5, E AS X6, D AS X7, C AS X8, K AS X9 "
     "FROM W WHERE K > 1"},
    {"DISTINCT over some columns", "SELECT DISTINCT A, E, F, H FROM W"},
};

const testing::SwitchedPath kSwitches[] = {
    {"an operator's columns", &TZEMAO::ColumnsReservedAllowed},
    {"a result table's names", &TZEMAO::ResultNamesReservedAllowed},
};

// The result's columns (name, type, size) and its rows in text order.
struct Shown {
    std::vector<std::string> columns, rows;
    bool operator==(const Shown&) const = default;
};

Shown ShownBy(const std::string& sql) {
    const auto query = testing::OpenedQuery(sql);
    Shown shown;
    for (std::int32_t i = 0; i < query->FieldDefs().Count(); ++i) {
        const TFieldDef& def = query->FieldDefs()[i];
        shown.columns.push_back(def.Name + " " + std::to_string(def.DataType) + " " +
                                std::to_string(def.Size));
    }
    shown.rows = testing::SortedRows(testing::DataSetRows(*query));
    return shown;
}

TEST(ReservedColumns, ShowTheColumnsAndRowsOfListsGrownColumnByColumnAndSqlitesRows) {
    testing::SqlDatabase db;
    test::SqliteOracle oracle;
    Fill(db, oracle);
    for (const auto& select : kSelects) {
        SCOPED_TRACE(select.shows);
        const Shown reserved = ShownBy(select.sql);
        for (const auto& path : kSwitches) {
            SCOPED_TRACE(path.name);
            test::ScopedSwitch off(*path.allowed, false);
            const Shown grown = ShownBy(select.sql);
            EXPECT_EQ(reserved.columns, grown.columns);
            EXPECT_EQ(reserved.rows, grown.rows);
        }
        EXPECT_EQ(reserved.rows, testing::SortedRows(testing::WholeRealsTrimmed(oracle.Rows(
                                     select.sqlite != nullptr ? select.sqlite : select.sql))));
        EXPECT_FALSE(reserved.rows.empty());
    }
}

}  // namespace
}  // namespace orlo::engine
