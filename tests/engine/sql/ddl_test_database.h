// A database file for the statement tests: a database component "db" over a fresh file
// with the SQL layer registered, statements run through a query component, and a table's
// stored definition described as one line per column and per index, so that a test
// compares whole definitions against text written from the expected schema.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/engine_startup.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/foundation/values/data_types.h"
#include "engine/sql/sql_registration.h"
#include "tests/engine/storage/cursor_test_util.h"

namespace orlo::engine::testing {

// "NAME TYPE(size) NOT NULL DEFAULT x MINVALUE x MAXVALUE x" and, for autoincrement
// columns, " INCREMENT n MAXVALUE n".
inline std::string DescribeColumn(const TZEMAdvFieldDef& def) {
    // The export's spelling: VARCHAR for the STRING type, else the catalogue's first name.
    const std::string type =
        def.DataType == aftString ? "VARCHAR" : std::string(AdvancedTypeToName(def.DataType));
    std::string text = def.Name + " " + type;
    if (def.Size > 0) text += "(" + std::to_string(def.Size) + ")";
    if (def.Required) text += " NOT NULL";
    if (!def.DefaultValue.IsNull()) text += " DEFAULT " + def.DefaultValue.GetAsString();
    if (!def.MinValue.IsNull()) text += " MINVALUE " + def.MinValue.GetAsString();
    if (!def.MaxValue.IsNull()) text += " MAXVALUE " + def.MaxValue.GetAsString();
    if (def.DataType >= aftAutoInc && def.DataType <= aftAutoIncCardinal) {
        text += " INCREMENT " + std::to_string(def.AutoincIncrement) + " MAXVALUE " +
                std::to_string(def.AutoincMaxValue);
    }
    return text;
}

// Every field the conversions set, one line per column; a column's id counts from the first
// column's, as each opening of a result makes a new table.
inline std::vector<std::string> DescribeColumnsFully(const TZEMAdvFieldDefs& defs) {
    std::vector<std::string> lines;
    for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
        const TZEMAdvFieldDef& def = *defs.GetItem(i);
        lines.push_back(
            DescribeColumn(def) + " id " + std::to_string(def.FieldID - defs.GetItem(0)->FieldID) +
            " type " + std::to_string(def.DataType) + " auto " +
            std::to_string(def.AutoincInitialValue) + "/" + std::to_string(def.AutoincMinValue) +
            "/" + std::to_string(def.AutoincCycled) + " blob " +
            std::to_string(def.BlobCompressionAlgorithm) + "/" +
            std::to_string(def.BlobCompressionMode) + "/" + std::to_string(def.BlobBlockSize));
    }
    return lines;
}

// "PRIMARY KEY name (fields) DESC (..) NOCASE (..)", "UNIQUE INDEX ..." or "INDEX ...".
inline std::string DescribeIndex(const TZEMAdvIndexDef& def) {
    std::string text = (def.Options & 1)   ? "PRIMARY KEY "
                       : (def.Options & 2) ? "UNIQUE INDEX "
                                           : "INDEX ";
    text += def.Name + " (" + def.Fields + ")";
    if (!def.DescFields.empty()) text += " DESC (" + def.DescFields + ")";
    if (!def.CaseInsFields.empty()) text += " NOCASE (" + def.CaseInsFields + ")";
    return text;
}

// An engine error's message without the " - Native error: n" that follows it.
inline std::string MessageOf(const std::exception& e) {
    const std::string text = e.what();
    return text.substr(0, text.rfind(" - Native error: "));
}

class SqlDatabase {
  public:
    SqlDatabase() {
        EngineStartup();
        RegisterSqlExpressionParser();
        Open();
    }
    // The database closed; reopened by Open (after a child process wrote the file).
    void Close() { database_.reset(); }
    void Open() {
        database_ = std::make_unique<TZEMDatabase>();
        database_->SetDatabaseName("db");
        database_->SetDatabaseFileName(storage.file);
        database_->Open();
    }

    // Runs the text through a query component of "db"; the rows it affected.
    std::int64_t Run(const std::string& sql) {
        TZEMQuery query;
        query.SetDatabaseName("db");
        query.SetSQL(sql);
        query.ExecSQL();
        return query.RowsAffected();
    }

    // The stored definition of a table: its columns, then its indexes, in order.
    std::vector<std::string> Describe(const std::string& tableName) {
        TZEMTable table;
        table.SetDatabaseName("db");
        table.SetTableName(tableName);
        table.Open();
        table.UpdateIndexDefs();
        std::vector<std::string> lines;
        for (std::int32_t i = 0; i < table.AdvFieldDefs().GetCount(); ++i) {
            lines.push_back(DescribeColumn(*table.AdvFieldDefs().GetItem(i)));
        }
        for (std::int32_t i = 0; i < table.AdvIndexDefs.GetCount(); ++i) {
            lines.push_back(DescribeIndex(*table.AdvIndexDefs.GetItem(i)));
        }
        table.Close();
        return lines;
    }

    bool Exists(const std::string& tableName) {
        TZEMTable table;
        table.SetDatabaseName("db");
        table.SetTableName(tableName);
        return table.GetExistsChecked();
    }

    std::int64_t RecordCount(const std::string& tableName) {
        TZEMTable table;
        table.SetDatabaseName("db");
        table.SetTableName(tableName);
        table.Open();
        const std::int64_t count = table.RecordCount();
        table.Close();
        return count;
    }

    TZEMDatabase& Database() { return *database_; }

    CursorDatabase storage;

  private:
    std::unique_ptr<TZEMDatabase> database_;
};

}  // namespace orlo::engine::testing
