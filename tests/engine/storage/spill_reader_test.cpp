// A transaction that writes pages early (spills) and a second process that reads the same
// file. A spill happens only while no other handle has the file open, and holds the file
// so from its first page to its commit or rollback: a reader opening meanwhile waits (and
// with short waits is refused), a reader already open keeps the writer from spilling. In
// rounds where the writer is killed at a file event of its spilling transaction, and in
// power cuts after every event of one, the reader connects and sees only committed
// states: every page of the file carries the generation of one commit.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/page_types.h"
#include "engine/storage/file/rollback_journal.h"
#include "tests/engine/storage/power_cut_util.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/support/fault_injector.h"
#include "tests/support/forked_child.h"
#include "tests/support/short_lock_waits.h"
#include "tests/support/temp_folder.h"

namespace orlo::engine {
namespace {

constexpr int kPages = 60;
constexpr std::int32_t kCacheSize = 16;  // 60 changed pages spill with it
constexpr int kMixed = -1;
// The pages the transactions change: after the two map pages.
constexpr std::int32_t kFirstPage = 2;

void Open(TZEMDiskPageManager& pm, const std::string& name, bool readOnly, bool& repairNeeded) {
    bool multiUser = false;
    pm.OpenDatabaseFile(name, {}, multiUser, false, repairNeeded, readOnly);
}

// The transaction of generation `generation`: every page changed, spilling as it grows.
void ChangeEveryPage(TZEMDiskPageManager& pm, std::uint8_t generation) {
    for (std::int32_t no = kFirstPage; no < kFirstPage + kPages; ++no) {
        PageGuard page(pm, pm.GetPage(0, no, ptTableRecord, false));
        page->GetData()[0] = generation;
        page->Modified = true;
    }
}

// The generation every page carries, read under the header lock (no commit is writing
// then), or kMixed; 0 when a journal shows a writer died in its commit (the reader
// cannot roll it back).
int GenerationOf(TZEMDiskPageManager& pm) {
    if (!TZEMDiskPageManager::RetryOperation(TZEMDiskPageManager::LockRetryTries,
                                             TZEMDiskPageManager::LockRetryDelayMs,
                                             [&] { return pm.LockHeader(); })) {
        throw EZEMException(20213, "Database is locked");
    }
    if (TZEMDatabaseFile::FileExists(RollbackJournal::NameFor(pm.File().FileName()))) {
        pm.UnlockHeader();
        return 0;
    }
    int generation = 0;
    for (std::int32_t no = kFirstPage; no < kFirstPage + kPages && generation != kMixed; ++no) {
        PageGuard page(pm, pm.GetPage(0, no, ptTableRecord, false));
        const int value = page->GetData()[0];
        generation = no == kFirstPage || value == generation ? value : kMixed;
    }
    pm.UnlockHeader();
    return generation;
}

class SpillReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TZEMDiskPageManager pm;
        pm.CreateDatabaseFile(name, {}, 1024, 8);
        for (int i = 0; i < kPages; ++i) {
            PageGuard page(pm, pm.AddNewPage(0, ptTableRecord));
            ASSERT_EQ(page->PageNo, kFirstPage + i);
            page->GetData()[0] = 1;
        }
        pm.Commit(0, true);
    }

    // What a reading process sees: the generation of the file; 0 when it could not
    // connect, or was told the file needs recovery by a writer first.
    int ReadOnce() const {
        TZEMDiskPageManager reader;
        bool repairNeeded = false;
        try {
            Open(reader, name, true, repairNeeded);
            if (repairNeeded) return 0;
            return GenerationOf(reader);
        } catch (const EZEMException& e) {
            return e.NativeError() == 20230 ? 0 : -2;
        }
    }

    test::TempFolder folder;
    const std::string name = folder.File("spill.zdb");
};

// A writer process: changes every page to `generation`, says whether it spilled ('s')
// or not ('n'), commits at 'c' and says 'd'.
std::function<int(const test::ChildChannel&)> Writer(const std::string& name,
                                                     std::uint8_t generation) {
    return [&name, generation](const test::ChildChannel& channel) {
        TZEMDiskPageManager pm;
        bool repair = false;
        Open(pm, name, false, repair);
        pm.SetCacheSize(kCacheSize);
        ChangeEveryPage(pm, generation);
        channel.Send(TZEMDatabaseFile::FileExists(RollbackJournal::NameFor(name)) ? 's' : 'n');
        if (channel.Receive() != 'c') return 1;
        pm.Commit(0, true);
        channel.Send('d');
        return 0;
    };
}

TEST_F(SpillReaderTest, AReaderWaitsForASpillAndAnOpenReaderKeepsTheWriterFromSpilling) {
    test::ShortLockWaits shortWaits;
    {
        // The writer spills, then waits: an open meanwhile is refused after its waits.
        test::ForkedChild writer(Writer(name, 2));
        ASSERT_EQ(writer.Receive(), 's') << "the writer did not spill";
        EXPECT_EQ(ReadOnce(), 0) << "a reader got in while pages were spilled";
        writer.Send('c');
        ASSERT_EQ(writer.Receive(), 'd');
        EXPECT_EQ(writer.Wait(), 0);
        EXPECT_EQ(ReadOnce(), 2);
    }
    {
        // A reader holds the file open: the writer keeps its pages in memory.
        TZEMDiskPageManager reader;
        bool repair = false;
        Open(reader, name, true, repair);
        test::ForkedChild writer(Writer(name, 3));
        EXPECT_EQ(writer.Receive(), 'n') << "the writer spilled beside an open reader";
        EXPECT_EQ(GenerationOf(reader), 2);
        writer.Send('c');
        EXPECT_EQ(writer.Receive(), 'd');
        EXPECT_EQ(writer.Wait(), 0);
    }
    EXPECT_EQ(ReadOnce(), 3);
}

// The writer's rounds: generation after generation, each transaction spilling before
// its flushed commit, until the fault injector kills it at its nth file event.
int WriteUntilKilled(const std::string& name, std::int64_t nth) {
    TZEMDiskPageManager pm;
    bool repair = false;
    Open(pm, name, false, repair);
    pm.SetCacheSize(kCacheSize);
    test::FaultInjector::Arm(nth, test::FaultAction::Exit);
    SetFileFaultHook(testing::InjectedFileFault);
    for (int round = 0; round < 1000; ++round) {
        int current = 0;
        {
            PageGuard page(pm, pm.GetPage(0, kFirstPage, ptTableRecord, false));
            current = page->GetData()[0];
        }
        ChangeEveryPage(pm, static_cast<std::uint8_t>(current % 200 + 1));
        pm.Commit(0, true);
    }
    return 0;
}

TEST_F(SpillReaderTest, AReaderSeesOnlyCommittedStatesWhileWritersAreKilled) {
    constexpr int kRounds = 12;
    std::mt19937 random(38);
    int reads = 0, seen = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::int64_t nth = random() % 120 + 1;
        test::ForkedChild writer(
            [&](const test::ChildChannel&) { return WriteUntilKilled(name, nth); });
        // The reader runs beside the writer until it has died, then once more.
        for (int read = 0; read < 200; ++read) {
            const bool ended = writer.Poll().has_value();
            const int generation = ReadOnce();
            ++reads;
            ASSERT_NE(generation, kMixed) << "round " << round << ": a state never committed";
            ASSERT_NE(generation, -2) << "round " << round << ": the reader failed";
            seen += generation > 0;
            if (ended) break;
        }
        const int code = writer.Wait();
        ASSERT_TRUE(code == test::FaultInjector::kCrashed || code == 0) << code;
        // A writer plays the journal back; the file then holds one committed state.
        {
            TZEMDiskPageManager pm;
            bool repairNeeded = false;
            Open(pm, name, false, repairNeeded);
            ASSERT_FALSE(repairNeeded) << "round " << round;
            ASSERT_NE(GenerationOf(pm), kMixed) << "round " << round;
        }
        ASSERT_GT(ReadOnce(), 0) << "round " << round;
    }
    std::printf("%d reads beside killed writers, %d of them connected\n", reads, seen);
}

TEST_F(SpillReaderTest, AReaderAfterAPowerCutInASpillingTransactionSeesACommittedState) {
    testing::MemoryBackedTempFolders inMemory;
    test::TempFolder cutFolder;
    const std::string cutName = cutFolder.File("cut.zdb");
    testing::WriteWholeFile(cutName, testing::ReadWholeFile(name));
    test::PowerCutDisk disk;
    disk.Track(cutName);
    disk.Track(RollbackJournal::NameFor(cutName));
    {
        testing::PowerCutRecording recording(disk);
        TZEMDiskPageManager pm;
        bool repair = false;
        Open(pm, cutName, false, repair);
        pm.SetCacheSize(kCacheSize);
        ChangeEveryPage(pm, 2);
        pm.Commit(0, true);
    }
    const std::size_t last = disk.Count();
    const auto failures = testing::CheckEveryCut(disk, 3, [&](std::size_t events) -> std::string {
        {
            TZEMDiskPageManager reader;
            bool repairNeeded = false;
            Open(reader, cutName, true, repairNeeded);
            if (!repairNeeded) {
                const int generation = GenerationOf(reader);
                if (generation != 1 && generation != 2) {
                    return "the reader saw generation " + std::to_string(generation);
                }
            }
        }
        TZEMDiskPageManager pm;
        bool repairNeeded = false;
        Open(pm, cutName, false, repairNeeded);
        if (repairNeeded) return "marked for repair";
        const int generation = GenerationOf(pm);
        if (generation != 2 && (generation != 1 || events == last)) {
            return "recovered to generation " + std::to_string(generation);
        }
        return {};
    });
    EXPECT_TRUE(failures.empty()) << testing::DescribeCutFailures(failures);
}

}  // namespace
}  // namespace orlo::engine
