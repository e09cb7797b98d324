// For the tests of the writing statements: a database component named "crash" over a file
// with a query on it, and a table (ID, K) of two integer columns with one index on K, made
// through the table component and filled with the records ID = 1..rows, K = key(ID).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/components/database.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/components/table.h"

namespace orlo::engine::testing {

// Runs `body` over the file open in a database component named "crash".
inline void WithDatabase(const std::string& file, const std::function<void(TZEMQuery&)>& body) {
    TZEMDatabase database;
    database.SetDatabaseName("crash");
    database.SetDatabaseFileName(file);
    database.Open();
    TZEMQuery query;
    query.SetDatabaseName("crash");
    body(query);
}

inline void CreateKeyedTable(const std::string& database, const std::string& name,
                             const std::string& index, TIndexOptions options, int rows = 0,
                             const std::function<std::int64_t(int)>& key = {}) {
    TZEMTable table;
    table.SetDatabaseName(database);
    table.SetTableName(name);
    table.FieldDefs().Add("ID", ftInteger, 0);
    table.FieldDefs().Add("K", ftInteger, 0);
    table.CreateTable();
    table.AddIndex(index, "K", options);
    if (rows == 0) return;
    table.Open();
    for (int i = 1; i <= rows; ++i) {
        table.Append();
        table.Fields(0).SetAsInteger(i);
        table.Fields(1).SetAsInteger(key(i));
        table.Post();
    }
}

}  // namespace orlo::engine::testing
