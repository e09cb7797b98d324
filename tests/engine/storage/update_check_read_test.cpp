// An update's post takes a read of its record already made for its check instead of reading
// the record again, only while that read still stands: the post takes the read its caller
// noted for OldRecord (the same buffer, the same record, the table unchanged and not rolled
// back since, a single-user file), and the table's update takes the post's check for its own
// existence check on the same terms. Each case reads record 5, notes the read or marks the
// check, makes what lies between, then posts or updates; both switches on and both off leave
// the same answer, the same rows in the order of each index and the same file bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/records/base_record_manager.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine::testing {
namespace {

// The updating cursor and another of the same session, both in primary key order over
// T(Number, Text) of the records 1..20.
struct Cursors {
    CursorDatabase& database;
    TZEMLocalSession& session;
    KeyCursor updating;
    KeyCursor other;
};

// Stands the updating cursor on record 5 with OldRecord a copy of the read, noted.
void ReadAndNote(Cursors& c) {
    ASSERT_TRUE(c.updating.Find(5));
    TZEMLocalCursor& cursor = c.updating.open.cursor;
    std::memcpy(cursor.OldRecord, cursor.CurrentRecord,
                static_cast<std::size_t>(cursor.RecordBufferSize));
    cursor.NoteOldRecordRead(cursor.OldRecord);
}

// Stands the updating cursor on record 5 with OldRecord a copy of the read, and marks it as
// an update's check has just found it.
void ReadAndMarkChecked(Cursors& c) {
    ASSERT_TRUE(c.updating.Find(5));
    TZEMLocalCursor& cursor = c.updating.open.cursor;
    std::memcpy(cursor.OldRecord, cursor.CurrentRecord,
                static_cast<std::size_t>(cursor.RecordBufferSize));
    cursor.CheckedRecord = dynamic_cast<TZEMDiskTableData&>(*cursor.TableData)
                               .StampRead(cursor.CurrentRecord, cursor.CurrentRecordID);
}

// Another process of a shared file changes record 5 (its text) or deletes it.
void ChangeInChild(Cursors& c, bool remove) {
    const int code = test::RunInChild([&] {
        auto session = c.database.Connect(true, "writer");
        KeyCursor writer(*session, "T");
        if (!writer.Find(5)) return 1;
        return (remove ? writer.open.Delete() : writer.open.Update(5, "child")) == 0 ? 0 : 2;
    });
    ASSERT_EQ(code, 0);
}

struct Case {
    const char* name;
    bool multiUser;
    // true: the cursor's edit and, where it is granted, its post (Number 5, Text "posted");
    // false: the table's update of the buffer as it stands after prepare.
    bool throughPost;
    void (*prepare)(Cursors&);
};

const Case kCases[] = {
    {"nothing between the read and the post", false, true, ReadAndNote},
    {"the record changed since the read", false, true,
     [](Cursors& c) {
         ReadAndNote(c);
         ASSERT_TRUE(c.other.Find(5));
         ASSERT_EQ(c.other.open.Update(5, "changed"), 0);
     }},
    {"the record deleted since the read", false, true,
     [](Cursors& c) {
         ReadAndNote(c);
         ASSERT_TRUE(c.other.Find(5));
         ASSERT_EQ(c.other.open.Delete(), 0);
     }},
    {"the record changed since the read, in one transaction", false, true,
     [](Cursors& c) {
         c.session.StartTransaction();
         ReadAndNote(c);
         ASSERT_TRUE(c.other.Find(5));
         ASSERT_EQ(c.other.open.Update(5, "changed"), 0);
     }},
    {"another record changed since the read", false, true,
     [](Cursors& c) {
         ReadAndNote(c);
         ASSERT_TRUE(c.other.Find(7));
         ASSERT_EQ(c.other.open.Update(7, "changed"), 0);
     }},
    // The rollback sets the change counter back; the next change brings it to the value of
    // the read again, over a record that no longer holds what was read.
    {"read inside a transaction rolled back, the counter brought back", false, true,
     [](Cursors& c) {
         c.session.StartTransaction();
         ASSERT_TRUE(c.other.Find(5));
         ASSERT_EQ(c.other.open.Update(5, "inside"), 0);
         ReadAndNote(c);
         c.session.Rollback();
         c.session.StartTransaction();
         ASSERT_TRUE(c.other.Find(7));
         ASSERT_EQ(c.other.open.Update(7, "changed"), 0);
     }},
    {"OldRecord another buffer than the noted one", false, true,
     [](Cursors& c) {
         ReadAndNote(c);
         TZEMLocalCursor& cursor = c.updating.open.cursor;
         ASSERT_TRUE(c.other.Find(5));
         c.other.open.Set(5, "another");
         cursor.OldRecord = c.other.open.cursor.CurrentRecord;
     }},
    {"the cursor moved to another record since the note", false, true,
     [](Cursors& c) {
         ReadAndNote(c);
         ASSERT_TRUE(c.updating.Find(6));
     }},
    {"a shared file changed by another process since the read", true, true,
     [](Cursors& c) {
         ReadAndNote(c);
         ChangeInChild(c, false);
     }},
    {"the table's update after the check", false, false, ReadAndMarkChecked},
    {"the table's update of a record deleted since the check", false, false,
     [](Cursors& c) {
         ReadAndMarkChecked(c);
         ASSERT_TRUE(c.other.Find(5));
         ASSERT_EQ(c.other.open.Delete(), 0);
     }},
    // A slot of the record's page that holds no record, the table unchanged.
    {"the table's update of a record deleted since the check, in one transaction", false, false,
     [](Cursors& c) {
         c.session.StartTransaction();
         ReadAndMarkChecked(c);
         ASSERT_TRUE(c.other.Find(5));
         ASSERT_EQ(c.other.open.Delete(), 0);
     }},
    {"the table's update of another record id than the checked one", false, false,
     [](Cursors& c) {
         ReadAndMarkChecked(c);
         c.updating.open.cursor.CurrentRecordID[4] ^= 0x40;
     }},
    {"the table's update on a shared file whose record another process deleted", true, false,
     [](Cursors& c) {
         ReadAndMarkChecked(c);
         ChangeInChild(c, true);
     }},
};

struct Outcome {
    std::string answer;  // the post's result, the table's answer, or the error raised
    IndexedRows rows;
    std::string bytes;
};

Outcome RunCase(const Case& test, bool kept) {
    const orlo::test::ScopedSwitch noted(TZEMLocalCursor::OldRecordReadKeptAllowed, kept);
    const orlo::test::ScopedSwitch checked(TZEMDiskTableData::CheckedRecordKeptAllowed, kept);
    CursorDatabase database;
    Outcome outcome;
    {
        auto session = database.Connect(test.multiUser, "updater");
        CursorDatabase::CreateTable(*session, "T", {}, true);
        {
            Cursors c{database, *session, KeyCursor(*session, "T"), KeyCursor(*session, "T")};
            for (std::int64_t n = 1; n <= 20; ++n) {
                EXPECT_EQ(c.updating.open.Insert(n, "t" + std::to_string(n % 7)), 0);
            }
            test.prepare(c);
            TZEMLocalCursor& cursor = c.updating.open.cursor;
            try {
                if (test.throughPost) {
                    // A shared file's edit reads the record again under its lock first.
                    cursor.Edit();
                    if (cursor.LastResult == 0) {
                        c.updating.open.Set(5, "posted");
                        cursor.Post(false);
                    }
                    outcome.answer = std::to_string(cursor.LastResult);
                } else {
                    c.updating.open.Set(5, "updated");
                    outcome.answer = cursor.TableData->UpdateRecord(&cursor) ? "updated" : "none";
                }
            } catch (const std::exception& e) {
                outcome.answer = e.what();
            }
            if (session->InTransaction) session->Commit(false);
            outcome.rows = IndexedRows::Of(*session, "T");
        }
        session->SetConnected(false);
    }
    outcome.bytes = test::DatabaseBytesWithoutWriteCounters(database.file);
    return outcome;
}

TEST(UpdateCheckRead, ReadsTakenForTheCheckLeaveWhatReadingAgainLeaves) {
    GlobalDatabases globals;
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.name);
        const Outcome kept = RunCase(test, true);
        const Outcome read = RunCase(test, false);
        EXPECT_EQ(kept.answer, read.answer);
        EXPECT_TRUE(kept.rows == read.rows);
        EXPECT_TRUE(kept.bytes == read.bytes);
    }
}

}  // namespace
}  // namespace orlo::engine::testing
