// The database component's FlushEveryCommit: a row posted outside a transaction is
// recorded on the power-cut disk model and the power cut after the post returned; with
// the setting the row is there after every cut (several seeds), without it the engine's
// default stays: the post syncs nothing.
#include <gtest/gtest.h>

#include <string>

#include "engine/components/database.h"
#include "engine/components/framework/field.h"
#include "engine/components/table.h"
#include "engine/storage/file/rollback_journal.h"
#include "tests/engine/storage/power_cut_util.h"
#include "tests/support/temp_folder.h"

namespace orlo::engine {
namespace {

class FlushEveryCommitTest : public ::testing::Test {
  protected:
    FlushEveryCommitTest() {
        TZEMDatabase database;
        Configure(database, "setup");
        database.CreateDatabase();
        database.Open();
        TZEMTable table;
        table.SetDatabaseName("setup");
        table.SetTableName("T");
        table.FieldDefs().Add("K", ftInteger, 0);
        table.CreateTable();
        database.Close();
    }

    void Configure(TZEMDatabase& database, const std::string& name) const {
        database.SetDatabaseName(name);
        database.SetDatabaseFileName(file_);
        database.SilentMode = true;
    }

    // Posts one row outside a transaction through a component with the setting, recording
    // the file events of the post alone.
    void PostRecorded(bool flushEveryCommit, test::PowerCutDisk& disk) {
        TZEMDatabase database;
        Configure(database, "writer");
        database.SetFlushEveryCommit(flushEveryCommit);
        database.Open();
        TZEMTable table;
        table.SetDatabaseName("writer");
        table.SetTableName("T");
        table.Open();
        disk.Track(file_);
        disk.Track(RollbackJournal::NameFor(file_));
        testing::PowerCutRecording recording(disk);
        table.Append();
        table.Fields(0).SetAsString("7");
        table.Post();
    }

    // The rows of T as a fresh component reads them, or "error".
    std::string Rows() const {
        try {
            TZEMDatabase database;
            Configure(database, "reader");
            database.Open();
            TZEMTable table;
            table.SetDatabaseName("reader");
            table.SetTableName("T");
            table.Open();
            std::string rows;
            for (table.First(); !table.Eof(); table.Next()) rows += table.Fields(0).GetAsString();
            return rows;
        } catch (const std::exception& e) {
            return std::string("error ") + e.what();
        }
    }

    testing::MemoryBackedTempFolders inMemory_;
    test::TempFolder folder_;
    const std::string file_ = folder_.File("flush.zdb");
};

TEST_F(FlushEveryCommitTest, APostOutsideATransactionSurvivesAPowerCutOnceItReturned) {
    test::PowerCutDisk disk;
    PostRecorded(true, disk);
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        test::PowerCutDisk::Restore(disk.CutAfter(disk.Count(), seed));
        EXPECT_EQ(Rows(), "7") << "seed " << seed;
    }
}

TEST_F(FlushEveryCommitTest, WithoutTheSettingAPostSyncsNothing) {
    test::PowerCutDisk disk;
    PostRecorded(false, disk);
    int syncs = 0;
    for (const auto& event : disk.Events()) syncs += event.kind == test::PowerCutDisk::Kind::Sync;
    EXPECT_EQ(syncs, 0);
    EXPECT_EQ(Rows(), "7");
}

}  // namespace
}  // namespace orlo::engine
