// What tests of relational operators share: the rows of a result table as texts, the
// temporary result tables that "TEMP" holds (none may be left once a tree is freed), and
// the engine's shutdown at the end of the program.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/engine_startup.h"
#include "engine/components/framework/field.h"
#include "engine/components/session.h"
#include "engine/components/session_list.h"
#include "engine/components/table.h"

namespace orlo::engine::testing {

// Shuts the engine down at the end of the program when a test started it; registered once
// for every test file that includes this header.
class EngineShutdownEnvironment : public ::testing::Environment {
  public:
    void TearDown() override { EngineShutdown(); }
};
inline ::testing::Environment* const engineShutdown =
    ::testing::AddGlobalTestEnvironment(new EngineShutdownEnvironment);

// Each row as its fields' texts joined by "|", NULL as "-", in the table's order.
inline std::vector<std::string> ResultRows(TZEMTable& table) {
    std::vector<std::string> rows;
    for (table.First(); !table.Eof(); table.Next()) {
        std::string row;
        for (std::int32_t i = 0; i < table.FieldCount(); ++i) {
            TField& field = table.Fields(i);
            row += (i ? "|" : "") + (field.IsNull() ? std::string("-") : field.GetAsString());
        }
        rows.push_back(row);
    }
    return rows;
}

// The names of the operators' result tables in "TEMP" of the default session.
inline std::vector<std::string> TemporaryResultTables() {
    TZEMDatabase* temp = DefaultSession()->OpenDatabase("TEMP");
    std::vector<std::string> names;
    temp->GetTableNames(names);
    DefaultSession()->CloseDatabase(temp);
    std::vector<std::string> ours;
    for (const std::string& name : names) {
        if (name.rfind("TEMPORARY_TABLE_", 0) == 0) ours.push_back(name);
    }
    return ours;
}

}  // namespace orlo::engine::testing
