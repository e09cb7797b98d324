// Console database files for the installer's tests: a file made from any schema script,
// every table filled with generated rows (full-length texts, NULLs in nullable columns,
// BLOBs holding NUL bytes), and dumps of chosen columns of a table in key order. The
// engine must be started and its SQL layer registered.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "setup/schema/console_schema.h"

namespace orlo::setup::test {

using engine::TField;
using engine::TZEMDatabase;
using engine::TZEMTable;

// Queries and tables in these helpers reach the database only through this name, so a RigDatabase
// must be alive while they are in use.
inline constexpr char kRigDatabase[] = "rig";

// Erases the first match only. The throw makes a change in the schema script's wording stop the
// test, where a silent miss would leave the column in and make the "previous" schema equal to the
// current one.
inline void Remove(std::string& text, const std::string& part) {
    const std::size_t at = text.find(part);
    if (at == std::string::npos) throw std::logic_error("schema lacks: " + part);
    text.erase(at, part.size());
}

// Opens the file as the component "rig" for the life of the object.
class RigDatabase {
  public:
    // Sets properties and opens nothing, so CreateDatabaseFile can still call CreateDatabase
    // before the first Open.
    RigDatabase(const std::string& path, const std::string& password) {
        database_.SetDatabaseName(kRigDatabase);
        database_.SilentMode = true;
        database_.Exclusive = true;
        database_.Password = password;
        database_.EncryptionAlgorithm = password.empty() ? 0 : 1;
        database_.SetDatabaseFileName(path);
    }
    TZEMDatabase& operator*() { return database_; }
    std::vector<std::string> TableNames() {
        std::vector<std::string> names;
        database_.GetTableNamesChecked(names);
        return names;
    }

  private:
    TZEMDatabase database_;
};

// A text of exactly `size` characters that differs for every row and column.
inline std::string FullText(int row, int column, int size) {
    // Row 3, column 2, size 8 starts as "3-2-" and is filled by position to "3-2-efgh". With size
    // 3 the loop adds nothing and the resize cuts the prefix to "3-2".
    std::string text = std::to_string(row) + "-" + std::to_string(column) + "-";
    while (static_cast<int>(text.size()) < size) text += static_cast<char>('a' + text.size() % 26);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

// The value depends only on the row, the column's position and the field's type, so seeding twice
// gives the same data. Rows 3, 7, 11 and so on leave every field that is not Required NULL,
// whatever its type; Required fields get a value in those rows too.
inline void SetGenerated(TField& field, int row, int column) {
    if (!field.Required && row % 4 == 3) {
        field.Clear();
        return;
    }
    switch (field.DataType()) {
        case engine::ftString:
            field.SetAsString(FullText(row, column, field.Size()));
            break;
        case engine::ftBoolean:
            field.SetAsBoolean(row % 2 == 0);
            break;
        case engine::ftFloat:
        case engine::ftCurrency:
            // Steps of a quarter are exact in binary: row 5, column 3 gives 5.75.
            field.SetAsFloat(row % 90 + 0.25 * column);
            break;
        case engine::ftDate:
        case engine::ftTime:
        case engine::ftDateTime:
            field.SetAsDateTime(45000 + row + 0.5);
            break;
        default:
            if (field.IsBlob()) {
                // The explicit length 6 keeps both NULs of the literal; without it the string
                // would end at the first one and be empty.
                field.SetAsString(std::string("\0blob\0", 6) + std::to_string(row) +
                                  std::string(1, '\0'));
            } else if (field.FieldName == "VAT") {
                // Cycles through 0, 1 and 2, the range the schema's MINVALUE and MAXVALUE allow
                // for this column.
                field.SetAsInteger(row % 3);
            } else {
                // Never zero, and different in each row of a column: column 3 holds 4, 11, 18 for
                // rows 0, 1, 2.
                field.SetAsInteger(row * 7 + column + 1);
            }
    }
}

// Derives the earlier schema from the current script, so the two differ only in the parts removed
// here. Each part must match the script exactly, including the blanks before line ends.
inline std::string PreviousSchemaScript() {
    std::string script(ConsoleSchemaScript());
    Remove(script, "  VAT BYTE DEFAULT 2 MINVALUE 0 MAXVALUE 2,\n");
    Remove(script, "  'ORDER' INTEGER,\n");
    Remove(script, "  CUSTOMERNAME VARCHAR(40), \n");
    // The index names the removed column, so it has to go too, together with the comma before it.
    Remove(script, ", \n  INDEX ICUSTOMERNAME (CUSTOMERNAME)");
    Remove(script, "  CURRENCY2 VARCHAR(3), \n");
    return script;
}

inline void CreateDatabaseFile(const std::string& path, const std::string& password,
                               const std::string& script) {
    RigDatabase database(path, password);
    (*database).CreateDatabase();
    (*database).Open();
    engine::TZEMQuery sql;
    sql.SetDatabaseName(kRigDatabase);
    sql.SetSQL(script);
    sql.ExecSQL();
    sql.Close();
}

// Row numbers start at 0 in each table, so with 12 rows a nullable column has NULL in three of
// them.
inline void SeedEveryTable(const std::string& path, const std::string& password, int rows) {
    RigDatabase database(path, password);
    for (const std::string& name : database.TableNames()) {
        TZEMTable table;
        table.SetDatabaseName(kRigDatabase);
        table.SetTableName(name);
        table.Open();
        for (int row = 0; row < rows; ++row) {
            table.Append();
            for (int column = 0; column < table.FieldCount(); ++column) {
                SetGenerated(table.Fields(column), row, column);
            }
            table.Post();
        }
        table.Close();
    }
}

// Names are listed in field order, and DumpColumns can take such a list later, after the file has
// been rebuilt.
inline std::map<std::string, std::vector<std::string>> TableColumns(const std::string& path,
                                                                    const std::string& password) {
    RigDatabase database(path, password);
    std::map<std::string, std::vector<std::string>> columns;
    for (const std::string& name : database.TableNames()) {
        TZEMTable table;
        table.SetDatabaseName(kRigDatabase);
        table.SetTableName(name);
        table.Open();
        for (int column = 0; column < table.FieldCount(); ++column) {
            columns[name].push_back(table.Fields(column).FieldName);
        }
        table.Close();
    }
    return columns;
}

// Fields are looked up by name, so the column list of an old file also fits a rebuilt table that
// has gained columns, and the two dumps can be compared directly. The values 1, NULL and "ab" give
// the row "1|-|ab".
inline std::vector<std::string> DumpColumns(const std::string& path, const std::string& password,
                                            const std::string& name,
                                            const std::vector<std::string>& columns) {
    // Declared before the table, so it is destroyed after it.
    RigDatabase database(path, password);
    TZEMTable table;
    table.SetDatabaseName(kRigDatabase);
    table.SetTableName(name);
    table.Open();
    std::vector<std::string> rows;
    for (table.First(); !table.Eof(); table.Next()) {
        std::string row;
        for (const std::string& column : columns) {
            TField& field = table.FieldByName(column);
            if (!row.empty()) row += '|';
            row += field.IsNull() ? std::string("-") : field.GetAsString();
        }
        rows.push_back(row);
    }
    table.Close();
    return rows;
}

}  // namespace orlo::setup::test
