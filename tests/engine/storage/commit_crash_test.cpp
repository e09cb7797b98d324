// A commit interrupted at any write, sync, cut or delete: a child process runs two
// commits over a real file while the fault injector ends it (or makes the file layer
// fail) at the Nth event, for every N in turn. The reopened database must hold the
// state before or after each commit, never a mix, and be whole.
#include <algorithm>
#include <set>

#include "engine/storage/file/database_free_space_manager.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/page_types.h"
#include "engine/storage/file/rollback_journal.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/support/forked_child.h"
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

void Open(TZEMDiskPageManager& pm, const std::string& name) {
    bool multiUser = false, repair = false, readOnly = false;
    pm.OpenDatabaseFile(name, {}, multiUser, true, repair, readOnly);
    if (repair) throw std::runtime_error("repair needed");
}

void SetGeneration(TZEMDiskPageManager& pm, const Template& t, std::uint8_t generation) {
    for (std::int32_t no : t.pages) {
        PageGuard page(pm, pm.GetPage(0, no, ptTableRecord, false));
        page->GetData()[0] = generation;
        page->Modified = true;
    }
}

// The child: commit 1 moves every page to generation 2, adds pages and frees one;
// commit 2 moves them to generation 3. It reports each finished commit.
int RunCommits(const std::string& name, const Template& t, const test::ChildChannel& channel,
               test::FaultAction action, std::int64_t nth, bool flush) {
    TZEMDiskPageManager pm;
    Open(pm, name);
    test::FaultInjector::Arm(nth, action);
    SetFileFaultHook(testing::InjectedFileFault);
    try {
        SetGeneration(pm, t, 2);
        for (int i = 0; i < 3; ++i) PageGuard fresh(pm, pm.AddNewPage(0, ptTableRecord));
        pm.RemovePage(0, t.removed);
        pm.Commit(0, flush);
        channel.Send('1');
        SetGeneration(pm, t, 3);
        pm.Commit(0, flush);
        channel.Send('2');
    } catch (const EZEMException&) {
        return 5;  // the program gives up; nothing is cleaned up
    }
    return 0;
}

// Checks the reopened database: one generation throughout, the freed page in step with
// it, maps and header whole, no journal left; then one more commit works.
std::uint8_t CheckWhole(const std::string& name, const Template& t) {
    TZEMDiskPageManager pm;
    Open(pm, name);
    EXPECT_FALSE(TZEMDatabaseFile::FileExists(RollbackJournal::NameFor(name)));
    std::set<std::uint8_t> generations;
    for (std::int32_t no : t.pages) {
        PageGuard page(pm, pm.GetPage(0, no, ptTableRecord, false));
        generations.insert(page->GetData()[0]);
        EXPECT_EQ(page->GetData()[1], no - t.pages.front()) << "page " << no;
    }
    EXPECT_EQ(generations.size(), 1u) << "a mix of commits";
    const std::uint8_t generation = *generations.begin();
    auto* fsm = pm.FreeSpaceManager();
    const TZEMMainHeader& h = pm.GetMainHeader();
    EXPECT_EQ(h.FileState, kFileStateConsistent);
    EXPECT_EQ(fsm->IsPageUsed(t.removed), generation == 1) << "generation " << int(generation);
    for (std::int32_t no : t.pages) EXPECT_TRUE(fsm->IsPageUsed(no));
    EXPECT_EQ(pm.File().GetSize(), pm.GetPageOffset(h.TotalPages));
    EXPECT_GE(h.LastUsedPage, t.pages.back());
    // The maps still hand out only free pages, and commits go on.
    std::vector<std::int32_t> fresh;
    for (int i = 0; i < 30; ++i) {
        PageGuard page(pm, pm.AddNewPage(0, ptTableRecord));
        EXPECT_EQ(std::count(t.pages.begin(), t.pages.end(), page->PageNo), 0);
        fresh.push_back(page->PageNo);
    }
    SetGeneration(pm, t, 9);
    pm.Commit(0);
    for (std::int32_t no : fresh) pm.RemovePage(0, no);
    pm.Commit(0);
    return generation;
}

struct CrashCase {
    const char* what;
    test::FaultAction action;
    bool flush;
};

TEST(CommitCrash, EveryInterruptedCommitLeavesTheStateBeforeOrAfterIt) {
    TZEMDiskPageManager::LockRetryTries = 3;
    const CrashCase cases[] = {
        {"killed before a write", test::FaultAction::Exit, false},
        {"killed before a write, with flush", test::FaultAction::Exit, true},
        {"killed after a torn write", test::FaultAction::TornExit, true},
        {"failing file, program gives up", test::FaultAction::Fail, false},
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
                return RunCommits(name, t, channel, c.action, nth, c.flush);
            });
            char acknowledged = '0';
            for (char m = child.Receive(); m != 0; m = child.Receive()) acknowledged = m;
            const int status = child.Wait();
            ASSERT_TRUE(status == 0 || status == test::FaultInjector::kCrashed || status == 5)
                << "child status " << status;
            completed = status == 0;
            const std::uint8_t generation = CheckWhole(name, t);
            const std::uint8_t lowest = acknowledged == '0' ? 1 : acknowledged == '1' ? 2 : 3;
            EXPECT_GE(generation, lowest) << "a finished commit was lost";
            EXPECT_LE(generation, lowest + 1);
            if (completed) {
                EXPECT_EQ(generation, 3);
            }
        }
        EXPECT_TRUE(completed) << c.what;
    }
    TZEMDiskPageManager::LockRetryTries = 4500;
}

}  // namespace
}  // namespace orlo::engine
