// The "MEMORY" database and its table objects: the record storage contract through the
// table (indexes kept in step), cursor placement after deletes, BLOB values in every
// compression through their streams, BLOB blocks that outlive a cancelled edit and are freed
// once the record that held them is rewritten, deleted, emptied or the table goes (the
// leak checker of the sanitizer build sees any block left behind).
#include "engine/storage/tables/memory_table_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/storage/tables/memory_database_data.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/engine/storage/table_record_subject.h"
#include "tests/engine/storage/volatile_table_fixture.h"

namespace orlo::engine::testing {
namespace {

INSTANTIATE_TEST_SUITE_P(
    MemoryTable, RecordStorageContract,
    ::testing::Values(RecordStorageParam{
        "MemoryTable", kContractRecordSize,
        [](std::int32_t) {
            return std::make_unique<TableRecordSubject<TZEMMemoryDatabaseData>>(
                false, [](TZEMTableData&) {});
        }}),
    [](const auto& info) { return info.param.name; });

using MemoryTable = VolatileTable<TZEMMemoryDatabaseData, TZEMMemoryTableData>;

TEST_F(MemoryTable, BlobValuesRoundTripInEveryCompression) {
    ExpectBlobsRoundTripInEveryCompression();
}

TEST_F(MemoryTable, EmptyStreamLeavesNullAndNullReadsEmpty) {
    NewRecord(1);
    PutBlob(*table, cursor, 1, "");
    EXPECT_TRUE(GetBufferBit(1, record.data()));
    ASSERT_TRUE(table->InsertRecord(&cursor));
    TZEMBlobHeader header{1, 2, 3};
    void* data = &header;
    table->ReadBlob(&cursor, 1, record.data(), header, data);
    EXPECT_EQ(header.BlockCount, 0);
    EXPECT_EQ(header.UncompressedSize, 0);
    EXPECT_EQ(header.StoredSize, 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(GetBlob(*table, cursor, 1), "");
}

// A cancelled edit (the stream stored into the buffer, the record read again) keeps the
// stored value; a written update frees the replaced block, and the edit's block is owned.
TEST_F(MemoryTable, ReplacedBlobBlockIsFreedOnlyOnceTheUpdateIsWritten) {
    const TZEMRecordID id = Insert(1, "first value");
    EXPECT_EQ(table->PendingBlobCount(), 0u);
    Load(id);
    PutBlob(*table, cursor, 1, "abandoned edit");
    EXPECT_EQ(table->PendingBlobCount(), 1u);
    Load(id);  // cancel
    EXPECT_EQ(GetBlob(*table, cursor, 1), "first value");
    PutBlob(*table, cursor, 1, "second value");
    PutBlob(*table, cursor, 1, "third value");  // frees the second at once: it was pending
    ASSERT_TRUE(table->UpdateRecord(&cursor));
    Load(id);
    EXPECT_EQ(GetBlob(*table, cursor, 1), "third value");
    // An update that leaves the column alone keeps the block.
    void* block = table->BlobBlockOf(record.data(), 1);
    ASSERT_TRUE(table->UpdateRecord(&cursor));
    Load(id);
    EXPECT_EQ(table->BlobBlockOf(record.data(), 1), block);
    EXPECT_EQ(GetBlob(*table, cursor, 1), "third value");
}

// A second cursor still holding the record as it was read before the first cursor replaced
// its value: the block its buffer names was freed, or is now the first cursor's pending
// block at the same address. It never reads, frees or stores that block: it reads the
// value now stored, its cancel leaves the other's edit alone, its update keeps the stored
// value of the column, and once the record is gone its read raises.
TEST_F(MemoryTable, AStaleBufferOfAnotherCursorNeverReadsFreesOrStoresTheBlockItNames) {
    const TZEMRecordID id = Insert(1, "first value");
    const TZEMRecordID neighbour = Insert(2, "neighbour");
    TZEMCursor other;
    other.TableName = "T";
    table->ConnectCursor(&other);
    std::vector<std::uint8_t> otherRecord = record;
    other.CurrentRecord = otherRecord.data();
    LoadInto(other, otherRecord, id);
    const std::vector<std::uint8_t> staleCopy = otherRecord;

    Load(id);
    PutBlob(*table, cursor, 1, "second value");
    ASSERT_TRUE(table->UpdateRecord(&cursor));
    EXPECT_EQ(GetBlob(*table, other, 1), "second value") << "a freed block";
    TZEMBlobHeader header;
    void* data = nullptr;
    table->ReadBlob(&other, 1, otherRecord.data(), header, data);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(header.UncompressedSize, 12);
    table->FreeBlob(&other, 1, otherRecord.data(), header, data);

    // The first cursor's next edit; the stale buffer names its pending block, as it does
    // when the freed address is given out again.
    Load(id);
    PutBlob(*table, cursor, 1, "edit in progress");
    const std::size_t offset = static_cast<std::size_t>(Fields().GetFieldDef(1)->MemoryOffset);
    std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(offset), sizeof(void*),
                otherRecord.begin() + static_cast<std::ptrdiff_t>(offset));
    EXPECT_EQ(GetBlob(*table, other, 1), "second value") << "another cursor's pending block";
    table->ReleaseAllBlobCaches(&other, otherRecord.data());  // the other cursor cancels
    EXPECT_EQ(table->PendingBlobCount(), 1u);
    ASSERT_TRUE(table->UpdateRecord(&cursor));
    EXPECT_EQ(table->PendingBlobCount(), 0u);

    // The stale buffer posts a change of its other column: the stored value stays.
    otherRecord = staleCopy;
    StoreLE<std::int32_t>(otherRecord.data() + IdOffset(), 5);
    ASSERT_TRUE(table->UpdateRecord(&other));
    Load(id);
    EXPECT_EQ(LoadLE<std::int32_t>(record.data() + IdOffset()), 5);
    EXPECT_EQ(GetBlob(*table, cursor, 1), "edit in progress");

    // A value emptied under the stale buffer reads empty and stays empty after its update.
    PutBlob(*table, cursor, 1, "");
    ASSERT_TRUE(table->UpdateRecord(&cursor));
    otherRecord = staleCopy;
    EXPECT_EQ(GetBlob(*table, other, 1), "");
    ASSERT_TRUE(table->UpdateRecord(&other));
    Load(id);
    EXPECT_TRUE(GetBufferBit(1, record.data()));

    // Deleted under the stale buffer: its read raises, the neighbour is untouched.
    PutBlob(*table, cursor, 1, "last value");
    ASSERT_TRUE(table->UpdateRecord(&cursor));
    LoadInto(other, otherRecord, id);
    Load(id);
    ASSERT_TRUE(table->DeleteRecord(&cursor));
    EXPECT_ENGINE_ERROR(10112, GetBlob(*table, other, 1));
    EXPECT_ENGINE_ERROR(10511, table->ReadBlob(&other, 1, otherRecord.data(), header, data));
    EXPECT_FALSE(table->UpdateRecord(&other));
    table->DisconnectCursor(&other);
    Load(neighbour);
    EXPECT_EQ(GetBlob(*table, cursor, 1), "neighbour");
}

TEST_F(MemoryTable, RefusedUpdateAndDeleteOfAGoneRecordKeepTheIndex) {
    const TZEMRecordID a = Insert(1, "a");
    const TZEMRecordID b = Insert(2, "b");
    Insert(3, "");
    Load(b);
    ASSERT_TRUE(table->DeleteRecord(&cursor));
    cursor.CurrentRecordID = b;
    NewRecord(7);
    EXPECT_FALSE(table->UpdateRecord(&cursor));
    EXPECT_FALSE(table->DeleteRecord(&cursor));
    // The index still holds exactly the two records, in key order.
    TZEMBaseIndexManager& indexes = *table->IndexManager;
    TZEMNavigationInfo request;
    request.GetMode = grmNext;
    request.IndexID = indexes.IndexDefs.GetIndexDef(0)->ObjectID;
    request.RecordBuffer = record.data();
    request.BeforeFirst = true;
    std::vector<std::int32_t> keys;
    for (;;) {
        indexes.GetRecordThroughIndex(-2, request, table->RecordManager->ChangeCounter, nullptr);
        if (request.Result != grOK) break;
        keys.push_back(LoadLE<std::int32_t>(record.data() + IdOffset()));
    }
    EXPECT_EQ(keys, (std::vector<std::int32_t>{1, 3}));
    Load(a);
    EXPECT_EQ(GetBlob(*table, cursor, 1), "a");
}

TEST_F(MemoryTable, DeleteLandsOnTheNextThenThePriorThenBeforeTheFirst) {
    std::vector<TZEMRecordID> ids;
    for (std::int32_t i = 1; i <= 3; ++i) ids.push_back(Insert(i, "v" + std::to_string(i)));
    Load(ids[1]);
    ASSERT_TRUE(table->DeleteRecord(&cursor));
    EXPECT_EQ(cursor.CurrentRecordID, ids[2]) << "the next record";
    Load(ids[2]);
    ASSERT_TRUE(table->DeleteRecord(&cursor));
    EXPECT_EQ(cursor.CurrentRecordID, ids[0]) << "the prior record when none follows";
    EXPECT_FALSE(cursor.Bof);
    Load(ids[0]);
    ASSERT_TRUE(table->DeleteRecord(&cursor));
    EXPECT_TRUE(cursor.Bof);
    EXPECT_EQ(table->GetTableRecordCount(&cursor), 0);
    // The next insert starts again at slot 0.
    EXPECT_EQ(TZEMMemoryRecordManager::SlotOf(Insert(9, "")), 0);
}

TEST_F(MemoryTable, EmptyingAndDeletingTheTableFreeEveryBlock) {
    for (std::int32_t i = 1; i <= 20; ++i) Insert(i, BlobValue(100 + i, i));
    NewRecord(99);
    PutBlob(*table, cursor, 1, "pending and never posted");
    table->EmptyTable(&cursor);
    EXPECT_EQ(table->PendingBlobCount(), 0u);
    EXPECT_EQ(table->GetTableRecordCount(&cursor), 0);
    EXPECT_EQ(table->GetPageRecordLimit(-2), 0);
    // The table takes values again; deleting it frees them (the leak checker would tell).
    for (std::int32_t i = 1; i <= 5; ++i) Insert(i, BlobValue(50, i));
    Load(Insert(6, "x"));
    EXPECT_EQ(GetBlob(*table, cursor, 1), "x");
    TZEMCursor other;
    other.TableName = "t";
    table->ConnectCursor(&other);
    EXPECT_ENGINE_ERROR(20017, table->DeleteTable(&cursor, false));
    table->DisconnectCursor(&other);
    Drop();
    EXPECT_TRUE(database->Tables.empty());
}

TEST_F(MemoryTable, BlobValuesCopyBetweenTablesWithoutUnpacking) {
    const TZEMRecordID id = Insert(1, BlobValue(5000, 3));
    Load(id);
    TZEMBlobHeader header;
    void* data = nullptr;
    table->ReadBlob(&cursor, 1, record.data(), header, data);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(header.UncompressedSize, 5000);
    NewRecord(2);
    table->WriteBlob(&cursor, 1, record.data(), header, data);
    table->FreeBlob(&cursor, 1, record.data(), header, data);
    EXPECT_EQ(data, nullptr);
    ASSERT_TRUE(table->InsertRecord(&cursor));
    Load(cursor.CurrentRecordID);
    EXPECT_EQ(GetBlob(*table, cursor, 1), BlobValue(5000, 3));
}

TEST(MemoryDatabase, TablesAndObjectIds) {
    TZEMMemoryDatabaseData database;
    EXPECT_EQ(database.DatabaseName, "MEMORY");
    EXPECT_EQ(database.GetNextObjectID(), 1);
    TZEMCursor first, second;
    first.TableName = "Items";
    second.TableName = "ITEMS";
    TZEMTableData* table = database.GetTableData(&first);
    EXPECT_EQ(database.GetTableData(&second), table) << "names compare without case";
    EXPECT_TRUE(table->MemoryOnly);
    EXPECT_ENGINE_ERROR(
        10025, table->CreateTable(&first, TZEMFieldDefs(), TZEMIndexDefs(), TZEMConstraintDefs()));
    TZEMFieldDefs fields;
    DefineFields(fields, {{"ID", aftInteger, 0}});
    table->CreateTable(&first, fields, TZEMIndexDefs(), TZEMConstraintDefs());
    EXPECT_EQ(fields.GetFieldDef(0)->ObjectID, -1) << "the caller's definitions are copied";
    EXPECT_EQ(table->FieldManager->FieldDefs.GetFieldDef(0)->ObjectID, 2);
    EXPECT_EQ(first.RecordSize, 1 + 4);
    // The database frees tables still open when it goes.
}

}  // namespace
}  // namespace orlo::engine::testing
