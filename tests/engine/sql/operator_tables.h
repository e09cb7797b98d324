// Small tables for operator tests, made twice from one list of rows: in a database file of
// the engine and in SQLite. Scans, conditions parsed from text (field references unbound
// until an operator binds them) and the rows of a result, sorted so that two results
// compare as multisets.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/engine_startup.h"
#include "engine/components/framework/field.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/operators/ao.h"
#include "engine/sql/operators/ao_table.h"
#include "engine/sql/parsing/lexer.h"
#include "engine/sql/sql_registration.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/operator_results.h"
#include "tests/support/sqlite_oracle.h"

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
    OperatorTables() { RegisterSqlExpressionParser(); }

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

    void Sql(const std::string& text) { oracle_.Execute(text); }

    // Rows as "a|b|c", sorted.
    std::vector<std::string> SqliteRows(const std::string& query) {
        return Sorted(oracle_.Rows(query));
    }
    // Rows in the query's own order.
    std::vector<std::string> SqliteRowsInOrder(const std::string& query) {
        return oracle_.Rows(query);
    }
    // The rows of a prepared (materialised) operator in the same form.
    static std::vector<std::string> Rows(TZEMAO& op) { return Sorted(ResultRows(*op.ResultTable)); }

  private:
    static std::vector<std::string> Sorted(std::vector<std::string> rows) {
        std::sort(rows.begin(), rows.end());
        return rows;
    }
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
    test::SqliteOracle oracle_;
};

// The select list of an operator: the named fields, each "NAME" or "NAME AS ALIAS".
inline void SelectFields(TZEMAO& op, const std::vector<std::string>& names, bool distinct = false) {
    std::vector<TZEMSelectListItem> items(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::size_t as = names[i].find(" AS ");
        items[i].FieldName = names[i].substr(0, as);
        if (as != std::string::npos) items[i].Alias = names[i].substr(as + 4);
    }
    op.ResolveSelectList(items, static_cast<std::int32_t>(items.size()) - 1, distinct);
}

}  // namespace orlo::engine::testing
