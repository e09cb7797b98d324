// The "TEMP" database and its table objects: the record storage contract through the table
// (append-only, indexes kept in step), also with records and index pages past small memory
// limits; the spill file made exactly one record past the limit, private (mode 0600, no
// name) and gone with the database; BLOB values appended to the table's store in every
// compression, copied without unpacking, and accepted again after emptying.
#include "engine/storage/tables/temporary_table_data.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <vector>

#include "engine/storage/tables/memory_database_data.h"
#include "engine/storage/tables/memory_table_data.h"
#include "engine/storage/tables/temporary_database_data.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/engine/storage/table_record_subject.h"
#include "tests/engine/storage/volatile_table_fixture.h"

namespace orlo::engine::testing {
namespace {

using TemporarySubject = TableRecordSubject<TZEMTemporaryDatabaseData>;

// Both entries pass true for append-only, so the subject tells the contract that updates and
// deletes are not available. The second entry changes the memory limits in its prepare function,
// which runs on the table object before CreateTable, so they are set before the first record or
// index page exists.
INSTANTIATE_TEST_SUITE_P(
    TemporaryTable, RecordStorageContract,
    ::testing::Values(RecordStorageParam{"TemporaryTable", kContractRecordSize,
                                         [](std::int32_t) {
                                             return std::make_unique<TemporarySubject>(
                                                 true, [](TZEMTableData&) {});
                                         }},
                      RecordStorageParam{
                          "TemporaryTableSpilling", kContractRecordSize,
                          [](std::int32_t) {
                              return std::make_unique<TemporarySubject>(
                                  true, [](TZEMTableData& table) {
                                      // The cast is unchecked. It relies on the subject's database
                                      // being a TZEMTemporaryDatabaseData, whose table objects are
                                      // of this type.
                                      auto& temporary = static_cast<TZEMTemporaryTableData&>(table);
                                      // Records 0 to 6 stay in memory and the eighth is the first
                                      // to spill.
                                      temporary.RecordMemoryLimit = 7;
                                      temporary.PageMemoryLimit =
                                          0;  // every index page in the file
                                  });
                          }}),
    [](const auto& info) { return info.param.name; });

// Whether any descriptor of this process refers to the file.
bool ProcessHoldsFile(const struct stat& file) {
    DIR* fds = opendir("/proc/self/fd");
    bool held = false;
    while (dirent* entry = readdir(fds)) {
        struct stat other {};
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        // The file has no name to compare, so it is recognised by device and inode together. stat
        // follows the /proc link to the open file itself, which works without a name.
        if (entry->d_name[0] != '.' && stat(path.c_str(), &other) == 0 &&
            other.st_dev == file.st_dev && other.st_ino == file.st_ino) {
            held = true;
        }
    }
    closedir(fds);
    return held;
}

// The shared table, its records held in memory up to recordLimit (-1: the default limit).
class TemporaryTable : public VolatileTable<TZEMTemporaryDatabaseData, TZEMTemporaryTableData> {
  protected:
    void Prepare(TZEMTemporaryTableData& temporary) override {
        temporary.RecordMemoryLimit = recordLimit;
    }

    // Read by Prepare, so a test that wants another limit must set it before the table is created.
    std::int64_t recordLimit = -1;
};

TEST_F(TemporaryTable, SpillFileStartsOnePastTheLimitIsPrivateAndGoesWithTheDatabase) {
    // The limit takes effect only through Prepare, hence the order: drop the table, set
    // recordLimit, create it again.
    Drop();
    constexpr std::int64_t kLimit = 25;
    recordLimit = kLimit;
    Create(0);
    // The IDs 0 to 24 make 25 records, exactly the limit. The insert after the check, ID 25, is
    // the 26th.
    for (std::int32_t i = 0; i < kLimit; ++i) Insert(i, "");
    EXPECT_EQ(table->Records()->SpillFile(), nullptr) << "at the limit all records are in memory";
    Insert(static_cast<std::int32_t>(kLimit), "");
    TZEMFileStream* spill = table->Records()->SpillFile();
    ASSERT_NE(spill, nullptr) << "one past the limit";
    // Device and inode are taken while the stream is open. The copy in file stays usable after the
    // database has gone, when spill no longer points to anything.
    struct stat file {};
    ASSERT_EQ(fstat(spill->Handle(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(file.st_nlink, 0u) << "the file has no name anyone could open";
    // Physical numbers count from 1, so ID i lies at i + 1. The last pass, ID 25 at number 26,
    // reads the record that spilled.
    for (std::int32_t i = 0; i <= kLimit; ++i) {
        table->GotoPhysicalNo(&cursor, i + 1);
        EXPECT_EQ(table->GetPhysicalNo(&cursor), i + 1);
        Load(cursor.CurrentRecordID);
        EXPECT_EQ(LoadLE<std::int32_t>(record.data() + IdOffset()), i);
    }
    // This shows that the search does find the file while it is open, which gives the false answer
    // at the end its meaning.
    EXPECT_TRUE(ProcessHoldsFile(file));
    // The cursor leaves the table while the table object still exists, and table is cleared
    // because it would dangle once the database is destroyed.
    table->DisconnectCursor(&cursor);
    table = nullptr;
    database.reset();
    EXPECT_FALSE(ProcessHoldsFile(file)) << "closing the database closes the spill file";
}

TEST_F(TemporaryTable, RecordsAreOnlyAppended) {
    const TZEMRecordID first = Insert(1, "");
    Insert(2, "");
    const TZEMRecordID third = Insert(3, "");
    // The third record has number 2 counted from 0, but its approximate and physical numbers are
    // both 3.
    EXPECT_EQ(TZEMTemporaryRecordManager::NumberOf(third), 2);
    EXPECT_EQ(table->RecordManager->GetApproxRecNo(-2, third), 3);
    table->GotoPhysicalNo(&cursor, 3);
    EXPECT_EQ(cursor.CurrentRecordID, third);
    // A physical number below 1 lands on the first record.
    table->GotoPhysicalNo(&cursor, 0);
    EXPECT_EQ(cursor.CurrentRecordID, first);
    const std::int32_t counter = table->RecordManager->ChangeCounter;
    NewRecord(9);
    // The cursor stands on a stored record at this point, so the refusals come from the table
    // being append-only and not from a missing position.
    EXPECT_FALSE(table->UpdateRecord(&cursor));
    EXPECT_FALSE(table->DeleteRecord(&cursor));
    EXPECT_EQ(table->GetTableRecordCount(&cursor), 3);
    EXPECT_EQ(table->RecordManager->ChangeCounter, counter);
    table->EmptyTable(&cursor);
    EXPECT_NE(table->RecordManager->ChangeCounter, counter) << "emptying is a change";
    EXPECT_EQ(table->GetTableRecordCount(&cursor), 0);
    EXPECT_EQ(table->GetPageRecordLimit(-2), 0);
}

TEST_F(TemporaryTable, BlobValuesRoundTripInEveryCompression) {
    ExpectBlobsRoundTripInEveryCompression();
}

TEST_F(TemporaryTable, StoringAgainAppendsAndEmptyingStartsAFreshStore) {
    NewRecord(1);
    PutBlob(*table, cursor, 1, "first");
    // Entries are appended, so the size after the first value is the offset at which the second
    // one begins. The 64-bit slot in the record must then equal firstEnd.
    const std::int64_t firstEnd = table->BlobStore()->Size();
    PutBlob(*table, cursor, 1, "second");
    EXPECT_GT(table->BlobStore()->Size(), firstEnd) << "a second entry, the first kept";
    EXPECT_EQ(LoadLE<std::int64_t>(record.data() + Fields().GetFieldDef(1)->MemoryOffset), firstEnd)
        << "the slot names the second entry";
    EXPECT_EQ(GetBlob(*table, cursor, 1), "second");
    // An empty value is marked in the record by bit 1 being set.
    PutBlob(*table, cursor, 1, "");
    EXPECT_TRUE(GetBufferBit(1, record.data()));
    table->EmptyTable(&cursor);
    EXPECT_EQ(table->BlobStore()->Size(), 0);
    // The value goes in after emptying and is read from the reloaded record, so the fresh store
    // must both accept it and give it back.
    Load(Insert(2, "again"));
    EXPECT_EQ(GetBlob(*table, cursor, 1), "again");
}

// The cursor copies BLOB values between a TEMP and a MEMORY table in their stored form.
TEST_F(TemporaryTable, BlobValuesCopyToAndFromAMemoryTable) {
    const std::string value = BlobValue(30000, 5);
    Load(Insert(1, value));
    TZEMMemoryDatabaseData memory;
    TZEMCursor other;
    other.TableName = "M";
    TZEMTableData* copy = memory.GetTableData(&other);
    TZEMFieldDefs fields;
    // Both tables get the same field definitions, so a record buffer of one has the layout of the
    // other and can be copied byte for byte below.
    fields.Assign(table->FieldManager->FieldDefs);
    copy->CreateTable(&other, fields, TZEMIndexDefs(), TZEMConstraintDefs());
    // The copied bytes include the BLOB slot of the TEMP record. WriteBlob must therefore run on
    // this buffer before InsertRecord, so that the stored record refers to the copy's own value.
    std::vector<std::uint8_t> otherRecord(record);
    other.CurrentRecord = otherRecord.data();
    TZEMBlobHeader header;
    void* data = nullptr;
    table->ReadBlob(&cursor, 1, record.data(), header, data);
    copy->WriteBlob(&other, 1, otherRecord.data(), header, data);
    // The data is released through the table that read it, and only after the other table has
    // written it. Header and data are then free to be used again for the way back.
    table->FreeBlob(&cursor, 1, record.data(), header, data);
    ASSERT_TRUE(copy->InsertRecord(&other));
    EXPECT_EQ(GetBlob(*copy, other, 1), value);
    // And back into a new record of the TEMP table.
    copy->ReadBlob(&other, 1, otherRecord.data(), header, data);
    NewRecord(2);
    table->WriteBlob(&cursor, 1, record.data(), header, data);
    copy->FreeBlob(&other, 1, otherRecord.data(), header, data);
    ASSERT_TRUE(table->InsertRecord(&cursor));
    // The record is loaded from the table again, so the comparison covers what was stored and not
    // just what was left in the buffer.
    Load(cursor.CurrentRecordID);
    EXPECT_EQ(GetBlob(*table, cursor, 1), value);
}

TEST(TemporaryDatabase, SessionsShareTablesAndDeletesAreGuarded) {
    TZEMTemporaryDatabaseData database;
    EXPECT_EQ(database.DatabaseName, "TEMP");
    EXPECT_EQ(database.GetNextObjectID(), 1);
    TZEMCursor first, second;
    first.TableName = "Result";
    // The two names differ only in case and must lead to the same table object.
    second.TableName = "RESULT";
    TZEMTableData* table = database.GetTableData(&first);
    EXPECT_EQ(database.GetTableData(&second), table);
    // A table without fields is refused, yet the same table object can still be created properly
    // afterwards.
    EXPECT_ENGINE_ERROR(
        10132, table->CreateTable(&first, TZEMFieldDefs(), TZEMIndexDefs(), TZEMConstraintDefs()));
    TZEMFieldDefs fields;
    DefineFields(fields, {{"ID", aftInteger, 0}});
    table->CreateTable(&first, fields, TZEMIndexDefs(), TZEMConstraintDefs());
    table->ConnectCursor(&first);
    table->ConnectCursor(&second);
    // With two cursors connected, an unforced delete raises an error. A forced one is accepted,
    // but the object stays in the database's list because the cursors still point to it.
    EXPECT_ENGINE_ERROR(20017, table->DeleteTable(&first, false));
    table->DeleteTable(&first, true);
    EXPECT_EQ(database.Tables.size(), 1u) << "forced, but cursors still use it";
    table->DisconnectCursor(&first);
    table->DisconnectCursor(&second);
    // Once both cursors have left, even an unforced delete removes the table, and it needs no
    // cursor.
    table->DeleteTable(nullptr, false);
    EXPECT_TRUE(database.Tables.empty());
}

}  // namespace
}  // namespace orlo::engine::testing
