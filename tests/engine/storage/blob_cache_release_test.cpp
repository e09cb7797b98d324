// Releasing a record buffer's BLOB caches (a buffer freed, an edit cancelled) without the walk
// under the database lock where no BLOB column of the buffer holds a cache handle
// (TZEMDiskTableData::HandleFreeReleaseAllowed), in one walk that takes the lock at the first
// handle (TZEMDiskTableData::SingleWalkReleaseAllowed), against the walk: buffers that read no
// value, read the first or the last of two BLOB columns, wrote one unposted, or copy another
// buffer's handle; the caches left, the buffer's bytes, the values read afterwards and the
// file's bytes after a post are the same both ways.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/memory/memory_manager.h"
#include "engine/storage/records/disk_blob_manager.h"
#include "engine/storage/session/local_blob_stream.h"
#include "engine/storage/tables/disk_table_data.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/engine/storage/files_table_util.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine::testing {
namespace {

constexpr std::int32_t kData = 2;   // the first BLOB column
constexpr std::int32_t kNotes = 3;  // the last

std::string ReadValue(TZEMLocalCursor& cursor, std::int32_t field) {
    TZEMLocalBLOBStream* stream = cursor.OpenBlob(false, false, field, bomRead, true);
    if (stream == nullptr) return "(no stream)";
    std::string value(static_cast<std::size_t>(stream->GetSize()), '\0');
    value.resize(static_cast<std::size_t>(
        stream->Read(value.data(), static_cast<std::int32_t>(value.size()))));
    cursor.CloseBlob(field);
    return value;
}

// Reads record `number` into the buffer, which becomes the cursor's current record.
void ReadInto(OpenCursor& open, std::uint8_t* buffer, std::int64_t number) {
    open.cursor.CurrentRecord = buffer;
    open.cursor.First();
    bool found = false;
    while (!found && open.Next()) found = open.Number() == number;
    ASSERT_TRUE(found) << number;
    std::memcpy(buffer + open.cursor.RecordSize, open.cursor.CurrentRecordID.data(), kRecordIDSize);
}

// What a case leaves in `buffer` (the cursor's current record while it runs) before the
// release; `other` is a second buffer of the cursor it may use.
struct Case {
    const char* name;
    std::function<void(OpenCursor&, std::uint8_t* buffer, std::uint8_t* other)> prepare;
};

const Case kCases[] = {
    {"a record read, no value touched", [](OpenCursor&, std::uint8_t*, std::uint8_t*) {}},
    {"the first BLOB column read",
     [](OpenCursor& open, std::uint8_t*, std::uint8_t*) { ReadValue(open.cursor, kData); }},
    {"the last BLOB column read",
     [](OpenCursor& open, std::uint8_t*, std::uint8_t*) { ReadValue(open.cursor, kNotes); }},
    {"the last BLOB column written, not posted",
     [](OpenCursor& open, std::uint8_t*, std::uint8_t*) {
         open.cursor.Edit();
         WriteValue(open.cursor, false, kNotes, "unposted notes");
     }},
    {"both BLOB columns read, the first written",
     [](OpenCursor& open, std::uint8_t*, std::uint8_t*) {
         ReadValue(open.cursor, kNotes);
         ReadValue(open.cursor, kData);
         open.cursor.Edit();
         WriteValue(open.cursor, false, kData, "unposted data");
     }},
    {"the first BLOB column written, not posted",
     [](OpenCursor& open, std::uint8_t*, std::uint8_t*) {
         open.cursor.Edit();
         WriteValue(open.cursor, false, kData, "unposted data");
     }},
    // A copy names the cache of the buffer it was copied from, which stays with that one.
    {"a copy of a buffer whose last BLOB column was read",
     [](OpenCursor& open, std::uint8_t* buffer, std::uint8_t* other) {
         ReadInto(open, other, 2);
         ReadValue(open.cursor, kNotes);
         std::memcpy(buffer, other, static_cast<std::size_t>(open.cursor.RecordBufferSize));
         open.cursor.CurrentRecord = buffer;
     }},
};

enum class Release { Free, Cancel };

// How the release walks the buffer's BLOB columns.
enum class Walk { UnderLock, HandleFirst, OneWalk };

struct Outcome {
    std::vector<std::int32_t> caches;  // listed after the release, after freeing the other
    std::vector<std::uint8_t> buffer;  // after a cancel
    std::vector<std::string> values;   // of the record read again, then after a post
    std::string bytes;
};

std::int32_t CacheCount(OpenCursor& open) {
    return dynamic_cast<TZEMDiskTableData&>(*open.cursor.TableData).BlobManager->CacheCount();
}

Outcome Released(const Case& c, Release release, Walk walk) {
    const test::ScopedSwitch handles(TZEMDiskTableData::HandleFreeReleaseAllowed,
                                     walk != Walk::UnderLock);
    const test::ScopedSwitch oneWalk(TZEMDiskTableData::SingleWalkReleaseAllowed,
                                     walk == Walk::OneWalk);
    CursorDatabase db;
    Outcome outcome;
    {
        auto session = db.Connect();
        CursorDatabase::CreateTable(*session, "Files", {{"Data", aftBlob}, {"Notes", aftBlob}});
        OpenCursor open(*session, "Files");
        for (std::int64_t n = 1; n <= 3; ++n) {
            open.cursor.Insert(true);
            open.cursor.InitRecord(open.cursor.CurrentRecord, true);
            open.Set(n, "t" + std::to_string(n));
            WriteValue(open.cursor, true, kData, "data " + std::to_string(n));
            WriteValue(open.cursor, true, kNotes, std::string(30 + n, 'n'));
            open.cursor.Post(true);
            EXPECT_EQ(open.cursor.LastResult, 0);
        }
        std::uint8_t* const own = open.cursor.CurrentRecord;
        std::uint8_t* buffer = open.cursor.AllocRecordBuffer();
        std::uint8_t* other = open.cursor.AllocRecordBuffer();
        ReadInto(open, buffer, 1);
        c.prepare(open, buffer, other);
        if (release == Release::Free) {
            open.cursor.CurrentRecord = own;
            open.cursor.FreeRecordBuffer(buffer);
        } else {
            open.cursor.Cancel(false);
            outcome.buffer.assign(buffer, buffer + open.cursor.RecordBufferSize);
            open.cursor.CurrentRecord = own;
            open.cursor.FreeRecordBuffer(buffer);
        }
        outcome.caches.push_back(CacheCount(open));
        open.cursor.FreeRecordBuffer(other);
        outcome.caches.push_back(CacheCount(open));
        ReadInto(open, own, 1);
        outcome.values = {ReadValue(open.cursor, kData), ReadValue(open.cursor, kNotes)};
        std::memcpy(open.cursor.OldRecord, own,
                    static_cast<std::size_t>(open.cursor.RecordBufferSize));
        open.cursor.Edit();
        WriteValue(open.cursor, false, kNotes, "posted notes");
        open.cursor.Post(false);
        outcome.values.push_back(std::to_string(open.cursor.LastResult));
        ReadInto(open, own, 1);
        outcome.values.push_back(ReadValue(open.cursor, kNotes));
        outcome.caches.push_back(CacheCount(open));
    }
    outcome.bytes = test::DatabaseBytesWithoutWriteCounters(db.file);
    return outcome;
}

TEST(BlobCacheRelease, BuffersWithoutHandlesLeaveWhatTheWalkLeaves) {
    for (const Release release : {Release::Free, Release::Cancel}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.name) +
                         (release == Release::Free ? ", freed" : ", cancelled"));
            const Outcome walked = Released(c, release, Walk::UnderLock);
            EXPECT_EQ(walked.caches.back(), 0);
            for (const Walk walk : {Walk::HandleFirst, Walk::OneWalk}) {
                SCOPED_TRACE(walk == Walk::OneWalk ? "one walk" : "handles looked for first");
                const Outcome skipped = Released(c, release, walk);
                EXPECT_EQ(skipped.caches, walked.caches);
                EXPECT_EQ(skipped.buffer, walked.buffer);
                EXPECT_EQ(skipped.values, walked.values);
                EXPECT_TRUE(skipped.bytes == walked.bytes);
            }
        }
    }
}

}  // namespace
}  // namespace orlo::engine::testing
