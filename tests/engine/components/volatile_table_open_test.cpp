// A table component opening a MEMORY or TEMP table under columns of its own checks their
// types as their conversion to engine definitions checks them, instead of converting them,
// since only a cursor that creates a missing table reads those: the fields, rows and errors
// are those of the conversion at every opening (TZEMTable::VolatileOpensCheckColumnsOnlyAllowed
// off), for columns that are the table's, fewer, of other types or sizes, missing from the
// table, of a negative size or of no type the engine stores (the first such column raising);
// and a statement's MEMORY and TEMP results alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/sql_registration.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

struct Column {
    const char* name;
    TFieldType type;
    std::int32_t size;
};

struct Columns {
    const char* shows;
    std::vector<Column> columns;
    std::int32_t raises;  // The native code of the opening's error, 0 where it opens.
};

// The table: ID INTEGER, NAME STRING(12), PRICE FLOAT. The first column that fails decides
// the error.
const Columns kColumns[] = {
    {"the table's own", {{"ID", ftInteger, 0}, {"NAME", ftString, 12}, {"PRICE", ftFloat, 0}}, 0},
    {"fewer, in another order", {{"PRICE", ftFloat, 0}, {"ID", ftInteger, 0}}, 0},
    {"another type", {{"ID", ftString, 8}, {"NAME", ftString, 12}}, 0},
    {"another size", {{"NAME", ftString, 4}}, 0},
    {"a column the table lacks", {{"ID", ftInteger, 0}, {"NOTE", ftString, 5}}, 0},
    {"a negative size after a good column", {{"ID", ftInteger, 0}, {"NAME", ftString, -3}}, 30007},
    {"a type the catalogue lacks", {{"ID", ftInteger, 0}, {"NAME", ftUnknown, 0}}, 30289},
    {"a cursor type, the only column", {{"ID", ftCursor, 0}}, 30289},
    {"a negative size before a type the catalogue lacks",
     {{"NAME", ftString, -3}, {"ID", ftUnknown, 0}},
     30007},
    {"a type the catalogue lacks before a negative size",
     {{"ID", ftUnknown, 0}, {"NAME", ftString, -3}},
     30289},
};

// The fields and rows of the table opened under the columns, or the error it raised.
std::vector<std::string> Opened(const std::string& database, const Columns& columns) {
    TZEMTable table;
    table.SetDatabaseName(database);
    table.SetTableName("T");
    for (const Column& column : columns.columns) {
        table.FieldDefs().Add(column.name, column.type, column.size);
    }
    std::vector<std::string> seen;
    try {
        table.Open();
    } catch (const std::exception& e) {
        const auto* engine = dynamic_cast<const EZEMException*>(&e);
        seen.push_back((engine != nullptr ? std::to_string(engine->NativeError()) + " " : "") +
                       e.what());
        return seen;
    }
    for (std::int32_t i = 0; i < table.FieldCount(); ++i) {
        seen.push_back(table.Fields(i).FieldName + " " +
                       std::to_string(static_cast<int>(table.Fields(i).DataType())) + " " +
                       std::to_string(table.Fields(i).Size()));
    }
    for (table.First(); !table.Eof(); table.Next()) {
        std::string row;
        for (std::int32_t i = 0; i < table.FieldCount(); ++i) {
            row += (i != 0 ? "|" : "") + table.Fields(i).GetAsString();
        }
        seen.push_back(row);
    }
    return seen;
}

TEST(VolatileTableOpen, ColumnsCheckedOnlyShowWhatTheirConversionShows) {
    testing::TableFile file;
    for (const char* database : {"MEMORY", "TEMP"}) {
        TZEMTable create;
        create.SetDatabaseName(database);
        create.SetTableName("T");
        create.FieldDefs().Add("ID", ftInteger);
        create.FieldDefs().Add("NAME", ftString, 12);
        create.FieldDefs().Add("PRICE", ftFloat);
        create.CreateTable();
        create.Open();
        for (std::int32_t id = 1; id <= 3; ++id) {
            create.Append();
            create.Fields(0).SetAsInteger(id);
            create.Fields(1).SetAsString("name " + std::to_string(id));
            create.Fields(2).SetAsFloat(id * 2.5);
            create.Post();
        }
        create.Close();
        for (const Columns& columns : kColumns) {
            SCOPED_TRACE(std::string(database) + ": " + columns.shows);
            std::vector<std::string> seen[2];
            for (const bool checkOnly : {false, true}) {
                const test::ScopedSwitch allowed(TZEMTable::VolatileOpensCheckColumnsOnlyAllowed,
                                                 checkOnly);
                seen[checkOnly] = Opened(database, columns);
            }
            EXPECT_EQ(seen[1], seen[0]);
            ASSERT_FALSE(seen[0].empty());
            EXPECT_EQ(seen[0][0].rfind(std::to_string(columns.raises) + " ", 0) == 0,
                      columns.raises != 0)
                << seen[0][0];
        }
        create.DeleteTable();
    }
}

// A statement's result is a TEMP table (or a MEMORY one INTO MEMORY): its rows are the same.
TEST(VolatileTableOpen, StatementResultsShowWhatConvertedOpeningsShow) {
    RegisterSqlExpressionParser();
    testing::TableFile file;
    file.CreateOneTwoThree("R", "K");
    const char* const selects[] = {
        "SELECT * FROM R",
        "SELECT K, K * 2 AS D FROM R ORDER BY K DESC",
        "SELECT K INTO MEMORY COPIED FROM R",
    };
    for (const char* select : selects) {
        SCOPED_TRACE(select);
        std::vector<std::string> seen[2];
        for (const bool checkOnly : {false, true}) {
            const test::ScopedSwitch allowed(TZEMTable::VolatileOpensCheckColumnsOnlyAllowed,
                                             checkOnly);
            TZEMQuery query;
            query.SetDatabaseName("db");
            query.SetSQL(select);
            query.Open();
            for (query.First(); !query.Eof(); query.Next()) {
                std::string row;
                for (std::int32_t i = 0; i < query.FieldCount(); ++i) {
                    row += query.Fields(i).FieldName + "=" + query.Fields(i).GetAsString() + " ";
                }
                seen[checkOnly].push_back(row);
            }
            query.Close();
            if (std::string(select).find("MEMORY") != std::string::npos) {
                TZEMTable copied;
                copied.SetDatabaseName("MEMORY");
                copied.SetTableName("COPIED");
                copied.DeleteTable();
            }
        }
        EXPECT_EQ(seen[1], seen[0]);
        EXPECT_EQ(seen[1].size(), 3u);
    }
}

}  // namespace
}  // namespace orlo::engine
