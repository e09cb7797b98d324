// Small tables made alike in a database file of the engine and in SQLite, for operator
// tests: columns of INTEGER or STRING(8), rows of texts (nullptr is NULL), scans over them,
// and results of both sides sorted, so that they compare as multisets ("|" between
// fields, NULL as "-").
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/ao_table.h"
#include "engine/sql/sql_registration.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/operator_results.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine::testing {

using SmallRow = std::vector<const char*>;

// One column for MakeTable: text picks ftString of size 8 and SQLite's TEXT, otherwise both sides
// get an integer column.
struct SmallColumn {
    std::string name;
    bool text = false;
};

class SmallTables : public ::testing::Test {
  protected:
    // Runs once before the suite's first fixture is built, so the engine is started before the
    // file member exists.
    static void SetUpTestSuite() {
        EngineStartup();
        RegisterSqlExpressionParser();
    }

    // Each row needs at least as many entries as there are columns, since row[i] is read
    // unchecked. Texts go into SQLite's statement unescaped, so they must not contain a single
    // quote, and should fit the engine's 8 characters, a limit SQLite's TEXT does not have.
    void MakeTable(const std::string& name, const std::vector<SmallColumn>& columns,
                   const std::vector<SmallRow>& rows) {
        TZEMTable table;
        file.Attach(table, name);
        std::string definition;
        for (const SmallColumn& column : columns) {
            if (column.text) {
                table.FieldDefs().Add(column.name, ftString, 8);
            } else {
                table.FieldDefs().Add(column.name, ftInteger);
            }
            // Columns K (integer) and S (text) give "K INTEGER, S TEXT".
            definition += (definition.empty() ? "" : ", ") + column.name +
                          (column.text ? " TEXT" : " INTEGER");
        }
        table.CreateTable();
        table.Open();
        sqlite.Execute("CREATE TABLE " + name + " (" + definition + ")");
        for (const SmallRow& row : rows) {
            table.Append();
            std::string values;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const auto no = static_cast<std::int32_t>(i);
                // A nullptr entry leaves the appended record's field unassigned, which makes it
                // NULL.
                if (row[i] != nullptr) table.Fields(no).SetAsString(row[i]);
                const std::string quote = columns[i].text ? "'" : "";
                // For those columns the row {"1", "ab"} becomes "1, 'ab'" and {"1", nullptr}
                // becomes "1, NULL".
                values += (i ? ", " : "") + (row[i] ? quote + row[i] + quote : "NULL");
            }
            table.Post();
            sqlite.Execute("INSERT INTO " + name + " VALUES (" + values + ")");
        }
    }
    // Drops the table on both sides, so that a test can make the name again with other columns or
    // rows.
    void DropTable(const std::string& name) {
        sqlite.Execute("DROP TABLE " + name);
        TZEMTable table;
        file.Attach(table, name);
        table.DeleteTable();
    }
    // The operator takes over the table object but only points at the fixture's database, so it
    // must not outlive the fixture.
    std::unique_ptr<TZEMAOTable> Scan(const std::string& name) {
        auto table = std::make_unique<TZEMTable>();
        file.Attach(*table, name);
        return std::make_unique<TZEMAOTable>(name, std::move(table), &file.database, "");
    }
    // Dereferences ResultTable, so the operator must already have its result.
    static std::vector<std::string> Rows(TZEMAO& op) { return Sorted(ResultRows(*op.ResultTable)); }
    std::vector<std::string> SqliteRows(const std::string& query) {
        return Sorted(sqlite.Rows(query));
    }
    // Compares rows as text, so "10" comes before "2"; duplicates stay, and a row missing once
    // still shows.
    static std::vector<std::string> Sorted(std::vector<std::string> rows) {
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    TableFile file;
    test::SqliteOracle sqlite;
};

// The select list of an operator: the named fields, each "NAME" or "NAME AS ALIAS".
inline void SelectFields(TZEMAO& op, const std::vector<std::string>& names, bool distinct = false) {
    std::vector<TZEMSelectListItem> items(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // "K AS X" splits into field K and alias X; without " AS ", npos makes substr take the
        // whole name and the alias stays unset.
        const std::size_t as = names[i].find(" AS ");
        items[i].FieldName = names[i].substr(0, as);
        if (as != std::string::npos) items[i].Alias = names[i].substr(as + 4);
    }
    // Passes the last item's index, not the count: three names give 2, an empty list -1.
    op.ResolveSelectList(items, static_cast<std::int32_t>(items.size()) - 1, distinct);
}

}  // namespace orlo::engine::testing
