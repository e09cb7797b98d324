// A database file for table component tests: created through the storage layer, open in a
// database component named "db" (multi-user when asked), with every lock wait of the
// storage engine and of the table component cut to a few milliseconds while it lives; a
// small table of the records 1, 2 and 3 on request.
#pragma once

#include <cstdint>
#include <string>

#include "engine/components/database.h"
#include "engine/components/framework/field.h"
#include "engine/components/table.h"
#include "tests/engine/storage/cursor_test_util.h"

namespace orlo::engine::testing {

class TableFile {
  public:
    explicit TableFile(bool multiUser = false) {
        TZEMTable::Waits = {3, 1, 3, 1};
        database.SetDatabaseName("db");
        database.SetDatabaseFileName(storage.file);
        database.MultiUser = multiUser;
        database.Open();
    }
    ~TableFile() { TZEMTable::Waits = {}; }
    // Opened again exclusively, as the console opens its database: scans take no table locks.
    void ReopenExclusively() {
        database.Close();
        database.Exclusive = true;
        database.Open();
    }
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;

    void Attach(TZEMTable& table, const std::string& tableName) {
        table.SetDatabaseName("db");
        table.SetTableName(tableName);
    }

    // A table of one integer field holding the records 1, 2 and 3.
    void CreateOneTwoThree(const std::string& tableName, const std::string& fieldName) {
        TZEMTable create;
        Attach(create, tableName);
        create.FieldDefs().Add(fieldName, ftInteger);
        create.CreateTable();
        create.Open();
        for (std::int32_t k = 1; k <= 3; ++k) {
            create.Append();
            create.Fields(0).SetAsInteger(k);
            create.Post();
        }
    }

    CursorDatabase storage;
    TZEMDatabase database;
};

// Creates table (attached, closed) as T (K INTEGER, V STRING(10)) with a primary index "PK"
// on K and an index "ByV" on V.
inline void CreateKeyValueTable(TZEMTable& table) {
    table.FieldDefs().Add("K", ftInteger);
    table.FieldDefs().Add("V", ftString, 10);
    table.IndexDefs().Add("PK", "K", ixPrimary | ixUnique);
    table.IndexDefs().Add("ByV", "V", 0);
    table.CreateTable();
}

}  // namespace orlo::engine::testing
