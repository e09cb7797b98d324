// A commit interrupted at any write, sync, cut or delete: a child process runs two
// commits over a real file while the fault injector ends it (or makes the file layer
// fail) at the Nth event, for every N in turn; and the power cut after each event of the
// same two commits, with unsynced changes kept or lost. Both also run with a cache so
// small that the transactions spill pages to the file before they commit. The reopened
// database must hold the state before or after each commit, never a mix, lose no
// flushed commit, and be whole.
#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include "engine/storage/file/database_free_space_manager.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/page_types.h"
#include "engine/storage/file/rollback_journal.h"
#include "tests/engine/storage/power_cut_util.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/support/forked_child.h"
#include "tests/support/short_lock_waits.h"
#include "tests/support/temp_folder.h"

namespace orlo::engine {
namespace {

using testing::ReadWholeFile;
using testing::WriteWholeFile;

constexpr int kPages = 12;

struct Template {
    std::vector<std::int32_t> pages;  // hold the generation in their first body byte
    std::int32_t removed;             // freed by the first commit
};

Template MakeTemplate(const std::string& name) {
    TZEMDiskPageManager pm;
    pm.CreateDatabaseFile(name, {}, 512, 4);
    Template t;
    for (int i = 0; i <= kPages; ++i) {
        PageGuard page(pm, pm.AddNewPage(0, ptTableRecord));
        page->GetData()[0] = 1;
        page->GetData()[1] = static_cast<std::uint8_t>(i);
        t.pages.push_back(page->PageNo);
    }
    pm.Commit(0);
    t.removed = t.pages.back();
    t.pages.pop_back();
    return t;
}

// A cache of this size spills the commits' pages before they commit.
constexpr std::int32_t kSpillingCache = TZEMPageManager::kMinCacheSize;

void Open(TZEMDiskPageManager& pm, const std::string& name, std::int32_t cacheSize = 0) {
    bool multiUser = false, repair = false, readOnly = false;
    pm.OpenDatabaseFile(name, {}, multiUser, true, repair, readOnly);
    if (repair) throw std::runtime_error("repair needed");
    pm.SetCacheSize(cacheSize);
}

void SetGeneration(TZEMDiskPageManager& pm, const Template& t, std::uint8_t generation) {
    for (std::int32_t no : t.pages) {
        PageGuard page(pm, pm.GetPage(0, no, ptTableRecord, false));
        page->GetData()[0] = generation;
        page->Modified = true;
    }
}

// Commit 1 moves every page to generation 2, adds pages and frees one; commit 2 moves
// them to generation 3. `committed` is told of each finished commit.
void CommitTwice(TZEMDiskPageManager& pm, const Template& t, bool flush,
                 const std::function<void(char)>& committed) {
    // With the spilling cache, the journal of a commit is there before it begins.
    auto expectSpilled = [&] {
        if (pm.Capacity == kSpillingCache &&
            !TZEMDatabaseFile::FileExists(RollbackJournal::NameFor(pm.File().FileName()))) {
            throw std::runtime_error("nothing spilled");
        }
    };
    SetGeneration(pm, t, 2);
    // One page more than the file has free: the commit grows the file.
    for (int i = 0; i < 4; ++i) PageGuard fresh(pm, pm.AddNewPage(0, ptTableRecord));
    pm.RemovePage(0, t.removed);
    expectSpilled();
    pm.Commit(0, flush);
    committed('1');
    SetGeneration(pm, t, 3);
    expectSpilled();
    pm.Commit(0, flush);
    committed('2');
}

// The child of the kill tests: reports each finished commit.
int RunCommits(const std::string& name, const Template& t, const test::ChildChannel& channel,
               test::FaultAction action, std::int64_t nth, bool flush, std::int32_t cacheSize) {
    TZEMDiskPageManager pm;
    Open(pm, name, cacheSize);
    test::FaultInjector::Arm(nth, action);
    SetFileFaultHook(testing::InjectedFileFault);
    try {
        CommitTwice(pm, t, flush, [&](char m) { channel.Send(m); });
    } catch (const EZEMException&) {
        return 5;  // the program gives up; nothing is cleaned up
    }
    return 0;
}

// The reopened database: its generation, and what is wrong with it (nothing when it
// holds one generation throughout, the freed page in step with it, maps and header
// whole, no journal left, and one more commit works).
struct Reopened {
    std::uint8_t generation = 0;
    std::string fault;
};

Reopened CheckWhole(const std::string& name, const Template& t) {
    Reopened result;
    std::ostringstream wrong;
    auto expect = [&](bool holds, const auto&... what) {
        if (!holds) ((wrong << what), ...) << "; ";
    };
    try {
        TZEMDiskPageManager pm;
        Open(pm, name);
        expect(!TZEMDatabaseFile::FileExists(RollbackJournal::NameFor(name)), "journal left");
        std::set<std::uint8_t> generations;
        for (std::int32_t no : t.pages) {
            PageGuard page(pm, pm.GetPage(0, no, ptTableRecord, false));
            generations.insert(page->GetData()[0]);
            expect(page->GetData()[1] == no - t.pages.front(), "page ", no, " moved");
        }
        expect(generations.size() == 1u, "a mix of commits");
        result.generation = *generations.begin();
        auto* fsm = pm.FreeSpaceManager();
        const TZEMMainHeader& h = pm.GetMainHeader();
        expect(h.FileState == kFileStateConsistent, "file state ", int(h.FileState));
        expect(fsm->IsPageUsed(t.removed) == (result.generation == 1),
               "freed page out of step with generation ", int(result.generation));
        for (std::int32_t no : t.pages) expect(fsm->IsPageUsed(no), "page ", no, " marked free");
        // A growth cut short before its header may leave the file longer, never shorter.
        expect(pm.File().GetSize() >= pm.GetPageOffset(h.TotalPages), "file size ",
               pm.File().GetSize(), " for ", h.TotalPages, " pages");
        expect(h.LastUsedPage >= t.pages.back(), "last used page ", h.LastUsedPage);
        expect(testing::FreePagesPassedOver(pm) == 0, "free pages the maps pass over");
        // The maps still hand out only free pages, and commits go on.
        std::vector<std::int32_t> fresh;
        for (int i = 0; i < 30; ++i) {
            PageGuard page(pm, pm.AddNewPage(0, ptTableRecord));
            expect(std::count(t.pages.begin(), t.pages.end(), page->PageNo) == 0, "page ",
                   page->PageNo, " handed out again");
            fresh.push_back(page->PageNo);
        }
        SetGeneration(pm, t, 9);
        pm.Commit(0);
        for (std::int32_t no : fresh) pm.RemovePage(0, no);
        pm.Commit(0);
    } catch (const EZEMException& e) {
        wrong << "error " << e.NativeError() << ": " << e.what();
    } catch (const std::exception& e) {
        wrong << e.what();
    }
    result.fault = wrong.str();
    return result;
}

struct CrashCase {
    const char* what;
    test::FaultAction action;
    bool flush;
    std::int32_t cacheSize = 0;  // 0: the default
};

TEST(CommitCrash, EveryInterruptedCommitLeavesTheStateBeforeOrAfterIt) {
    // A killed process leaves its writes to the system, synced or not: a file in memory
    // shows the same, without a disk sync per event (power cuts are the seam's tests).
    testing::MemoryBackedTempFolders inMemory;
    test::ShortLockWaits shortWaits;
    const CrashCase cases[] = {
        {"killed before a write", test::FaultAction::Exit, false},
        {"killed before a write, with flush", test::FaultAction::Exit, true},
        {"killed after a torn write", test::FaultAction::TornExit, true},
        {"failing file, program gives up", test::FaultAction::Fail, false},
        {"spilling, killed before a write", test::FaultAction::Exit, false, kSpillingCache},
        {"spilling, killed after a torn write", test::FaultAction::TornExit, true, kSpillingCache},
        {"spilling, failing file, program gives up", test::FaultAction::Fail, false,
         kSpillingCache},
    };
    test::TempFolder folder;
    const std::string name = folder.File("crash.zdb");
    const Template t = MakeTemplate(name);
    const auto original = ReadWholeFile(name);
    for (const auto& c : cases) {
        bool completed = false;
        for (std::int64_t nth = 1; !completed && nth < 400; ++nth) {
            SCOPED_TRACE(::testing::Message() << c.what << ", event " << nth);
            WriteWholeFile(name, original);
            TZEMDatabaseFile::DeleteFile(RollbackJournal::NameFor(name));
            test::ForkedChild child([&](const test::ChildChannel& channel) {
                return RunCommits(name, t, channel, c.action, nth, c.flush, c.cacheSize);
            });
            char acknowledged = '0';
            for (char m = child.Receive(); m != 0; m = child.Receive()) acknowledged = m;
            const int status = child.Wait();
            ASSERT_TRUE(status == 0 || status == test::FaultInjector::kCrashed || status == 5)
                << "child status " << status;
            completed = status == 0;
            const Reopened reopened = CheckWhole(name, t);
            EXPECT_EQ(reopened.fault, "");
            const std::uint8_t generation = reopened.generation;
            const std::uint8_t lowest = acknowledged == '0' ? 1 : acknowledged == '1' ? 2 : 3;
            EXPECT_GE(generation, lowest) << "a finished commit was lost";
            EXPECT_LE(generation, lowest + 1);
            if (completed) {
                EXPECT_EQ(generation, 3);
            }
        }
        EXPECT_TRUE(completed) << c.what;
    }
}

// Two commits (flushed unless told) recorded once in this process, for cuts after each
// of their events.
struct RecordedCommits {
    testing::MemoryBackedTempFolders inMemory;
    test::TempFolder folder;
    std::string name = folder.File("cut.zdb");
    Template t = MakeTemplate(name);
    test::PowerCutDisk disk;
    std::size_t acknowledged[2] = {};  // events when each commit returned

    explicit RecordedCommits(std::int32_t cacheSize = 0, bool flush = true) {
        disk.Track(name);
        disk.Track(RollbackJournal::NameFor(name));
        testing::PowerCutRecording recording(disk);
        TZEMDiskPageManager pm;
        Open(pm, name, cacheSize);
        CommitTwice(pm, t, flush, [&](char m) { acknowledged[m - '1'] = disk.Count(); });
    }

    // The faults of every cut, `seeds` each: a reopened file that is not whole, a mix, or a
    // commit lost that returned.
    std::vector<std::string> CheckEveryCut(std::uint32_t seeds) const {
        return testing::CheckEveryCut(disk, seeds, [&](std::size_t events) -> std::string {
            const Reopened reopened = CheckWhole(name, t);
            if (!reopened.fault.empty()) return reopened.fault;
            const int lowest = events >= acknowledged[1] ? 3 : events >= acknowledged[0] ? 2 : 1;
            if (reopened.generation >= lowest) return "";
            return "commit " + std::to_string(lowest - 1) + " lost";
        });
    }
};

constexpr std::uint32_t kSeedsPerCut = 8;

TEST(CommitCrash, APowerCutKeepsEveryFlushedCommitAndMixesNone) {
    for (const std::int32_t cacheSize : {0, kSpillingCache}) {
        SCOPED_TRACE(::testing::Message() << "cache size " << cacheSize);
        RecordedCommits commits(cacheSize);
        const auto failures = commits.CheckEveryCut(kSeedsPerCut);
        EXPECT_TRUE(failures.empty()) << testing::DescribeCutFailures(failures);
    }
}

// Commits that are not flushed promise nothing after a power cut but a file that opens
// (perhaps marked for repair): the growths they make reach the disk before a header that
// counts them, so the file is never shorter than its header claims.
TEST(CommitCrash, APowerCutAfterUnflushedCommitsLeavesAFileThatOpens) {
    for (const std::int32_t cacheSize : {0, kSpillingCache}) {
        SCOPED_TRACE(::testing::Message() << "cache size " << cacheSize);
        RecordedCommits commits(cacheSize, false);
        const auto failures =
            testing::CheckEveryCut(commits.disk, kSeedsPerCut, [&](std::size_t) -> std::string {
                try {
                    TZEMDiskPageManager pm;
                    bool multiUser = false, repair = false, readOnly = false;
                    pm.OpenDatabaseFile(commits.name, {}, multiUser, true, repair, readOnly);
                } catch (const EZEMException& e) {
                    return "error " + std::to_string(e.NativeError()) + ": " + e.what();
                }
                return "";
            });
        EXPECT_TRUE(failures.empty()) << testing::DescribeCutFailures(failures);
    }
}

// The seam sees a missing sync: the journal's syncs moved after the first database write
// they guard must fail the same check.
TEST(CommitCrash, APowerCutFindsASyncMovedAfterTheWriteItGuards) {
    RecordedCommits commits;
    commits.disk.DelaySyncsOf(RollbackJournal::NameFor(commits.name));
    EXPECT_FALSE(commits.CheckEveryCut(kSeedsPerCut).empty());
}

}  // namespace
}  // namespace orlo::engine
