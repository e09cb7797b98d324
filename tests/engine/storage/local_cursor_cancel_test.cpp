// Cancelling a record change through the local cursor: a cancelled edit gives its record
// back to another process of a shared file at once, and a cancelled insert leaves none of
// the BLOB values it wrote, neither in the table nor held for the record buffer.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/foundation/memory/bits_array.h"
#include "engine/foundation/values/data_types.h"
#include "engine/storage/records/disk_blob_manager.h"
#include "engine/storage/session/local_blob_stream.h"
#include "engine/storage/session/local_cursor.h"
#include "engine/storage/tables/disk_table_data.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/support/forked_child.h"

namespace orlo::engine::testing {
namespace {

TEST(LocalCursorCancel, ACancelledEditFreesTheRecordForAnotherProcess) {
    CursorDatabase database;
    {
        auto session = database.Connect(true, "setup");
        CursorDatabase::CreateTable(*session, "Bill");
        OpenCursor open(*session, "Bill");
        ASSERT_EQ(open.Insert(1, "start"), 0);
    }
    // The other process tries an edit of record 1 on each 'e' and answers its result code.
    test::ForkedChild other([&](const test::ChildChannel& channel) {
        auto session = database.Connect(true, "other");
        OpenCursor open(*session, "Bill");
        channel.Send('r');
        while (channel.Receive() == 'e') {
            open.cursor.First();
            if (!open.Next()) return 1;
            open.cursor.Edit();
            const std::int32_t code = open.cursor.LastResult;
            if (code == 0) open.cursor.Cancel(false);
            channel.Send(static_cast<char>('0' - code));
        }
        return 0;
    });
    ASSERT_EQ(other.Receive(), 'r');
    auto session = database.Connect(true, "this");
    OpenCursor open(*session, "Bill");
    open.cursor.First();
    ASSERT_TRUE(open.Next());
    open.cursor.Edit();
    ASSERT_EQ(open.cursor.LastResult, 0);
    other.Send('e');
    EXPECT_EQ(other.Receive(), '0' - crRecordLocked) << "the edit holds the record";
    open.cursor.Cancel(false);
    EXPECT_EQ(open.cursor.LastResult, 0);
    other.Send('e');
    EXPECT_EQ(other.Receive(), '0') << "the cancelled edit gave the record back";
    // This process can edit again once the other one has cancelled too.
    open.cursor.Edit();
    EXPECT_EQ(open.cursor.LastResult, 0);
    open.cursor.Cancel(false);
    other.Send('q');
    EXPECT_EQ(other.Wait(), 0);
}

class LocalCursorCancelInsert : public ::testing::TestWithParam<const char*> {};

TEST_P(LocalCursorCancelInsert, LeavesNoBlobOfTheAbandonedRecord) {
    GlobalDatabases globals;
    CursorDatabase database;
    auto session = database.Connect(false, "", GetParam());
    {
        TZEMFieldDefs fields;
        AddColumns(fields, {{"Number", aftLargeInt}, {"Text", aftString, 20}, {"Data", aftBlob}});
        TZEMLocalCursor creator;
        PointAt(creator, *session, "Files");
        creator.CreateTable(fields, TZEMIndexDefs(), TZEMConstraintDefs());
    }
    OpenCursor open(*session, "Files");
    const std::string value(70000, 'b');
    for (bool closeFirst : {true, false}) {
        SCOPED_TRACE(closeFirst ? "stream closed before cancel" : "stream still open");
        open.cursor.Insert(true);
        open.cursor.InitRecord(open.cursor.CurrentRecord, true);
        open.Set(1, "abandoned");
        TZEMLocalBLOBStream* stream = open.cursor.OpenBlob(true, false, 2, bomWrite, false);
        ASSERT_NE(stream, nullptr);
        stream->Write(value.data(), static_cast<std::int32_t>(value.size()));
        stream->Modified = true;
        if (closeFirst) open.cursor.CloseBlob(2);
        open.cursor.Cancel(true);
        EXPECT_EQ(open.cursor.LastResult, 0);
        EXPECT_TRUE(open.cursor.OpenBlobs.empty());
        if (auto* disk = dynamic_cast<TZEMDiskTableData*>(open.cursor.TableData)) {
            EXPECT_EQ(disk->BlobManager->CacheCount(), 0) << "a cache outlived the cancel";
        } else if (std::string(GetParam()) == "MEMORY") {
            // The block written for the buffer is gone with the cancel.
            EXPECT_TRUE(GetBufferBit(2, open.cursor.CurrentRecord));
        }
        EXPECT_EQ(open.cursor.GetRecordCount(), 0);
    }
    // A record posted afterwards carries only its own value.
    open.cursor.Insert(true);
    open.cursor.InitRecord(open.cursor.CurrentRecord, true);
    open.Set(2, "kept");
    ASSERT_EQ(open.cursor.LastResult, 0);
    open.cursor.Post(true);
    ASSERT_EQ(open.cursor.LastResult, 0);
    open.cursor.First();
    ASSERT_TRUE(open.Next());
    EXPECT_EQ(open.Number(), 2);
    EXPECT_TRUE(GetBufferBit(2, open.cursor.CurrentRecord)) << "the BLOB column is null";
}

INSTANTIATE_TEST_SUITE_P(Databases, LocalCursorCancelInsert,
                         ::testing::Values("database", "MEMORY", "TEMP"));

}  // namespace
}  // namespace orlo::engine::testing
