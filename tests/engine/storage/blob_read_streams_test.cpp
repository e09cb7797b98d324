// Read-only BLOB streams of a cursor sharing the column's cache (the table's spare cache
// filled again where no stream shares it) and decompressing blocks and reading their headers
// in place, against streams over copies of the packed bytes in new caches: random values of every
// size class (NULL, small, spanning pages, many blocks) read in random pieces with seeks, with
// streams held while the cursor moves and values rewritten, on a disk table and a MEMORY table; the
// bytes are those SQLite holds for the same values and the file is the same byte for byte.
// On a shared file, a stream held while another process rewrites its value reads on the
// value it opened, as does a second stream opened beside it. A read stream kept by its
// cursor once closed serves the next read of its column only, and never one a caller holds.
// Streams know whether they read a cache from how they were made as a dynamic type test
// tells it. Write streams kept by their cursor once closed and restarted for its next value
// written from empty answer, store and roll back as a new stream per write: the same
// answers and error codes, the same file byte for byte, the same values read back by a
// fresh process.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/foundation/compression/compressed_blob_stream.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/memory_manager.h"
#include "engine/foundation/streams/temporary_stream.h"
#include "engine/storage/records/disk_blob_manager.h"
#include "engine/storage/session/local_blob_stream.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/engine/storage/files_table_util.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/forked_child.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine::testing {
namespace {

constexpr std::int32_t kData = 2;   // the BLOB column
constexpr std::int32_t kNotes = 3;  // a second one, where asked for

// Writes the value into the Data column of the current record and posts it.
void PostValue(OpenCursor& open, bool isInsert, const std::string& value) {
    WriteValue(open.cursor, isInsert, kData, value);
    open.cursor.Post(isInsert);
    ASSERT_EQ(open.cursor.LastResult, 0);
}

TZEMLocalBLOBStream* OpenRead(OpenCursor& open, std::int32_t field = kData) {
    return open.cursor.OpenBlob(false, false, field, bomRead, true);
}

// The rest of the stream's value from its position.
std::string ReadRest(TZEMLocalBLOBStream& stream) {
    std::string rest(static_cast<std::size_t>(stream.GetSize()), '\0');
    rest.resize(
        static_cast<std::size_t>(stream.Read(rest.data(), static_cast<std::int32_t>(rest.size()))));
    return rest;
}

// Reads count bytes from the stream's position in one call and notes what came.
std::string ReadPiece(TZEMLocalBLOBStream& stream, std::int32_t count, std::string& transcript) {
    std::string piece(static_cast<std::size_t>(count), '\0');
    const std::int32_t n = count == 0 ? 0 : stream.Read(piece.data(), count);
    piece.resize(static_cast<std::size_t>(n));
    transcript += " " + std::to_string(n) + "@" + std::to_string(std::hash<std::string>()(piece));
    return piece;
}

// The whole value read from the start in random pieces.
std::string ReadInPieces(TZEMLocalBLOBStream& stream, std::mt19937& rng, std::string& transcript) {
    std::string value;
    stream.Seek(0, TSeekOrigin::soBeginning);
    for (;;) {
        const std::string piece =
            ReadPiece(stream, static_cast<std::int32_t>(1 + rng() % 9000), transcript);
        if (piece.empty()) return value;
        value += piece;
    }
}

// The same values in SQLite, read back as it holds them.
class SqliteValues {
  public:
    SqliteValues() {
        sqlite3_open(":memory:", &db_);
        sqlite3_exec(db_, "CREATE TABLE files(number INTEGER PRIMARY KEY, data BLOB)", nullptr,
                     nullptr, nullptr);
    }
    ~SqliteValues() { sqlite3_close(db_); }
    SqliteValues(const SqliteValues&) = delete;
    SqliteValues& operator=(const SqliteValues&) = delete;

    void Put(std::int64_t number, const std::string& value) {
        sqlite3_stmt* put = nullptr;
        sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO files VALUES(?1, ?2)", -1, &put, nullptr);
        sqlite3_bind_int64(put, 1, number);
        if (value.empty()) {
            sqlite3_bind_null(put, 2);
        } else {
            sqlite3_bind_blob(put, 2, value.data(), static_cast<int>(value.size()),
                              SQLITE_TRANSIENT);
        }
        EXPECT_EQ(sqlite3_step(put), SQLITE_DONE);
        sqlite3_finalize(put);
    }
    std::string Get(std::int64_t number) {
        sqlite3_stmt* get = nullptr;
        sqlite3_prepare_v2(db_, "SELECT data FROM files WHERE number = ?1", -1, &get, nullptr);
        sqlite3_bind_int64(get, 1, number);
        std::string value;
        if (sqlite3_step(get) == SQLITE_ROW && sqlite3_column_type(get, 0) == SQLITE_BLOB) {
            value.assign(static_cast<const char*>(sqlite3_column_blob(get, 0)),
                         static_cast<std::size_t>(sqlite3_column_bytes(get, 0)));
        }
        sqlite3_finalize(get);
        return value;
    }

  private:
    sqlite3* db_ = nullptr;
};

// A value of a random size class: NULL, small, spanning pages, or many blocks; half of them
// compress well.
std::string RandomValue(std::mt19937& rng) {
    static constexpr std::size_t kSizes[][2] = {{0, 0}, {1, 300}, {3000, 12000}, {40000, 120000}};
    const auto& range = kSizes[rng() % 4];
    std::string value(range[0] + rng() % (range[1] - range[0] + 1), '\0');
    const bool repetitive = rng() % 2 == 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        value[i] = static_cast<char>(repetitive ? 'a' + (i / 3) % 11 : rng());
    }
    return value;
}

// The script of one seed: values inserted, then read whole in pieces, read while another
// stream of the cursor is held over another record, and rewritten; what every read gave.
std::string RunScript(const CursorDatabase& database, const std::string& databaseName,
                      std::uint8_t algorithm, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::string transcript;
    SqliteValues sqlite;
    GlobalDatabases globals;
    auto session = database.Connect(false, "", databaseName);
    CreateFiles(*session, algorithm);
    KeyCursor files(*session, "Files");
    OpenCursor& open = files.open;
    constexpr std::int64_t kRecords = 16;
    for (std::int64_t number = 1; number <= kRecords; ++number) {
        const std::string value = RandomValue(rng);
        open.cursor.Insert(true);
        open.cursor.InitRecord(open.cursor.CurrentRecord, true);
        open.Set(number, "file");
        PostValue(open, true, value);
        sqlite.Put(number, value);
    }
    for (int step = 0; step < 40; ++step) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " step " << step);
        const auto number = static_cast<std::int64_t>(1 + rng() % kRecords);
        EXPECT_TRUE(files.Find(number));
        transcript += "\n" + std::to_string(step) + ":";
        const unsigned op = rng() % 4;
        if (op < 2) {
            TZEMLocalBLOBStream* stream = OpenRead(open);
            EXPECT_EQ(ReadInPieces(*stream, rng, transcript), sqlite.Get(number));
            ReadPiece(*stream, 100, transcript);  // at the end
            stream->Seek(-5, TSeekOrigin::soEnd);
            ReadPiece(*stream, 100, transcript);
            open.cursor.CloseBlob(kData);
        } else if (op == 2) {
            // Held over one record while the cursor moves and opens another stream.
            TZEMLocalBLOBStream* held = OpenRead(open);
            const std::int32_t size = static_cast<std::int32_t>(held->GetSize());
            ReadPiece(*held, size / 2, transcript);
            EXPECT_TRUE(files.Find(1 + number % kRecords));
            TZEMLocalBLOBStream* beside = OpenRead(open);
            ReadInPieces(*beside, rng, transcript);
            ReadPiece(*held, size, transcript);
            open.cursor.CloseBlob(kData);
        } else {
            const std::string value = RandomValue(rng);
            open.cursor.Edit();
            std::memcpy(open.cursor.OldRecord, open.cursor.CurrentRecord,
                        static_cast<std::size_t>(open.cursor.RecordBufferSize));
            PostValue(open, false, value);
            sqlite.Put(number, value);
        }
    }
    return transcript;
}

struct Table {
    const char* database;
    std::uint8_t algorithm;
};

class BlobReadStreams : public ::testing::TestWithParam<Table> {};

TEST_P(BlobReadStreams, RandomValuesReadInPiecesAsThroughCopiesAndAsSqliteHoldsThem) {
    const Table table = GetParam();
    for (const std::uint32_t seed : {11u, 12u, 13u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        CursorDatabase copied, shared, unkept;
        std::string throughCopies;
        {
            test::ScopedSwitch copies(TZEMDiskBlobManager::CacheStreamsAllowed, false);
            test::ScopedSwitch blocks(TZEMCompressedBLOBStream::InPlaceReadsAllowed, false);
            test::ScopedSwitch chain(TZEMCompressedBLOBStream::ChainReadInPlaceAllowed, false);
            test::ScopedSwitch spare(TZEMDiskBlobManager::SpareCacheAllowed, false);
            throughCopies = RunScript(copied, table.database, table.algorithm, seed);
        }
        {
            test::ScopedSwitch kept(TZEMLocalCursor::ReadStreamsKeptAllowed, false);
            EXPECT_EQ(RunScript(unkept, table.database, table.algorithm, seed), throughCopies)
                << "a new stream per read";
        }
        EXPECT_EQ(RunScript(shared, table.database, table.algorithm, seed), throughCopies);
        EXPECT_TRUE(test::DatabaseBytesWithoutWriteCounters(shared.file) ==
                    test::DatabaseBytesWithoutWriteCounters(copied.file))
            << "the files differ";
        EXPECT_TRUE(test::DatabaseBytesWithoutWriteCounters(unkept.file) ==
                    test::DatabaseBytesWithoutWriteCounters(copied.file))
            << "the files differ";
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, BlobReadStreams,
                         ::testing::Values(Table{"database", 1}, Table{"database", 0},
                                           Table{"database", 2}, Table{"MEMORY", 1}),
                         [](const auto& info) {
                             return std::string(info.param.database == std::string("MEMORY")
                                                    ? "Memory"
                                                    : "Disk") +
                                    "Algorithm" + std::to_string(info.param.algorithm);
                         });

// A stream held on a shared file reads on the value it opened while another process
// rewrites that value and deletes a record beside it; a second stream opened beside it reads
// the same value; a stream opened once both are closed reads the new one.
TEST(BlobReadStreamsShared, AHeldStreamReadsItsValueWhileAnotherProcessRewritesIt) {
    const std::string before(20000, 'b'), rewritten = std::string(9000, 'r') + "end";
    const struct {
        const char* what;
        bool shared, kept;
    } modes[] = {{"shared caches, streams kept", true, true},
                 {"shared caches, a stream per read", true, false},
                 {"copies", false, false}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.what);
        const bool shared = mode.shared;
        test::ScopedSwitch copies(TZEMDiskBlobManager::CacheStreamsAllowed, shared);
        test::ScopedSwitch blocks(TZEMCompressedBLOBStream::InPlaceReadsAllowed, shared);
        test::ScopedSwitch kept(TZEMLocalCursor::ReadStreamsKeptAllowed, mode.kept);
        CursorDatabase database;
        auto session = database.Connect(true, "reader");
        CreateFiles(*session, 1);
        KeyCursor files(*session, "Files");
        for (std::int64_t number = 1; number <= 3; ++number) {
            files.open.cursor.Insert(true);
            files.open.cursor.InitRecord(files.open.cursor.CurrentRecord, true);
            files.open.Set(number, "file");
            PostValue(files.open, true, before);
        }
        test::ForkedChild other([&](const test::ChildChannel& channel) {
            auto own = database.Connect(true, "writer");
            KeyCursor writer(*own, "Files");
            if (channel.Receive() != 'w' || !writer.Find(1)) return 1;
            writer.open.cursor.Edit();
            std::memcpy(writer.open.cursor.OldRecord, writer.open.cursor.CurrentRecord,
                        static_cast<std::size_t>(writer.open.cursor.RecordBufferSize));
            PostValue(writer.open, false, rewritten);
            if (!writer.Find(2) || writer.open.Delete() != 0) return 2;
            channel.Send('k');
            return channel.Receive() == 'q' ? 0 : 3;
        });
        ASSERT_TRUE(files.Find(1));
        TZEMLocalBLOBStream* held = OpenRead(files.open);
        ASSERT_NE(held, nullptr);
        std::string head(100, '\0');
        ASSERT_EQ(held->Read(head.data(), 100), 100);
        other.Send('w');
        ASSERT_EQ(other.Receive(), 'k');
        std::string rest(before.size(), '\0');
        rest.resize(static_cast<std::size_t>(held->Read(rest.data(), 30000)));
        EXPECT_EQ(head + rest, before);
        TZEMLocalBLOBStream* beside = OpenRead(files.open);
        ASSERT_NE(beside, nullptr);
        std::string again(before.size(), '\0');
        again.resize(static_cast<std::size_t>(beside->Read(again.data(), 30000)));
        EXPECT_EQ(again, before);
        files.open.cursor.CloseBlob(kData);
        TZEMLocalBLOBStream* fresh = OpenRead(files.open);
        ASSERT_NE(fresh, nullptr);
        if (mode.kept) {
            EXPECT_EQ(fresh, beside) << "the stream closed last serves the next read";
        }
        std::string now(rewritten.size() + 10, '\0');
        now.resize(static_cast<std::size_t>(fresh->Read(now.data(), 30000)));
        EXPECT_EQ(now, rewritten);
        files.open.cursor.CloseBlob(kData);
        other.Send('q');
        EXPECT_EQ(other.Wait(), 0);
    }
}

// A closed read stream comes back (at its address) for the cursor's next read of the same
// column and reads that record's value; it holds no value while it waits. A stream still
// open, one of another column and one its data-access owner still knew when it was closed
// never come back.
TEST(KeptReadStreams, ServeTheNextReadOfTheirColumnOnlyAndNoStreamACallerHolds) {
    GlobalDatabases globals;
    CursorDatabase database;
    auto session = database.Connect();
    CreateFiles(*session, 1, true);
    KeyCursor files(*session, "Files");
    TZEMLocalCursor& cursor = files.open.cursor;
    std::mt19937 rng(20261215);
    const auto value = [&](char letter, std::size_t size) {
        std::string v(size, letter);
        for (std::size_t i = 0; i < size; i += 7) v[i] = static_cast<char>(rng());
        return v;
    };
    const std::string data[] = {value('a', 30000), value('b', 900), value('c', 12000)};
    const std::string notes[] = {value('x', 5000), value('y', 300), value('z', 70000)};
    for (std::int64_t number = 1; number <= 3; ++number) {
        cursor.Insert(true);
        cursor.InitRecord(cursor.CurrentRecord, true);
        files.open.Set(number, "file");
        WriteValue(files.open.cursor, true, kNotes, notes[number - 1]);
        PostValue(files.open, true, data[number - 1]);
    }
    // The same column of the next record.
    ASSERT_TRUE(files.Find(1));
    TZEMLocalBLOBStream* first = OpenRead(files.open);
    EXPECT_EQ(ReadRest(*first), data[0]);
    cursor.CloseBlob(kData);
    ASSERT_TRUE(files.Find(2));
    TZEMLocalBLOBStream* again = OpenRead(files.open);
    EXPECT_EQ(again, first);
    EXPECT_EQ(ReadRest(*again), data[1]);
    again->Seek(0, TSeekOrigin::soBeginning);
    std::string head(100, '\0');
    ASSERT_EQ(again->Read(head.data(), 100), 100);
    // Held while the cursor moves: the next read gets a stream of its own.
    ASSERT_TRUE(files.Find(3));
    TZEMLocalBLOBStream* beside = OpenRead(files.open);
    EXPECT_NE(beside, again);
    EXPECT_EQ(ReadRest(*beside), data[2]);
    EXPECT_EQ(head + ReadRest(*again), data[1]);
    cursor.CloseBlob(kData);
    EXPECT_EQ(cursor.SpareReadStream.get(), beside) << "the stream closed last is kept";
    // Another column: the kept stream waits.
    TZEMLocalBLOBStream* note = OpenRead(files.open, kNotes);
    EXPECT_NE(note, beside);
    EXPECT_EQ(ReadRest(*note), notes[2]);
    cursor.CloseBlob(kNotes);
    EXPECT_TRUE(cursor.OpenBlobs.empty());
    EXPECT_EQ(cursor.SpareReadStream.get(), note);
    note = OpenRead(files.open, kNotes);
    TZEMLocalBLOBStream* data3 = OpenRead(files.open);
    EXPECT_EQ(ReadRest(*data3), data[2]);
    EXPECT_EQ(ReadRest(*note), notes[2]);
    cursor.CloseBlob(kNotes);
    cursor.CloseBlob(kData);
    EXPECT_TRUE(cursor.OpenBlobs.empty());
    // A stream whose owner still knows it when the column closes goes; the other is kept.
    TZEMLocalBLOBStream* unowned = OpenRead(files.open);
    TZEMLocalBLOBStream* owned = OpenRead(files.open);
    owned->Owner = reinterpret_cast<TZEMBLOBStream*>(&files);
    cursor.CloseBlob(kData);
    EXPECT_EQ(cursor.SpareReadStream.get(), unowned);
    TZEMLocalBLOBStream* next = OpenRead(files.open);
    EXPECT_EQ(next, unowned);
    EXPECT_NE(next, owned);
    cursor.CloseBlob(kData);
    // While it waits the kept stream holds no value: memory is as after a small value's read
    // whichever value it read last. The table's spare cache holds at most the last small
    // value read (a large one takes it and goes), and reads do not add to it.
    const auto afterReading = [&](std::int64_t number) {
        EXPECT_TRUE(files.Find(number));
        ReadRest(*OpenRead(files.open, kNotes));
        cursor.CloseBlob(kNotes);
        return MemoryManager().AllocatedSize();
    };
    for (const bool spare : {false, true}) {
        SCOPED_TRACE(spare ? "a spare cache" : "no spare cache");
        test::ScopedSwitch allowed(TZEMDiskBlobManager::SpareCacheAllowed, spare);
        afterReading(3);
        const std::int64_t small = afterReading(2);
        const std::int64_t large = afterReading(3);
        if (!spare) {
            EXPECT_EQ(large, small);
        }
        EXPECT_GE(small, large);
        EXPECT_LE(small - large, std::int64_t{4096}) << "one small value at most";
        EXPECT_EQ(afterReading(2), small);
        EXPECT_EQ(afterReading(3), large);
    }
}

// The values of Files by number: Data, then Notes ("" for NULL).
using FileValues = std::map<std::int64_t, std::pair<std::string, std::string>>;

// Every record's number and values, read in primary key order, one line each.
std::string ReadAllValues(TZEMLocalSession& session) {
    KeyCursor files(session, "Files");
    std::ostringstream lines;
    files.open.cursor.First();
    while (files.open.Next()) {
        lines << files.open.Number();
        for (const std::int32_t field : {kData, kNotes}) {
            TZEMLocalBLOBStream* stream = OpenRead(files.open, field);
            lines << " "
                  << (stream == nullptr
                          ? "none"
                          : std::to_string(std::hash<std::string>()(ReadRest(*stream))));
            files.open.cursor.CloseBlob(field);
        }
        lines << "\n";
    }
    return lines.str();
}

std::string ExpectedValues(const FileValues& values) {
    std::ostringstream lines;
    for (const auto& [number, value] : values) {
        lines << number << " " << std::hash<std::string>()(value.first) << " "
              << std::hash<std::string>()(value.second) << "\n";
    }
    return lines.str();
}

// What an action answered: the cursor's result, or the code it raised.
std::string Outcome(TZEMLocalCursor& cursor, const std::function<void()>& action) {
    try {
        action();
        return " r" + std::to_string(cursor.LastResult);
    } catch (const EZEMException& e) {
        return " e" + std::to_string(e.NativeError());
    }
}

// The write script of one seed: values written from empty into one or both BLOB columns by
// inserts (a taken number refused for its key) and by edits in mode 0, values rewritten in
// mode 2, inserts cancelled, streams closed unwritten, one value whose packed bytes pass into
// a temporary file, in transactions committed or rolled back; what each step answered and
// the values the cursor reads at the end. values becomes what the table holds.
std::string WriteScript(const CursorDatabase& database, const std::string& databaseName,
                        std::uint32_t seed, FileValues& values) {
    std::mt19937 rng(seed);
    std::string transcript;
    GlobalDatabases globals;
    auto session = database.Connect(false, "", databaseName);
    CreateFiles(*session, 1, true);
    ModelTransactions<FileValues> transactions(*session, values);
    {
        KeyCursor files(*session, "Files");
        TZEMLocalCursor& cursor = files.open.cursor;
        const auto write = [&](bool isInsert, std::uint8_t mode, std::int32_t field,
                               const std::string& value, bool written = true) {
            TZEMLocalBLOBStream* stream = cursor.OpenBlob(isInsert, !isInsert, field, mode, false);
            if (stream == nullptr) throw EZEMException(1, "no stream");
            if (written) {
                stream->SetSize(0);
                if (!value.empty())
                    stream->Write(value.data(), static_cast<std::int32_t>(value.size()));
                stream->Modified = true;
            }
            cursor.CloseBlob(field);
        };
        // Incompressible bytes past the temporary stream's threshold once packed.
        std::string spilled(TZEMTemporaryStream::kThreshold + 4096, '\0');
        for (char& c : spilled) c = static_cast<char>(rng());
        for (int step = 0; step < 60; ++step) {
            const unsigned op = rng() % 8;
            const auto number = static_cast<std::int64_t>(1 + rng() % 12);
            const std::string data = step == 30 ? spilled : RandomValue(rng);
            const std::string notes = RandomValue(rng);
            transcript += "\n" + std::to_string(step) + " " + std::to_string(op) + ":";
            if (op <= 3) {
                // Inserts: Data alone, both columns, Data cancelled, Data's stream unwritten.
                const bool both = op == 1, cancelled = op == 2, unwritten = op == 3;
                const std::string answer = Outcome(cursor, [&] {
                    cursor.Insert(true);
                    cursor.InitRecord(cursor.CurrentRecord, true);
                    files.open.Set(number, "file");
                    write(true, bomWrite, kData, data, !unwritten);
                    if (both) write(true, bomWrite, kNotes, notes);
                    if (cancelled) throw EZEMException(0, "cancelled");
                    cursor.Post(true);
                    if (cursor.LastResult != 0) throw EZEMException(cursor.LastResult, "refused");
                    values[number] = {unwritten ? "" : data, both ? notes : ""};
                });
                transcript += answer;
                if (answer != " r0") cursor.Cancel(true);
            } else if (op <= 5) {
                // Edits: Data from empty in mode 0, or Notes rewritten in mode 2.
                if (!files.Find(number)) {
                    transcript += " missing";
                    continue;
                }
                const bool fromEmpty = op == 4;
                transcript += Outcome(cursor, [&] {
                    cursor.Edit();
                    std::memcpy(cursor.OldRecord, cursor.CurrentRecord,
                                static_cast<std::size_t>(cursor.RecordBufferSize));
                    write(false, fromEmpty ? bomWrite : bomReadWrite, fromEmpty ? kData : kNotes,
                          fromEmpty ? data : notes);
                    cursor.Post(false);
                    if (cursor.LastResult != 0) throw EZEMException(cursor.LastResult, "refused");
                    (fromEmpty ? values[number].first : values[number].second) =
                        fromEmpty ? data : notes;
                });
            } else {
                transactions.StartOrEnd(op == 6);
            }
        }
        transactions.CommitOpen();
    }
    return transcript + "\n" + ReadAllValues(*session);
}

TEST(BlobWriteStreams, KeptStreamsWriteAsANewStreamPerWriteAndAsAFreshProcessReadsBack) {
    for (const char* databaseName : {"database", "MEMORY"}) {
        for (const std::uint32_t seed : {21u, 22u}) {
            SCOPED_TRACE(::testing::Message() << databaseName << " seed " << seed);
            CursorDatabase perWrite, kept;
            FileValues perWriteValues, keptValues;
            std::string perWriteTranscript;
            {
                test::ScopedSwitch fresh(TZEMLocalCursor::WriteStreamsKeptAllowed, false);
                perWriteTranscript = WriteScript(perWrite, databaseName, seed, perWriteValues);
            }
            const std::string keptTranscript = WriteScript(kept, databaseName, seed, keptValues);
            EXPECT_EQ(keptTranscript, perWriteTranscript);
            EXPECT_EQ(keptValues, perWriteValues);
            EXPECT_NE(keptTranscript.find(" e" + std::to_string(crPostError)), std::string::npos)
                << "no insert refused for its key";
            // A MEMORY table's values after a rollback are compared between the runs alone.
            if (std::string(databaseName) != "database") continue;
            EXPECT_TRUE(keptTranscript.ends_with(ExpectedValues(keptValues)));
            EXPECT_TRUE(test::DatabaseBytesWithoutWriteCounters(kept.file) ==
                        test::DatabaseBytesWithoutWriteCounters(perWrite.file))
                << "the files differ";
            // A fresh process reads the kept streams' file.
            const std::string dump = kept.folder.File("values.txt");
            EXPECT_EQ(test::RunInChild([&] {
                          auto session = kept.Connect();
                          std::ofstream(dump) << ReadAllValues(*session);
                          return 0;
                      }),
                      0);
            std::ifstream read(dump);
            std::stringstream got;
            got << read.rdbuf();
            EXPECT_EQ(got.str(), ExpectedValues(keptValues));
        }
    }
}

// For each mode and stored value (NULL, small, spanning pages) of a disk and a MEMORY table:
// whether the cursor's stream reads a cache, and what it reads.
std::vector<std::string> StreamKinds() {
    std::vector<std::string> kinds;
    GlobalDatabases globals;
    CursorDatabase database;
    for (const char* databaseName : {"database", "MEMORY"}) {
        auto session = database.Connect(false, "", databaseName);
        CreateFiles(*session, 1);
        KeyCursor files(*session, "Files");
        const std::string values[] = {"", "small", std::string(20000, 'p')};
        for (std::int64_t number = 1; number <= 3; ++number) {
            files.open.cursor.Insert(true);
            files.open.cursor.InitRecord(files.open.cursor.CurrentRecord, true);
            files.open.Set(number, "file");
            PostValue(files.open, true, values[number - 1]);
        }
        for (std::int64_t number = 1; number <= 3; ++number) {
            EXPECT_TRUE(files.Find(number));
            for (const std::uint8_t mode : {bomRead, bomReadWrite, bomWrite}) {
                const bool edits = mode != bomRead;
                if (edits) files.open.cursor.Edit();
                TZEMLocalBLOBStream* stream =
                    files.open.cursor.OpenBlob(false, edits, kData, mode, !edits);
                kinds.push_back(std::string(databaseName) + " " + std::to_string(number) + " " +
                                std::to_string(mode) +
                                (stream->ReadsCache() ? " cache " : " copy ") +
                                std::to_string(std::hash<std::string>()(ReadRest(*stream))));
                files.open.cursor.CloseBlob(kData);
                if (edits) files.open.cursor.Cancel(false);
            }
        }
    }
    return kinds;
}

TEST(LocalBlobStreams, KnowWhetherTheyReadACacheAsADynamicTypeTestTellsIt) {
    const std::vector<std::string> known = StreamKinds();
    test::ScopedSwitch tested(TZEMLocalBLOBStream::KnownPackedStreamAllowed, false);
    EXPECT_EQ(known, StreamKinds());
    EXPECT_EQ(std::count_if(known.begin(), known.end(),
                            [](const std::string& k) { return k.find(" cache ") != k.npos; }),
              2)
        << "the disk table's reads of stored values";
}

}  // namespace
}  // namespace orlo::engine::testing
