// A table's delete builds the record's keys from the buffer its cursor's delete has just
// read, instead of reading the record again, only while that read still stands: the same
// record, the same buffer, the table unchanged since, no BLOB handles in the buffer. Each
// case stands a cursor on a record and makes what lies between a read and the removal; the
// delete then runs with the shortcut on and off, and both leave the same answer, the same
// buffer, the same rows in the order of each index and the same file bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/records/base_record_manager.h"
#include "engine/storage/session/local_blob_stream.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine::testing {
namespace {

// The deleting cursor and another of the same session, both in primary key order over
// T(Number, Text[, Data BLOB]) of the records 1..20, texts repeating.
struct Cursors {
    KeyCursor deleting;
    KeyCursor other;
};

// The deleting cursor's buffer as the read of its current record left it.
void MarkRead(OpenCursor& open, const std::uint8_t* buffer) {
    TZEMLocalCursor& cursor = open.cursor;
    cursor.ReadForDelete = {buffer, cursor.CurrentRecordID,
                            cursor.TableData->RecordManager->ChangeCounter};
}

struct Case {
    const char* name;
    bool blob;
    bool multiUser;
    // true: the cursor's Delete (its own check reads the record); false: the table's delete
    // straight after prepare.
    bool throughCursor;
    void (*prepare)(Cursors&);
};

const Case kCases[] = {
    {"the cursor's delete after its own read", false, false, true,
     [](Cursors& c) { ASSERT_TRUE(c.deleting.Find(5)); }},
    {"the cursor's delete after its own read, shared file", false, true, true,
     [](Cursors& c) { ASSERT_TRUE(c.deleting.Find(5)); }},
    {"the cursor's delete on a table with a BLOB column", true, false, true,
     [](Cursors& c) { ASSERT_TRUE(c.deleting.Find(5)); }},
    {"a read of another record", false, false, false,
     [](Cursors& c) {
         ASSERT_TRUE(c.deleting.Find(5));
         MarkRead(c.deleting.open, c.deleting.open.cursor.CurrentRecord);
         ASSERT_TRUE(c.other.Find(6));
         c.deleting.open.cursor.CurrentRecordID = c.other.open.cursor.CurrentRecordID;
     }},
    {"the record changed since the read", false, false, false,
     [](Cursors& c) {
         ASSERT_TRUE(c.deleting.Find(5));
         MarkRead(c.deleting.open, c.deleting.open.cursor.CurrentRecord);
         ASSERT_TRUE(c.other.Find(5));
         ASSERT_EQ(c.other.open.Update(5, "changed"), 0);
     }},
    {"the record deleted since the read", false, false, false,
     [](Cursors& c) {
         ASSERT_TRUE(c.deleting.Find(5));
         MarkRead(c.deleting.open, c.deleting.open.cursor.CurrentRecord);
         ASSERT_TRUE(c.other.Find(5));
         ASSERT_EQ(c.other.open.Delete(), 0);
     }},
    {"a read into another buffer, this one edited", false, false, false,
     [](Cursors& c) {
         ASSERT_TRUE(c.deleting.Find(5));
         MarkRead(c.deleting.open, c.other.open.cursor.CurrentRecord);
         c.deleting.open.Set(5, "edited");
     }},
};

struct Outcome {
    std::string answer;  // the delete's result, or the error it raised
    std::vector<std::uint8_t> buffer;
    IndexedRows rows;
    std::string bytes;
};

Outcome RunCase(const Case& test, bool kept) {
    const orlo::test::ScopedSwitch allowed(TZEMDiskTableData::DeleteReadKeptAllowed, kept);
    CursorDatabase database;
    Outcome outcome;
    {
        auto session = database.Connect(test.multiUser);
        if (test.blob) {
            CursorDatabase::CreateTable(*session, "T", {{"Data", aftBlob}}, true);
        } else {
            CursorDatabase::CreateTable(*session, "T", {}, true);
        }
        {
            Cursors c{KeyCursor(*session, "T"), KeyCursor(*session, "T")};
            for (std::int64_t n = 1; n <= 20; ++n) {
                OpenCursor& open = c.deleting.open;
                open.cursor.Insert(true);
                open.cursor.InitRecord(open.cursor.CurrentRecord, true);
                open.Set(n, "t" + std::to_string(n % 7));
                if (test.blob && n % 3 != 0) {
                    const std::string value(static_cast<std::size_t>(n * 700), 'a' + n % 26);
                    TZEMLocalBLOBStream* stream =
                        open.cursor.OpenBlob(true, false, 2, bomWrite, false);
                    stream->Write(value.data(), static_cast<std::int32_t>(value.size()));
                    stream->Modified = true;
                    open.cursor.CloseBlob(2);
                }
                open.cursor.Post(true);
                EXPECT_EQ(open.cursor.LastResult, 0);
            }
            test.prepare(c);
            TZEMLocalCursor& cursor = c.deleting.open.cursor;
            try {
                if (test.throughCursor) {
                    cursor.Delete();
                    outcome.answer = std::to_string(cursor.LastResult);
                } else {
                    outcome.answer = cursor.TableData->DeleteRecord(&cursor) ? "deleted" : "none";
                }
            } catch (const std::exception& e) {
                outcome.answer = e.what();
            }
            outcome.buffer.assign(cursor.CurrentRecord, cursor.CurrentRecord + cursor.RecordSize);
            outcome.rows = IndexedRows::Of(*session, "T");
        }
        session->SetConnected(false);
    }
    outcome.bytes = test::DatabaseBytesWithoutWriteCounters(database.file);
    return outcome;
}

TEST(RecordReadForDelete, KeysFromTheCheckedReadLeaveWhatAReadAgainLeaves) {
    GlobalDatabases globals;
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.name);
        const Outcome kept = RunCase(test, true);
        const Outcome read = RunCase(test, false);
        EXPECT_EQ(kept.answer, read.answer);
        EXPECT_EQ(kept.buffer, read.buffer);
        EXPECT_TRUE(kept.rows == read.rows);
        EXPECT_TRUE(kept.bytes == read.bytes);
        // Every case ends with its record gone or left whole, in both indexes alike.
        EXPECT_EQ(read.rows.byNumber.size(), read.rows.byText.size());
    }
}

}  // namespace
}  // namespace orlo::engine::testing
