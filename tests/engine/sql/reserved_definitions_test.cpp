// Lists that take room for all their items at once: column definition lists
// (TFieldDefs::ReservedAllowed) and a dataset's owned components as its fields are made
// (TDataSet::OwnedFieldsReservedAllowed). Tables made by SQL and by a table component's
// definitions, wider than the steps a list grows by, opened (and opened again) by a table and
// by queries (a star, DISTINCT, aliases) show the definitions (framework, declared and fields),
// owned components, rows and file bytes of lists grown one by one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/sql/ddl_test_database.h"
#include "tests/engine/sql/kept_parse_steps.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

// Eleven columns: a list growing one by one moves its items at 2, 4 and 8.
constexpr const char* kCreate =
    "CREATE TABLE W (K INTEGER NOT NULL, A VARCHAR(8), B INTEGER DEFAULT 3, C FLOAT, "
    "D VARCHAR(12) NOT NULL, E SMALLINT, F VARCHAR(4), G INTEGER, H FLOAT, I VARCHAR(6), "
    "J INTEGER, PRIMARY KEY (K))";

const char* const kSelects[] = {
    "SELECT * FROM W",
    "SELECT DISTINCT A, E FROM W",
    "SELECT J AS X, I, H, G, F, E, D, C, B, A, K AS Y FROM W WHERE K > 1",
};

const testing::SwitchedPath kSwitches[] = {
    {"column definitions", &TFieldDefs::ReservedAllowed},
    {"a dataset's owned fields", &TDataSet::OwnedFieldsReservedAllowed},
};

// A data set's framework definitions, fields and owned components, one line each.
void AddShape(TDataSet& dataSet, std::vector<std::string>& lines) {
    TFieldDefs& defs = dataSet.FieldDefs();
    for (std::int32_t i = 0; i < defs.Count(); ++i) {
        const TFieldDef& def = defs[i];
        lines.push_back("def " + def.Name + " " + std::to_string(def.DataType) + " " +
                        std::to_string(def.Size) + " " + std::to_string(def.Required) + " " +
                        std::to_string(def.FieldNo));
    }
    for (std::int32_t i = 0; i < dataSet.FieldCount(); ++i) {
        TField& field = dataSet.Fields(i);
        lines.push_back("field " + field.FieldName + " " + std::to_string(field.FieldNo) + " " +
                        std::to_string(field.DataType()) + " " + std::to_string(field.Size()));
    }
    for (TComponent* owned : dataSet.Components()) {
        const auto* field = dynamic_cast<TField*>(owned);
        lines.push_back("owned " + (field != nullptr ? field->FieldName : owned->GetName()));
    }
}

struct Outcome {
    std::vector<std::string> lines;
    std::string bytes;
};

Outcome RunWith(bool& allowed, bool on) {
    const test::ScopedSwitch path(allowed, on);
    testing::SqlDatabase db;
    db.Run(kCreate);
    for (int k = 0; k < 6; ++k) {
        const std::string n = std::to_string(k);
        db.Run("INSERT INTO W (K, A, C, D, E, F, G, H, I, J) VALUES (" + n + ", 'a" +
               std::to_string(k % 2) + "', " + n + ".5, 'd" + n + "', " + std::to_string(k % 3) +
               ", 'f', " + std::to_string(10 - k) + ", 0.25, 'i" + n + "', " +
               std::to_string(k * k) + ")");
    }
    Outcome outcome;
    outcome.lines = db.Describe("W");
    {
        TZEMTable table;
        table.SetDatabaseName("db");
        table.SetTableName("W");
        // A component owned before the fields are made stays ahead of them.
        (new TComponent(&table))->SetName("before");
        for (int opening = 0; opening < 2; ++opening) {
            table.Open();
            AddShape(table, outcome.lines);
            for (const std::string& row : testing::DataSetRows(table)) {
                outcome.lines.push_back(row);
            }
            table.Close();
            AddShape(table, outcome.lines);
        }
    }
    for (const char* sql : kSelects) {
        outcome.lines.push_back(sql);
        const auto query = testing::OpenedQuery(sql);
        AddShape(*query, outcome.lines);
        for (const std::string& row : testing::DataSetRows(*query)) outcome.lines.push_back(row);
    }
    // A table made from a table component's framework definitions.
    {
        TZEMTable made;
        made.SetDatabaseName("db");
        made.SetTableName("V");
        for (int i = 0; i < 10; ++i) {
            made.FieldDefs().Add("V" + std::to_string(i), i % 2 == 0 ? ftInteger : ftString,
                                 i % 2 == 0 ? 0 : 6, i == 0);
        }
        made.CreateTable();
        made.Open();
        made.Append();
        for (int i = 0; i < 10; ++i) made.Fields(i).SetAsString(std::to_string(i));
        made.Post();
        AddShape(made, outcome.lines);
    }
    const std::vector<std::string> made = db.Describe("V");
    outcome.lines.insert(outcome.lines.end(), made.begin(), made.end());
    db.Close();
    outcome.bytes = test::DatabaseBytesWithoutWriteCounters(db.storage.file);
    return outcome;
}

TEST(ReservedDefinitions, ShowTheDefinitionsRowsAndFileOfListsGrownOneByOne) {
    for (const auto& kind : kSwitches) {
        SCOPED_TRACE(kind.name);
        const Outcome reserved = RunWith(*kind.allowed, true);
        const Outcome grown = RunWith(*kind.allowed, false);
        ASSERT_EQ(reserved.lines.size(), grown.lines.size());
        for (std::size_t i = 0; i < reserved.lines.size(); ++i) {
            EXPECT_EQ(reserved.lines[i], grown.lines[i]) << "line " << i;
        }
        EXPECT_EQ(reserved.bytes, grown.bytes);
        EXPECT_GT(reserved.lines.size(), 60u);
    }
}

}  // namespace
}  // namespace orlo::engine
