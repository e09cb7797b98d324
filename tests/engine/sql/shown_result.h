// What a statement shows, for tests that compare a fast path with its old one (its test-only
// switch on and off) and with SQLite: the result's columns (name, type, size) and rows, or the
// error it raised; the comparison of both paths and SQLite's rows; and a result read after
// another process changed its tables, which shows its opening; a body run on a filled file
// open exclusively and shared.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "engine/foundation/errors/engine_exception.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/sql/ddl_test_database.h"
#include "tests/engine/sql/switched_selects.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine::testing {

struct ShownResult {
    std::vector<std::string> columns, rows;
};

// The query of "db" over sql, opened; an engine error shows as its only row.
inline ShownResult ShowQuery(const std::string& sql) {
    ShownResult shown;
    try {
        const std::unique_ptr<TZEMQuery> result = OpenedQuery(sql);
        for (std::int32_t i = 0; i < result->FieldDefs().Count(); ++i) {
            const TFieldDef& def = result->FieldDefs()[i];
            // An expression without an alias is named afresh by every opening.
            const std::string name = def.Name.starts_with("Expr{") ? "Expr" : def.Name;
            shown.columns.push_back(name + " " + std::to_string(def.DataType) + " " +
                                    std::to_string(def.Size));
        }
        shown.rows = DataSetRows(*result);
    } catch (const EZEMException& error) {
        shown.rows.push_back("error " + std::to_string(error.NativeError()) + ": " + error.what());
    }
    return shown;
}

// The fast path shows what the old one (offPath) shows and, unless that is an error, SQLite's
// rows of sql: in order where the statement orders them, else both sorted.
inline void ExpectPathsAndSqlite(const ShownResult& on, const ShownResult& off,
                                 test::SqliteOracle& oracle, const std::string& sql, bool ordered,
                                 const char* offPath) {
    EXPECT_EQ(on.columns, off.columns);
    ExpectRows(on.rows, off.rows, offPath);
    if (!on.rows.empty() && on.rows.front().starts_with("error")) return;
    std::vector<std::string> rows = WholeRealsTrimmed(on.rows);
    std::vector<std::string> sqlite = WholeRealsTrimmed(oracle.Rows(sql));
    if (!ordered) {
        rows = SortedRows(rows);
        sqlite = SortedRows(sqlite);
    }
    ExpectRows(rows, sqlite, "SQLite");
}

// Fills a database and SQLite alike, then runs the body with the file open as "db", exclusively
// and then shared; traced with what shows the filling.
inline void OnFilledFiles(const std::string& shows,
                          const std::function<void(SqlDatabase&, test::SqliteOracle&)>& fill,
                          const std::function<void(test::SqliteOracle&)>& body) {
    SqlDatabase db;
    test::SqliteOracle oracle;
    fill(db, oracle);
    db.Close();
    for (const bool exclusive : {true, false}) {
        SCOPED_TRACE(shows + (exclusive ? " (exclusive)" : " (shared)"));
        const auto database = OpenedDatabase(db.storage.file, "db", exclusive);
        body(oracle);
    }
}

// Runs the action with the fast path on or off.
using PathScope = std::function<void(bool on, const std::function<void()>& action)>;

// Opened with the path on (or off) on the shared file while another process waits to run the
// changes, the result shows after them the rows the other path showed before them; opened
// again, the rows the other path shows after them, which differ.
inline void ExpectOpeningShownAfterChange(const std::string& file, const std::string& sql,
                                          const std::vector<std::string>& changes, bool on,
                                          const PathScope& under) {
    auto otherPathRows = [&] {
        std::vector<std::string> rows;
        under(!on, [&] { rows = ShowQuery(sql).rows; });
        return rows;
    };
    std::vector<std::string> before;
    {
        const auto database = OpenedDatabase(file, "db", false);
        before = otherPathRows();
    }
    const auto other = ForkedChanger(file, changes);
    const auto database = OpenedDatabase(file, "db", false);
    std::unique_ptr<TZEMQuery> result;
    under(on, [&] { result = OpenedQuery(sql); });
    ASSERT_TRUE(ChangesRan(*other));
    EXPECT_EQ(DataSetRows(*result), before);
    result->Close();
    under(on, [&] { result->Open(); });
    const std::vector<std::string> after = DataSetRows(*result);
    EXPECT_NE(after, before);
    EXPECT_EQ(after, otherPathRows());
}

}  // namespace orlo::engine::testing
