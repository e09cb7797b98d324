// A BLOB read of the record a cursor browses reads the record again first: after another
// cursor (exclusive open) or another process (shared open) rewrote the value, changed the
// text, emptied or deleted the record, the read gives the stored value and the cursor the
// stored record, or no stream for a deleted one; so does a text the reader set in its own
// buffer. Reads with the cursor's kept buffers, records compared by runs of slots and the
// cursor's last read taken where it stands (a single-user file unchanged since) answer as
// reads with new buffers compared slot by slot that read the record every time:
// on plain and encrypted files, stored and compressed values, NULL to many blocks, read whole
// and in pieces, with two columns open and closed in turn.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "engine/foundation/compression/compressed_blob_stream.h"
#include "engine/storage/records/disk_blob_manager.h"
#include "engine/storage/records/field_manager.h"
#include "engine/storage/session/local_blob_stream.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/engine/storage/files_table_util.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/forked_child.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine::testing {
namespace {

constexpr std::int32_t kData = 2;
constexpr std::int32_t kNotes = 3;

// The value of a BLOB of record number, version v: NULL (empty), small, spanning pages, or
// many blocks of compressible text.
std::string Value(std::int64_t number, int v) {
    std::mt19937 rng(static_cast<std::uint32_t>(number * 10 + v));
    static constexpr std::size_t kSizes[] = {0, 200, 20000, 50000};
    std::string value(kSizes[(number + v) % 4], '\0');
    for (std::size_t i = 0; i < value.size(); ++i) {
        value[i] = static_cast<char>(number % 2 == 0 ? rng() : 'a' + (i / 5 + v) % 13);
    }
    return value;
}

constexpr std::int64_t kRecords = 6;

void Fill(TZEMLocalSession& session) {
    KeyCursor files(session, "Files");
    for (std::int64_t number = 1; number <= kRecords; ++number) {
        files.open.cursor.Insert(true);
        files.open.cursor.InitRecord(files.open.cursor.CurrentRecord, true);
        files.open.Set(number, "text " + std::to_string(number));
        WriteValue(files.open.cursor, true, kData, Value(number, 0));
        WriteValue(files.open.cursor, true, kNotes, Value(number + 1, 0));
        files.open.cursor.Post(true);
        ASSERT_EQ(files.open.cursor.LastResult, 0);
    }
}

// The changes another cursor makes while the reader stands on a record; kLocal: none, but
// the reader sets its own buffer's text without an edit, which the open's read replaces.
enum Change : char {
    kNone = 'n',
    kRewrite = 'r',
    kText = 't',
    kEmpty = 'e',
    kDelete = 'd',
    kLocal = 'l'
};

// Makes the change to the record through the writer's cursor; 0 when done.
int MakeChange(KeyCursor& writer, Change change, std::int64_t number) {
    if (change == kNone || change == kLocal) return 0;
    if (!writer.Find(number)) return 1;
    TZEMLocalCursor& cursor = writer.open.cursor;
    if (change == kDelete) return writer.open.Delete();
    cursor.Edit();
    std::memcpy(cursor.OldRecord, cursor.CurrentRecord,
                static_cast<std::size_t>(cursor.RecordBufferSize));
    writer.open.Set(number, "changed " + std::to_string(number));
    if (change != kText) WriteValue(cursor, false, kData, change == kEmpty ? "" : Value(number, 1));
    cursor.Post(false);
    return cursor.LastResult;
}

struct Step {
    std::int64_t number;
    Change change;
};
constexpr Step kSteps[] = {{1, kNone},  {2, kRewrite}, {3, kDelete}, {4, kNone},
                           {4, kLocal}, {5, kText},    {5, kEmpty},  {6, kRewrite},
                           {2, kNone},  {1, kRewrite}, {1, kLocal},  {6, kDelete}};

std::string Digest(const std::string& bytes) {
    return std::to_string(bytes.size()) + "#" + std::to_string(std::hash<std::string>()(bytes));
}

// The value read from the stream's start in pieces of 1 to 7000 bytes.
std::string ReadInPieces(TZEMLocalBLOBStream& stream, std::mt19937& rng) {
    std::string value;
    stream.Seek(0, TSeekOrigin::soBeginning);
    for (;;) {
        std::string piece(1 + rng() % 7000, '\0');
        piece.resize(static_cast<std::size_t>(
            stream.Read(piece.data(), static_cast<std::int32_t>(piece.size()))));
        if (piece.empty()) return value;
        value += piece;
    }
}

struct Opening {
    const char* what;
    const char* password;
    std::uint8_t algorithm;
    bool shared;
};

// Each step: the reader stands on the record, the writer (a cursor of this process on an
// exclusive open, another process on a shared one) changes it, and the reader opens Data and
// Notes, reads them whole and in pieces and closes them in turn. What the reader saw.
std::string Browse(const Opening& setup) {
    CursorDatabase database(setup.password);
    auto session = database.Connect(setup.shared, "reader");
    CreateFiles(*session, setup.algorithm, true);
    Fill(*session);
    std::unique_ptr<KeyCursor> sameProcess;
    std::unique_ptr<test::ForkedChild> other;
    if (setup.shared) {
        other = std::make_unique<test::ForkedChild>([&](const test::ChildChannel& channel) {
            auto own = database.Connect(true, "writer");
            KeyCursor writer(*own, "Files");
            for (const Step& step : kSteps) {
                if (channel.Receive() != 'c') return 100;
                const int made = MakeChange(writer, step.change, step.number);
                if (made != 0) return made;
                channel.Send('k');
            }
            return 0;
        });
    } else {
        sameProcess = std::make_unique<KeyCursor>(*session, "Files");
    }
    KeyCursor files(*session, "Files");
    TZEMLocalCursor& cursor = files.open.cursor;
    std::mt19937 rng(5);
    std::string seen;
    for (const Step& step : kSteps) {
        seen += "\n" + std::to_string(step.number) + static_cast<char>(step.change) + ":";
        if (!files.Find(step.number)) {
            seen += " missing";
            continue;
        }
        if (other != nullptr) {
            other->Send('c');
            EXPECT_EQ(other->Receive(), 'k');
        } else {
            EXPECT_EQ(MakeChange(*sameProcess, step.change, step.number), 0);
        }
        if (step.change == kLocal) files.open.Set(step.number, "local");
        TZEMLocalBLOBStream* data = cursor.OpenBlob(false, false, kData, bomRead, true);
        if (data == nullptr) {
            seen += " none";
            continue;
        }
        seen += " " + files.open.Text();
        std::string whole(static_cast<std::size_t>(data->GetSize()), '\0');
        whole.resize(static_cast<std::size_t>(
            data->Read(whole.data(), static_cast<std::int32_t>(whole.size()))));
        seen += " " + Digest(whole);
        TZEMLocalBLOBStream* notes = cursor.OpenBlob(false, false, kNotes, bomRead, true);
        EXPECT_NE(notes, nullptr);
        if (notes == nullptr) continue;
        EXPECT_EQ(ReadInPieces(*data, rng), whole);
        const std::string note = ReadInPieces(*notes, rng);
        const bool notesFirst = step.number % 2 == 0;
        cursor.CloseBlob(notesFirst ? kNotes : kData);
        // The other stream reads on after its neighbour closed.
        seen += " " + Digest(ReadInPieces(notesFirst ? *data : *notes, rng)) + " " + Digest(note);
        cursor.CloseBlob(notesFirst ? kData : kNotes);
        EXPECT_TRUE(cursor.OpenBlobs.empty());
    }
    if (other != nullptr) {
        EXPECT_EQ(other->Wait(), 0);
    }
    return seen;
}

// What the reader must see, worked out from the steps.
std::string Expected() {
    std::string data[kRecords + 1], notes[kRecords + 1], text[kRecords + 1];
    bool gone[kRecords + 1] = {};
    for (std::int64_t number = 1; number <= kRecords; ++number) {
        data[number] = Value(number, 0);
        notes[number] = Value(number + 1, 0);
        text[number] = "text " + std::to_string(number);
    }
    std::string seen;
    for (const Step& step : kSteps) {
        const std::int64_t n = step.number;
        seen += "\n" + std::to_string(n) + static_cast<char>(step.change) + ":";
        if (gone[n]) {
            seen += " missing";
            continue;
        }
        if (step.change != kNone && step.change != kLocal) text[n] = "changed " + std::to_string(n);
        if (step.change == kRewrite) data[n] = Value(n, 1);
        if (step.change == kEmpty) data[n].clear();
        if (step.change == kDelete) {
            gone[n] = true;
            seen += " none";
            continue;
        }
        seen += " " + text[n] + " " + Digest(data[n]) + " " +
                Digest(n % 2 == 0 ? data[n] : notes[n]) + " " + Digest(notes[n]);
    }
    return seen;
}

TEST(BlobBrowsedReads, ReadTheStoredRecordAfterItChangedAsWithNewBuffersSlotBySlot) {
    const Opening setups[] = {
        {"plain, stored, exclusive", "", 0, false},
        {"plain, compressed, exclusive", "", 1, false},
        {"plain, compressed, shared", "", 1, true},
        {"encrypted, stored, shared", "Browse-Key", 0, true},
        {"encrypted, compressed, exclusive", "Browse-Key", 1, false},
    };
    const std::string expected = Expected();
    for (const Opening& setup : setups) {
        SCOPED_TRACE(setup.what);
        EXPECT_EQ(Browse(setup), expected);
        test::ScopedSwitch scratch(TZEMLocalCursor::BlobScratchKeptAllowed, false);
        test::ScopedSwitch runs(TZEMBaseFieldManager::EqualByRunsAllowed, false);
        test::ScopedSwitch kept(TZEMLocalCursor::BrowsedReadKeptAllowed, false);
        test::ScopedSwitch spare(TZEMDiskBlobManager::SpareCacheAllowed, false);
        test::ScopedSwitch chain(TZEMCompressedBLOBStream::ChainReadInPlaceAllowed, false);
        EXPECT_EQ(Browse(setup), expected) << "new buffers and caches, slot by slot";
    }
}

}  // namespace
}  // namespace orlo::engine::testing
