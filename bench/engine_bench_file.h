// The engine's side of a benchmark: a fresh database file in the scratch folder, open in a
// database component named "bench", and a bulk fill of a table in one transaction committed
// without flush (as SQLite's side runs with synchronous=OFF). Open exclusively, as the console
// opens its database, the file takes no table locks; SQLite's side then runs in exclusive
// locking mode.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "bench/bench_folder.h"
#include "engine/components/database.h"
#include "engine/components/framework/field.h"
#include "engine/components/table.h"

namespace orlo::engine {

class EngineBenchFile {
  public:
    explicit EngineBenchFile(const std::string& fileName, bool exclusive = false) {
        const std::string file = BenchFolder() + "/" + fileName;
        std::filesystem::remove(file);
        database.SetDatabaseName("bench");
        database.Exclusive = exclusive;
        database.SetDatabaseFileName(file);
        database.CreateDatabase();
        database.Open();
    }

    // Points a table component at the table of that name in this file.
    static void Attach(TZEMTable& table, const std::string& tableName) {
        table.SetDatabaseName("bench");
        table.SetTableName(tableName);
    }

    // Appends records 0 to rows-1 to an existing table, after set has given record i its values.
    void Fill(const std::string& tableName, int rows,
              const std::function<void(TZEMTable&, int)>& set) {
        TZEMTable table;
        Attach(table, tableName);
        table.Open();
        database.StartTransaction();
        for (int i = 0; i < rows; ++i) {
            table.Append();
            set(table, i);
            table.Post();
        }
        database.Commit(false);
        table.Close();
    }

    TZEMDatabase database;
};

}  // namespace orlo::engine
