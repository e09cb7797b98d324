// The database and table base classes: sessions, the open-table list with its case-blind
// lookup, freeing an unused object and the process-wide list, and the base table slots
// (cursor layout, delete and rename guards, column renaming).
#include "engine/storage/tables/database_data.h"

#include <gtest/gtest.h>

#include "engine/foundation/values/data_types.h"
#include "engine/storage/file/design_time_mode.h"
#include "engine/storage/index/index_manager.h"
#include "engine/storage/records/base_session.h"
#include "engine/storage/records/cursor.h"
#include "engine/storage/records/field_manager.h"
#include "engine/storage/tables/database_list.h"
#include "engine/storage/tables/table_data.h"
#include "tests/engine/storage/field_test_util.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/engine/storage/stub_table.h"

namespace orlo::engine::testing {
namespace {

// Rollback does nothing, so these tests can attach and detach sessions without a transaction
// behind them.
class PlainSession : public TZEMBaseSession {
  public:
    void Rollback() override {}
};

// A table with the base behaviour only; the record slots are not used here.
class PlainTable : public StubTable {
  public:
    using StubTable::StubTable;
    // Notes only the column number, which shows the test which columns the base class picks out in
    // ReleaseAllBlobCaches.
    void ReleaseBlobCache(TZEMCursor*, std::uint8_t*, std::int32_t fieldNo) override {
        released.push_back(fieldNo);
    }
    void RollbackTable(std::int32_t sessionId) override { rolledBack.push_back(sessionId); }

    std::vector<std::int32_t> released, rolledBack;
};

// The least a database must supply to the base class: how to make a table and where object ids
// come from. Sharing, lookup and freeing stay the base's own, so the tests exercise those.
class PlainDatabase : public TZEMDatabaseData {
  public:
    TZEMTableData* CreateTableData(TZEMCursor* cursor) override {
        auto* table = new PlainTable(this, cursor->TableName);
        table->FieldManager = std::make_unique<TZEMBaseFieldManager>(table);
        table->IndexManager = std::make_unique<TZEMBaseIndexManager>(table);
        // The new table has to enter Tables here. A later cursor with the same name finds it
        // there, and GetTableData does not add it a second time.
        Tables.push_back(table);
        return table;
    }
    // Counts up before returning, so the first id is 1. Making a table takes no id, which is why
    // the three columns set in the last test get exactly 1, 2 and 3.
    std::int32_t GetNextObjectID() override { return ++lastId; }
    std::int32_t lastId = 0;
};

TEST(DatabaseData, OpenTablesAreSharedAndFoundWithoutRegardToCase) {
    PlainDatabase database;
    TZEMCursor first;
    first.TableName = "Bill";
    TZEMCursor second;
    second.TableName = "BILL";
    TZEMTableData* table = database.GetTableData(&first);
    // The first call created the table. This one differs from it only in case and must return the
    // same object, leaving one entry in Tables.
    EXPECT_EQ(database.GetTableData(&second), table);
    EXPECT_EQ(database.FindTableData(&second), table);
    EXPECT_EQ(database.Tables.size(), 1u);
    EXPECT_TRUE(database.TableExists("bill"));
    EXPECT_FALSE(database.TableExists("Bills"));
    std::vector<std::string> names;
    database.GetTableNames(names);
    // The list keeps the spelling of the cursor that first opened the table.
    EXPECT_EQ(names, std::vector<std::string>{"Bill"});
    delete table;
    EXPECT_TRUE(database.Tables.empty()) << "a freed table leaves its database";
    TZEMCursor third;
    third.TableName = "bill";
    // FindTableData only looks: with the table gone it returns null, where GetTableData would
    // create a new one.
    EXPECT_EQ(database.FindTableData(&third), nullptr);
}

TEST(DatabaseData, SessionsAttachWithIdZeroAndUnusedObjectsFreeThemselves) {
    // On the heap, because a successful FreeIfUnused deletes the object itself.
    auto* database = new PlainDatabase;
    DatabaseList().Add(database);
    PlainSession one, two;
    database->ConnectSession(&one);
    database->ConnectSession(&two);
    EXPECT_EQ(one.SessionID, 0);
    EXPECT_EQ(two.SessionID, 0);
    database->DisconnectSession(&one);
    // Session two is still attached, so the call must refuse and leave the object usable for the
    // next line.
    EXPECT_FALSE(database->FreeIfUnused());
    database->DisconnectSession(&two);
    {
        // The list's lock is held around freeing, as the session does it.
        TZEMDatabaseListLock list(DatabaseList());
        // From here on the pointer dangles. The count below only compares its value and does not
        // follow it.
        EXPECT_TRUE(database->FreeIfUnused());
        EXPECT_EQ(std::count(list.Items().begin(), list.Items().end(), database), 0)
            << "the object took itself out of the list";
    }
}

TEST(DatabaseData, RollbackReachesEveryOpenTable) {
    PlainDatabase database;
    TZEMCursor a, b;
    a.TableName = "A";
    b.TableName = "B";
    // The cast holds because CreateTableData makes nothing but PlainTable objects.
    auto* ta = static_cast<PlainTable*>(database.GetTableData(&a));
    auto* tb = static_cast<PlainTable*>(database.GetTableData(&b));
    database.Rollback(3);
    EXPECT_EQ(ta->rolledBack, std::vector<std::int32_t>{3});
    EXPECT_EQ(tb->rolledBack, std::vector<std::int32_t>{3});
}

TEST(TableData, CursorLayoutGuardsAndColumnRenaming) {
    PlainDatabase database;
    TZEMCursor cursor;
    cursor.TableName = "T";
    auto* table = static_cast<PlainTable*>(database.GetTableData(&cursor));
    // A table without columns has no layout and raises 10131, except in design-time mode, where
    // the record size becomes 0. The 99 set below proves that the 0 was really written.
    EXPECT_ENGINE_ERROR(10131, table->InitCursorLayout(&cursor));
    DesignTimeMode = true;
    cursor.RecordSize = 99;
    table->InitCursorLayout(&cursor);
    EXPECT_EQ(cursor.RecordSize, 0);
    // The mode is a global, so it is put back before the rest of the test and any later test run.
    DesignTimeMode = false;

    TZEMFieldDefs defs;
    AddColumns(defs, {{"Amount", aftInteger}, {"Note", aftMemo}, {"Pic", aftBlob}});
    table->SetFieldDefs(defs);
    EXPECT_EQ(defs.GetFieldDef(0)->ObjectID, 1) << "ids go back to the caller's list";
    EXPECT_EQ(table->FieldManager->FieldDefs.GetFieldDef(2)->ObjectID, 3);
    table->InitCursorLayout(&cursor);
    EXPECT_EQ(cursor.FirstFieldOffset, 1);
    // One byte before the first field, 4 for the Integer and 10 each for the Memo and the Blob
    // make 25, the size of the buffer below.
    EXPECT_EQ(cursor.RecordSize, 1 + 4 + 10 + 10);

    std::vector<std::uint8_t> buffer(25);
    table->ReleaseAllBlobCaches(&cursor, buffer.data());
    // Column numbers count from 0: the Memo is 1 and the Blob is 2. Amount has no blob cache and
    // is skipped.
    EXPECT_EQ(table->released, (std::vector<std::int32_t>{1, 2}));

    TZEMIndexDef* index = table->IndexManager->IndexDefs.AddIndexDef();
    index->Name = "ByAmount";
    index->SetColumnCount(2);
    index->Columns[0].FieldName = "AMOUNT";
    index->Columns[1].FieldName = "Note";
    // The old name matches in any case, both in the column list and in the index, which spells it
    // AMOUNT. Both take the new spelling, and the index's other column stays as it was.
    table->RenameField("amount", "Total");
    EXPECT_EQ(table->FieldManager->FieldDefs.GetFieldDef(0)->Name, "Total");
    EXPECT_EQ(index->Columns[0].FieldName, "Total");
    EXPECT_EQ(index->Columns[1].FieldName, "Note");
    EXPECT_ENGINE_ERROR(30343, table->RenameField("Amount", "X"));
    // The new name is compared without regard to case too, so NOTE collides with the existing
    // Note.
    EXPECT_ENGINE_ERROR(30344, table->RenameField("Total", "NOTE"));

    TZEMCursor other;
    table->ConnectCursor(&other);
    // Only the connected cursor stands in the way; the one passed to GetTableData does not count.
    // With true as the second argument the deletion goes through all the same, but the cursor
    // stays connected, so the rename after it is still refused.
    EXPECT_ENGINE_ERROR(20017, table->DeleteTable(nullptr, false));
    table->DeleteTable(nullptr, true);
    EXPECT_ENGINE_ERROR(10150, table->RenameTable("U", nullptr));
    table->DisconnectCursor(&other);
    table->DeleteTable(nullptr, false);
    table->RenameTable("U", nullptr);
    EXPECT_EQ(table->TableName, "U");
}

}  // namespace
}  // namespace orlo::engine::testing
