// A transaction on a disk table with two indexes and a BLOB column interrupted at every
// write of its commit: a child process inserts and updates records (BLOB values too) in one
// explicit transaction while the fault injector ends it (or tears the write) at the Nth
// file event, for every N in turn; and the same transaction cut by a power cut after any
// of its file events, with unsynced changes kept or lost. The reopened database must hold
// the state before or after the transaction (after, once its flushed commit returned),
// BLOB values included, and its indexes must list exactly its records. Last, 200 kills
// in a row at random points of random transactions, and 100 transactions left open
// when the file is closed, leave no page marked used that nothing reaches.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>

#include "engine/storage/file/rollback_journal.h"
#include "engine/storage/session/local_blob_stream.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/engine/storage/page_reach.h"
#include "tests/engine/storage/power_cut_util.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/support/fault_injector.h"
#include "tests/support/forked_child.h"

namespace orlo::engine::testing {
namespace {

using Rows = std::vector<std::pair<std::int64_t, std::string>>;

constexpr std::uint32_t kSeedsPerCut = 4;

// Records 1 to kOld exist before the transaction, which adds those up to kAll. Small
// enough that every event of the commit is tried in seconds, large enough for inserts
// and updates of both BLOB sizes.
constexpr int kOld = 10, kAll = 20;

// The BLOB value of a record in a state: large enough for pages of its own every third
// record.
std::string Document(const std::string& text, std::int64_t number) {
    std::string value = text + " document";
    if (number % 3 == 0) value.resize(9000, static_cast<char>('a' + number % 26));
    return value;
}

void WriteDocument(OpenCursor& open, bool isInsert, const std::string& value) {
    TZEMLocalBLOBStream* stream =
        open.cursor.OpenBlob(isInsert, !isInsert, 2, isInsert ? bomWrite : bomReadWrite, false);
    stream->SetSize(0);
    stream->Write(value.data(), static_cast<std::int32_t>(value.size()));
    stream->Modified = true;
    open.cursor.CloseBlob(2);
}

std::string ReadDocument(OpenCursor& open) {
    TZEMLocalBLOBStream* stream = open.cursor.OpenBlob(false, false, 2, bomRead, true);
    std::string value(static_cast<std::size_t>(stream->GetSize()), '\0');
    stream->Seek(0, TSeekOrigin::soBeginning);
    stream->Read(value.data(), static_cast<std::int32_t>(value.size()));
    open.cursor.CloseBlob(2);
    return value;
}

// Inserts a record with its document.
bool InsertWithDocument(OpenCursor& open, std::int64_t number, const std::string& text) {
    open.cursor.Insert(true);
    open.cursor.InitRecord(open.cursor.CurrentRecord, true);
    open.Set(number, text);
    WriteDocument(open, true, Document(text, number));
    open.cursor.Post(true);
    return open.cursor.LastResult == 0;
}

Rows Before() {
    Rows rows;
    for (int i = 1; i <= kOld; ++i) rows.emplace_back(i, "old " + std::to_string(i));
    return rows;
}

// Inserts records after the old ones and renames every even old one.
Rows After() {
    Rows rows = Before();
    for (auto& [number, text] : rows) {
        if (number % 2 == 0) text = "new " + std::to_string(number);
    }
    for (int i = kOld + 1; i <= kAll; ++i) rows.emplace_back(i, "added " + std::to_string(i));
    return rows;
}

// The records in the index's order, sorted; a record whose document does not belong to
// its text is named in `wrong`.
Rows ScanIn(OpenCursor& open, const std::string& index, std::ostream& wrong) {
    open.cursor.SetIndexName(index);
    Rows rows;
    open.cursor.First();
    while (open.Next()) {
        rows.emplace_back(open.Number(), open.Text());
        if (ReadDocument(open) != Document(open.Text(), open.Number())) {
            wrong << "document of " << open.Number() << " in '" << index << "' differs; ";
        }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The reopened table's records, and what is wrong with it (nothing when it holds the
// state before or after, with both indexes and the record count in step).
std::string CheckTable(const CursorDatabase& database, Rows& physical) {
    std::ostringstream wrong;
    try {
        auto session = database.Connect();
        OpenCursor open(*session, "Bill");
        physical = ScanIn(open, "", wrong);
        if (physical != Before() && physical != After()) {
            wrong << physical.size() << " records, a mix of states; ";
        }
        if (ScanIn(open, "PK", wrong) != physical) wrong << "PK out of step; ";
        if (ScanIn(open, "ByText", wrong) != physical) wrong << "ByText out of step; ";
        if (open.cursor.GetRecordCount() != static_cast<std::int64_t>(physical.size())) {
            wrong << "record count " << open.cursor.GetRecordCount() << "; ";
        }
    } catch (const EZEMException& e) {
        wrong << "error " << e.NativeError() << ": " << e.what();
    }
    return wrong.str();
}

// Gives the current record (read by navigation) a new text and the document that goes
// with it. False when the engine refused.
bool Rename(OpenCursor& open, const std::string& text) {
    const std::int64_t number = open.Number();
    open.cursor.Edit();
    std::memcpy(open.cursor.OldRecord, open.cursor.CurrentRecord,
                static_cast<std::size_t>(open.cursor.RecordBufferSize));
    open.Set(number, text);
    WriteDocument(open, false, Document(text, number));
    open.cursor.Post(false);
    return open.cursor.LastResult == 0;
}

// Inserts the new records and renames every even old one, documents too, in a
// transaction it starts and leaves open. 0, or the step that failed.
int ChangeInOneTransaction(TZEMLocalSession& session, OpenCursor& open) {
    session.StartTransaction();
    for (int i = kOld + 1; i <= kAll; ++i) {
        if (!InsertWithDocument(open, i, "added " + std::to_string(i))) return 3;
    }
    open.cursor.SetIndexName("PK");
    open.cursor.First();
    while (open.Next()) {
        const std::int64_t number = open.Number();
        if (number > kOld || number % 2 != 0) continue;
        if (!Rename(open, "new " + std::to_string(number))) return 4;
    }
    return 0;
}

int RunTransaction(const CursorDatabase& database, test::FaultAction action, std::int64_t nth) {
    auto session = database.Connect();
    OpenCursor open(*session, "Bill");
    if (const int failed = ChangeInOneTransaction(*session, open)) return failed;
    test::FaultInjector::Arm(nth, action);
    SetFileFaultHook(InjectedFileFault);
    try {
        session->Commit(true);
    } catch (const EZEMException&) {
        return 5;  // the program gives up; nothing is cleaned up
    }
    return 0;
}

// Creates the table with the records before the transaction.
void Fill(const CursorDatabase& database) {
    auto session = database.Connect();
    CursorDatabase::CreateTable(*session, "Bill", {{"Doc", aftBlob}}, true);
    OpenCursor open(*session, "Bill");
    for (const auto& [number, text] : Before()) {
        ASSERT_TRUE(InsertWithDocument(open, number, text));
    }
}

TEST(DiskTableCrash, AnInterruptedCommitLeavesTheTableBeforeOrAfterWithItsIndexesInStep) {
    // Killed processes leave their writes to the system: a file in memory shows the same
    // without a disk sync per event (power cuts are the seam's tests).
    MemoryBackedTempFolders inMemory;
    CursorDatabase database;
    ASSERT_NO_FATAL_FAILURE(Fill(database));
    const auto original = ReadWholeFile(database.file);
    struct Case {
        const char* what;
        test::FaultAction action;
    };
    const Case cases[] = {
        {"killed before a write", test::FaultAction::Exit},
        {"killed after a torn write", test::FaultAction::TornExit},
        {"failing file, program gives up", test::FaultAction::Fail},
    };
    for (const Case& c : cases) {
        bool completed = false;
        int sawBefore = 0, sawAfter = 0;
        for (std::int64_t nth = 1; !completed && nth < 600; ++nth) {
            SCOPED_TRACE(::testing::Message() << c.what << ", event " << nth);
            WriteWholeFile(database.file, original);
            TZEMDatabaseFile::DeleteFile(RollbackJournal::NameFor(database.file));
            const int code =
                test::RunInChild([&] { return RunTransaction(database, c.action, nth); });
            ASSERT_TRUE(code == 0 || code == test::FaultInjector::kCrashed || code == 5)
                << "child ended with " << code;
            completed = code == 0;
            Rows physical;
            ASSERT_EQ(CheckTable(database, physical), "");
            (physical == Before() ? sawBefore : sawAfter) += 1;
        }
        EXPECT_TRUE(completed) << c.what;
        EXPECT_GT(sawBefore, 0) << c.what;
        EXPECT_GT(sawAfter, 0) << c.what;
    }
}

// The whole transaction, from its first change to its flushed commit, recorded once in
// this process and cut after each of its file events.
TEST(DiskTableCrash, APowerCutLeavesTheTableBeforeOrAfterAndKeepsTheFlushedCommit) {
    MemoryBackedTempFolders inMemory;
    CursorDatabase database;
    ASSERT_NO_FATAL_FAILURE(Fill(database));
    test::PowerCutDisk disk;
    disk.Track(database.file);
    disk.Track(RollbackJournal::NameFor(database.file));
    std::size_t acknowledged = 0;
    {
        PowerCutRecording recording(disk);
        auto session = database.Connect();
        OpenCursor open(*session, "Bill");
        ASSERT_EQ(ChangeInOneTransaction(*session, open), 0);
        session->Commit(true);
        acknowledged = disk.Count();
    }
    int sawBefore = 0, sawAfter = 0;
    const auto failures = CheckEveryCut(disk, kSeedsPerCut, [&](std::size_t events) {
        Rows physical;
        std::string fault = CheckTable(database, physical);
        if (fault.empty() && events >= acknowledged && physical != After()) {
            fault = "the flushed commit was lost";
        }
        (physical == Before() ? sawBefore : sawAfter) += 1;
        return fault;
    });
    EXPECT_TRUE(failures.empty()) << DescribeCutFailures(failures);
    EXPECT_GT(sawBefore, 0);
    EXPECT_GT(sawAfter, 0);
}

// The child of the kill rounds: transactions of a few random steps (inserts with their
// documents, renames, deletes), explicit or not, committed with or without flush or
// rolled back, until the fault injector ends the process at the Nth file event.
int ChangeUntilKilled(const CursorDatabase& database, std::uint32_t seed, std::int64_t nth) {
    std::mt19937 random(seed);
    auto session = database.Connect();
    OpenCursor open(*session, "Bill");
    test::FaultInjector::Arm(nth, test::FaultAction::Exit);
    SetFileFaultHook(InjectedFileFault);
    try {
        for (int t = 0; t < 100; ++t) {
            const bool explicitTransaction = random() % 2 == 0;
            if (explicitTransaction) session->StartTransaction();
            for (int step = static_cast<int>(random() % 6) + 1; step > 0; --step) {
                const std::int64_t number = static_cast<std::int64_t>(seed) * 1000 + t * 10 + step;
                const auto what = random() % 3;
                if (what == 0) {
                    InsertWithDocument(open, number, "kill " + std::to_string(number));
                    continue;
                }
                open.cursor.First();
                for (auto skip = random() % 8; skip > 0 && open.Next();) --skip;
                if (!open.Next()) continue;
                if (what == 1) {
                    Rename(open, "renamed " + std::to_string(number));
                } else {
                    open.Delete();
                }
            }
            if (!explicitTransaction) continue;
            if (random() % 4 == 0) {
                session->Rollback();
            } else {
                session->Commit(random() % 2 == 0);
            }
        }
    } catch (const EZEMException&) {
        return 5;  // the program gives up; nothing is cleaned up
    }
    return 0;
}

TEST(DiskTableCrash, TwoHundredKillsInARowLeaveNoUnreachablePage) {
    MemoryBackedTempFolders inMemory;
    CursorDatabase database;
    ASSERT_NO_FATAL_FAILURE(Fill(database));
    // The time bound keeps a loaded machine from running the test for ever; the pages it
    // leaves behind are checked after however many kills fitted in, at least kAtLeast.
    constexpr int kKills = 200, kAtLeast = 25;
    int kills = 0;
    bool timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (std::uint32_t round = 1; kills < kKills && round <= 2 * kKills; ++round) {
        timedOut = std::chrono::steady_clock::now() >= deadline;
        if (timedOut) break;
        const std::int64_t nth = std::mt19937(round)() % 400 + 1;
        const int code = test::RunInChild([&] { return ChangeUntilKilled(database, round, nth); });
        ASSERT_TRUE(code == 0 || code == test::FaultInjector::kCrashed)
            << "round " << round << " ended with " << code;
        kills += code == test::FaultInjector::kCrashed;
    }
    if (timedOut) {
        EXPECT_GE(kills, kAtLeast);
        std::printf("time bound reached after %d kills\n", kills);
    } else {
        EXPECT_EQ(kills, kKills);
    }
    {
        auto session = database.Connect();
        OpenCursor open(*session, "Bill");
        std::ostringstream wrong;
        const Rows physical = ScanIn(open, "", wrong);
        EXPECT_EQ(ScanIn(open, "PK", wrong), physical);
        EXPECT_EQ(ScanIn(open, "ByText", wrong), physical);
        EXPECT_EQ(wrong.str(), "");
    }
    EXPECT_EQ(DescribeUnreachablePages(UnreachablePagesOf(database.file)), "");
}

// Plain and encrypted: the walk reads an encrypted file's pages too.
TEST(AbandonedTransactions, AHundredClosedUncommittedLeaveNoUnreachablePage) {
    MemoryBackedTempFolders inMemory;
    for (const std::string password : {"", "s3cret"}) {
        SCOPED_TRACE("password \"" + password + "\"");
        CursorDatabase database(password);
        ASSERT_NO_FATAL_FAILURE(Fill(database));
        for (int round = 0; round < 100; ++round) {
            // The transaction's pages are allocated, and the file closed with it open.
            auto session = database.Connect();
            OpenCursor open(*session, "Bill");
            ASSERT_EQ(ChangeInOneTransaction(*session, open), 0) << "round " << round;
        }
        {
            auto session = database.Connect();
            OpenCursor open(*session, "Bill");
            std::ostringstream wrong;
            EXPECT_EQ(ScanIn(open, "PK", wrong), Before());
            EXPECT_EQ(wrong.str(), "");
        }
        EXPECT_EQ(DescribeUnreachablePages(UnreachablePagesOf(database.file, {password})), "");
    }
}

}  // namespace
}  // namespace orlo::engine::testing
