// Small tables for operator tests, made twice from one list of rows: in a database file of
// the engine and in an in-memory SQLite database. Scans, conditions parsed from text (field
// references unbound until an operator binds them) and the rows of a result, sorted so that
// two results compare as multisets. NULL is written and read as "-".
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/engine_startup.h"
#include "engine/components/framework/field.h"
#include "engine/sql/ao.h"
#include "engine/sql/ao_table.h"
#include "engine/sql/expression.h"
#include "engine/sql/lexer.h"
#include "engine/sql/sql_registration.h"
#include "tests/engine/components/table_test_util.h"

namespace orlo::engine::testing {

// A column: its name and whether it holds text (STRING(8)) rather than INTEGER; another
// engine type where given (values set as text; SQLite keeps INTEGER or TEXT).
struct TableColumn {
    std::string name;
    bool text = false;
    TFieldType engineType = ftUnknown;
};
using TableRow = std::vector<const char*>;  // nullptr is NULL

class OperatorTables : public ::testing::Test {
  protected:
    OperatorTables() {
        RegisterSqlExpressionParser();
        sqlite3_open(":memory:", &db_);
    }
    ~OperatorTables() override { sqlite3_close(db_); }

    void MakeTable(const std::string& name, const std::vector<TableColumn>& columns,
                   const std::vector<TableRow>& rows) {
        TZEMTable table;
        file.Attach(table, name);
        std::string sql = "CREATE TABLE " + name + " (";
        for (const TableColumn& column : columns) {
            if (column.engineType != ftUnknown) {
                table.FieldDefs().Add(column.name, column.engineType);
            } else if (column.text) {
                table.FieldDefs().Add(column.name, ftString, 8);
            } else {
                table.FieldDefs().Add(column.name, ftInteger);
            }
            sql += (&column == &columns.front() ? "" : ", ") + column.name +
                   (column.text ? " TEXT" : " INTEGER");
        }
        table.CreateTable();
        Sql(sql + ")");
        table.Open();
        for (const TableRow& row : rows) {
            std::string values;
            table.Append();
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const char* value = row[i];
                if (value != nullptr) table.Fields(static_cast<std::int32_t>(i)).SetAsString(value);
                const std::string quoted = columns[i].text
                                               ? "'" + std::string(value ? value : "") + "'"
                                               : std::string(value ? value : "");
                values += (i == 0 ? "" : ", ") + (value == nullptr ? "NULL" : quoted);
            }
            table.Post();
            Sql("INSERT INTO " + name + " VALUES (" + values + ")");
        }
    }

    std::unique_ptr<TZEMAOTable> Scan(const std::string& name, const std::string& alias = "") {
        auto table = std::make_unique<TZEMTable>();
        file.Attach(*table, name);
        return std::make_unique<TZEMAOTable>(name, std::move(table), &file.database, alias);
    }

    // A condition (or a value expression) whose field references no cursor has bound.
    static std::unique_ptr<TZEMExpression> Condition(const std::string& text) {
        return Parse(text, &TZEMExpression::ParseCondition);
    }
    static std::unique_ptr<TZEMExpression> Value(const std::string& text) {
        return Parse(text, &TZEMExpression::ParseValueExpression);
    }

    void Sql(const std::string& text) {
        ASSERT_EQ(sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << text;
    }

    // Rows as "a|b|c", sorted.
    std::vector<std::string> SqliteRows(const std::string& query) {
        std::vector<std::string> rows;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, query.c_str(), -1, &statement, nullptr), SQLITE_OK)
            << query << ": " << sqlite3_errmsg(db_);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const auto* text = sqlite3_column_text(statement, i);
                row +=
                    (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "-");
            }
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // The rows of a prepared (materialised) operator in the same form.
    static std::vector<std::string> Rows(TZEMAO& op) {
        TZEMTable& table = *op.ResultTable;
        std::vector<std::string> rows;
        for (table.First(); !table.Eof(); table.Next()) {
            std::string row;
            for (std::int32_t i = 0; i < table.FieldCount(); ++i) {
                TField& field = table.Fields(i);
                row += (i ? "|" : "") + (field.IsNull() ? std::string("-") : field.GetAsString());
            }
            rows.push_back(row);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }

  private:
    static std::unique_ptr<TZEMExpression> Parse(const std::string& text,
                                                 void (TZEMExpression::*parse)(TZEMQuery*,
                                                                               TZEMLexer*)) {
        auto expression = std::make_unique<TZEMExpression>();
        TZEMLexer lexer(text, nullptr);
        lexer.NextCommand();
        (expression.get()->*parse)(nullptr, &lexer);
        expression->Lexer = nullptr;
        return expression;
    }

    // The engine's session "Default" and global databases, before the file opens.
    struct Started {
        Started() { EngineStartup(); }
    } started_;

  protected:
    TableFile file;

  private:
    sqlite3* db_ = nullptr;
};

}  // namespace orlo::engine::testing
