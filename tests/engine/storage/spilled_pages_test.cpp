// A transaction larger than the page cache: its modified pages are written to the file
// early under the journal of its commit, so the pages held in memory stay within the
// cache size; other sessions go on reading the committed state; a commit, a rollback
// and a commit of another session in between each leave the file as a model says.
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/page_number_runs.h"
#include "engine/storage/file/page_types.h"
#include "engine/storage/file/rollback_journal.h"
#include "engine/storage/file/sorted_page_list.h"
#include "tests/engine/storage/power_cut_util.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/short_lock_waits.h"
#include "tests/support/temp_folder.h"

namespace orlo::engine {
namespace {

constexpr std::int32_t kCacheSize = 16;  // the smallest the cache takes
constexpr int kCommitted = 120;          // pages of the first commit

using Model = std::map<std::int32_t, std::uint8_t>;  // page number -> first body byte

struct Variant {
    const char* what;
    TZEMPassword password;
};

void PrintTo(const Variant& variant, std::ostream* out) {
    *out << variant.what;
}

const Variant kVariants[] = {
    {"plain", {}},
    {"encrypted", {"s3cret", 1}},
};

class SpilledPagesTest : public ::testing::TestWithParam<Variant> {
  protected:
    test::TempFolder folder;
    std::string name = folder.File("spill.zdb");
    test::ShortLockWaits shortWaits;
    Model committed;

    void SetUp() override {
        TZEMDiskPageManager pm;
        pm.CreateDatabaseFile(name, GetParam().password, 1024, 8);
        for (int i = 0; i < kCommitted; ++i) {
            PageGuard page(pm, pm.AddNewPage(0, ptTableRecord));
            page->GetData()[0] = 1;
            committed[page->PageNo] = 1;
        }
        pm.Commit(0);
    }

    void Open(TZEMDiskPageManager& pm) const {
        bool multiUser = false, repair = false, readOnly = false;
        pm.OpenDatabaseFile(name, GetParam().password, multiUser, true, repair, readOnly);
        ASSERT_FALSE(repair);
        pm.SetCacheSize(kCacheSize);
    }

    bool JournalExists() const {
        return TZEMDatabaseFile::FileExists(RollbackJournal::NameFor(name));
    }

    // The file reopened by a fresh manager holds exactly the model.
    void ExpectFileHolds(const Model& model) const {
        TZEMDiskPageManager pm;
        Open(pm);
        EXPECT_FALSE(JournalExists());
        for (const auto& [pageNo, value] : model) {
            PageGuard page(pm, pm.GetPage(0, pageNo, ptTableRecord, false));
            ASSERT_EQ(page->GetData()[0], value) << "page " << pageNo;
        }
    }

    // The running count of modified pages is what summing the sessions' lists gives.
    static void ExpectModifiedCountSummed(const TZEMDiskPageManager& pm, const char* after) {
        const std::int32_t held = pm.HeldPageCount();
        test::ScopedSwitch summed(TZEMPageManager::RunningModifiedCountAllowed, false);
        ASSERT_EQ(pm.HeldPageCount(), held) << "after " << after;
    }

    // Session `sessionId` changes random pages of `model` and adds new ones, `steps`
    // times; the held pages stay within the cache size after every step, and session 9
    // reads the committed state of a random page throughout. With a trace, the page counts
    // and the file after every step go to it.
    void Grow(TZEMDiskPageManager& pm, std::int32_t sessionId, Model& model, int steps,
              std::uint32_t seed, std::vector<std::string>* trace = nullptr) {
        std::mt19937 random(seed);
        std::vector<std::int32_t> numbers;
        for (const auto& entry : committed) numbers.push_back(entry.first);
        for (int step = 0; step < steps; ++step) {
            const auto value = static_cast<std::uint8_t>(2 + random() % 250);
            if (random() % 3 == 0) {
                PageGuard page(pm, pm.AddNewPage(sessionId, ptTableRecord));
                page->GetData()[0] = value;
                model[page->PageNo] = value;
            } else {
                const std::int32_t no = numbers[random() % numbers.size()];
                PageGuard page(pm, pm.GetPage(sessionId, no, ptTableRecord, false));
                ASSERT_EQ(page->GetData()[0], model[no]) << "page " << no << ", seed " << seed;
                page->GetData()[0] = value;
                page->Modified = true;
                model[no] = value;
            }
            ASSERT_LE(pm.HeldPageCount(), pm.Capacity) << "step " << step;
            ExpectModifiedCountSummed(pm, "a step");
            const std::int32_t no = numbers[random() % numbers.size()];
            PageGuard other(pm, pm.GetPage(9, no, ptTableRecord, false));
            ASSERT_EQ(other->GetData()[0], committed.at(no)) << "page " << no << " seen early";
            if (trace == nullptr) continue;
            const std::string file = test::DatabaseBytesWithoutWriteCounters(name, 1024);
            trace->push_back(std::to_string(pm.CachedPageCount()) + " cached, " +
                             std::to_string(pm.HeldPageCount()) + " held, file " +
                             std::to_string(std::hash<std::string>{}(file)));
        }
    }

    // The same growing transaction with a switched fast path of the cache on and off: the file
    // and the counts after every step, and the file after the commit, are the same.
    void ExpectSameStepsEitherWay(bool& allowed) {
        const std::vector<std::uint8_t> start = testing::ReadWholeFile(name);
        std::vector<std::string> steps[2];
        for (const bool on : {true, false}) {
            test::ScopedSwitch path(allowed, on);
            testing::WriteWholeFile(name, start);
            Model model = committed;
            {
                TZEMDiskPageManager pm;
                Open(pm);
                Grow(pm, 0, model, 300, 20261215, &steps[on]);
                ASSERT_TRUE(JournalExists()) << "nothing was spilled";
                pm.Commit(0, true);
            }
            ExpectFileHolds(model);
        }
        EXPECT_EQ(steps[true], steps[false]);
    }
};

TEST_P(SpilledPagesTest, ACommitAfterSpillingStoresTheWholeTransaction) {
    Model model = committed;
    {
        TZEMDiskPageManager pm;
        Open(pm);
        Grow(pm, 0, model, 600, 7);
        EXPECT_TRUE(JournalExists()) << "nothing was spilled";
        pm.Commit(0, true);
        ExpectModifiedCountSummed(pm, "a commit");
        EXPECT_FALSE(JournalExists());
        // The committed state is what every session reads now.
        for (const auto& [pageNo, value] : model) {
            PageGuard page(pm, pm.GetPage(9, pageNo, ptTableRecord, false));
            ASSERT_EQ(page->GetData()[0], value) << "page " << pageNo;
        }
    }
    ExpectFileHolds(model);
}

TEST_P(SpilledPagesTest, ARollbackOrAClosedFileRestoresTheSpilledPages) {
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed without a commit" : "rolled back");
        {
            TZEMDiskPageManager pm;
            Open(pm);
            Model model = committed;
            Grow(pm, 0, model, 400, 11);
            EXPECT_TRUE(JournalExists());
            if (!close) {
                pm.Rollback(0);
                ExpectModifiedCountSummed(pm, "a rollback");
                EXPECT_FALSE(JournalExists());
                Model again = committed;
                Grow(pm, 0, again, 50, 12);  // the session starts over from the file
                pm.Rollback(0);
            } else {
                pm.CloseDatabaseFile();
            }
        }
        ExpectFileHolds(committed);
    }
}

// The numbers a spilling transaction allocated, kept as runs, go back at its rollback and
// when the file closes under a second one as numbers kept one by one go back: the files are
// the same byte for byte, and hold the committed state.
TEST_P(SpilledPagesTest, NewPagesKeptAsRunsGoBackAsNumbersKeptOneByOne) {
    const std::vector<std::uint8_t> start = testing::ReadWholeFile(name);
    std::string after[2][2];
    for (const bool runs : {true, false}) {
        SCOPED_TRACE(runs ? "runs" : "one by one");
        test::ScopedSwitch runsAllowed(PageNumberRuns::RunsAllowed, runs);
        testing::WriteWholeFile(name, start);
        {
            TZEMDiskPageManager pm;
            Open(pm);
            Model model = committed;
            Grow(pm, 0, model, 400, 51);
            ASSERT_TRUE(JournalExists()) << "nothing was spilled";
            pm.Rollback(0);
            after[runs][0] = test::DatabaseBytesWithoutWriteCounters(name, 1024);
            model = committed;
            Grow(pm, 0, model, 300, 52);
            pm.CloseDatabaseFile();
        }
        after[runs][1] = test::DatabaseBytesWithoutWriteCounters(name, 1024);
        ExpectFileHolds(committed);
    }
    EXPECT_TRUE(after[true][0] == after[false][0]) << "the files differ after the rollback";
    EXPECT_TRUE(after[true][1] == after[false][1]) << "the files differ after the close";
}

TEST_P(SpilledPagesTest, AnotherSessionCommitsBetweenSpills) {
    Model model = committed;
    {
        TZEMDiskPageManager pm;
        Open(pm);
        Grow(pm, 0, model, 300, 21);
        ASSERT_TRUE(JournalExists());
        // Session 1 changes a page session 0 left alone and commits; session 0's spilled
        // pages go back into memory for it.
        std::int32_t untouched = -1;
        for (const auto& [pageNo, value] : model) {
            if (committed.count(pageNo) != 0 && value == 1) untouched = pageNo;
        }
        ASSERT_NE(untouched, -1);
        {
            PageGuard page(pm, pm.GetPage(1, untouched, ptTableRecord, false));
            page->GetData()[0] = 200;
            page->Modified = true;
        }
        pm.Commit(1, true);
        ExpectModifiedCountSummed(pm, "another session's commit");
        committed[untouched] = 200;
        model[untouched] = 200;
        EXPECT_FALSE(JournalExists());
        Grow(pm, 0, model, 300, 22);
        pm.Commit(0, true);
    }
    ExpectFileHolds(model);
}

// Spilled pages enciphered several at a time leave the file (but for the pages' write counters,
// which start at random), while the transaction is open and after its commit, as pages
// enciphered one by one do; another session reads the committed
// state throughout (Grow), and the file holds the model afterwards.
TEST_P(SpilledPagesTest, PagesEncipheredTogetherLeaveTheFileOfOneByOne) {
    const std::vector<std::uint8_t> start = testing::ReadWholeFile(name);
    std::string open[2], done[2];
    Model model;
    for (const bool together : {true, false}) {
        test::ScopedSwitch grouped(TZEMDiskPageManager::GroupedEncipherAllowed, together);
        testing::WriteWholeFile(name, start);
        model = committed;
        TZEMDiskPageManager pm;
        Open(pm);
        Grow(pm, 0, model, 500, 31);
        ASSERT_TRUE(JournalExists()) << "nothing was spilled";
        open[together] = test::DatabaseBytesWithoutWriteCounters(name, 1024);
        pm.Commit(0, true);
        done[together] = test::DatabaseBytesWithoutWriteCounters(name, 1024);
    }
    EXPECT_TRUE(open[true] == open[false]) << "the files differ before the commit";
    EXPECT_TRUE(done[true] == done[false]) << "the files differ after the commit";
    EXPECT_NE(open[true], done[true]);
    ExpectFileHolds(model);
}

// The writes of a commit of session 0 while it runs: kind, file, place and size, and the
// page number of each journal record, in order.
std::vector<std::string> CommitWrites(TZEMDiskPageManager& pm, const std::string& name) {
    test::PowerCutDisk disk;
    {
        testing::PowerCutRecording recording(disk);
        pm.Commit(0, true);
    }
    std::vector<std::string> writes;
    for (const auto& event : disk.Events()) {
        const bool journal = event.file == RollbackJournal::NameFor(name);
        std::string write = std::to_string(static_cast<int>(event.kind)) +
                            (journal ? " journal " : " file ") + std::to_string(event.offset) +
                            " " + std::to_string(event.bytes.size());
        if (journal && event.offset >= 1024 && event.bytes.size() >= 4) {
            write += " page " + std::to_string(event.bytes[0] | event.bytes[1] << 8 |
                                               event.bytes[2] << 16 | event.bytes[3] << 24);
        }
        writes.push_back(write);
    }
    return writes;
}

// A commit that tells fresh pages and walks its spilled ones through bits writes what one
// through a sorted copy and a list writes: the same writes at the same places, the journal
// protecting the same pages in the same order. First a commit that spills nothing, whose
// new pages take numbers an earlier commit freed (fresh pages inside the file need no old
// image), then a spilling one that also frees a page it found and one it added; old images
// of spilled pages that another session cached just before are not read after it. The
// file holds the model.
TEST_P(SpilledPagesTest, CommitsFindingPagesByBitsWriteWhatSortedListsWrite) {
    {
        TZEMDiskPageManager pm;
        Open(pm);
        for (auto entry = committed.begin(); entry != committed.end();) {
            if (entry->first % 4 != 0) {
                ++entry;
                continue;
            }
            pm.RemovePage(0, entry->first);
            entry = committed.erase(entry);
        }
        pm.Commit(0, true);
    }
    const std::vector<std::uint8_t> start = testing::ReadWholeFile(name);
    const Model before = committed;
    std::vector<std::string> small[2], spilled[2];
    Model model;
    for (const bool bits : {true, false}) {
        SCOPED_TRACE(bits ? "bits" : "sorted lists");
        test::ScopedSwitch inPlace(TZEMDiskPageManager::CommitBitmapsAllowed, bits);
        testing::WriteWholeFile(name, start);
        committed = model = before;
        TZEMDiskPageManager pm;
        Open(pm);
        auto page = before.begin();
        for (int i = 0; i < 3; ++i, ++page) {
            PageGuard changed(pm, pm.GetPage(0, page->first, ptTableRecord, false));
            changed->GetData()[0] = 7;
            changed->Modified = true;
            model[page->first] = 7;
        }
        for (int i = 0; i < 3; ++i) {
            PageGuard added(pm, pm.AddNewPage(0, ptTableRecord));
            ASSERT_LT(added->PageNo, before.rbegin()->first) << "a number freed before";
            added->GetData()[0] = 8;
            model[added->PageNo] = 8;
        }
        pm.RemovePage(0, page->first);
        model.erase(page->first);
        small[bits] = CommitWrites(pm, name);
        ASSERT_FALSE(JournalExists());
        committed = model;

        Grow(pm, 0, model, 500, 41);
        ASSERT_TRUE(JournalExists()) << "nothing was spilled";
        const std::int32_t found = committed.begin()->first, added = model.rbegin()->first;
        ASSERT_EQ(committed.count(added), 0u);
        for (const std::int32_t pageNo : {found, added}) {
            pm.RemovePage(0, pageNo);
            model.erase(pageNo);
        }
        // The cache keeps the old images of the changed pages read last.
        std::vector<std::int32_t> readLast;
        for (const auto& [pageNo, value] : committed) {
            if (pageNo == found || model.at(pageNo) == value) continue;
            PageGuard old(pm, pm.GetPage(9, pageNo, ptTableRecord, false));
            ASSERT_EQ(old->GetData()[0], value) << "page " << pageNo << " seen early";
            readLast.insert(readLast.begin(), pageNo);
        }
        spilled[bits] = CommitWrites(pm, name);
        for (const std::int32_t pageNo : readLast) {
            PageGuard now(pm, pm.GetPage(9, pageNo, ptTableRecord, false));
            ASSERT_EQ(now->GetData()[0], model.at(pageNo)) << "page " << pageNo;
        }
    }
    EXPECT_EQ(small[true], small[false]);
    EXPECT_EQ(spilled[true], spilled[false]);
    ExpectFileHolds(model);
}

// A store that lets the page counts answer first whether a session spills and whether the
// cache lets pages go spills the same pages at the same steps and keeps the same pages
// cached as one that asks it first.
TEST_P(SpilledPagesTest, CountsAnsweringFirstSpillAndEvictAtTheSameSteps) {
    ExpectSameStepsEitherWay(TZEMPageManager::CountsFirstAllowed);
}

// Pages handed out through the handles of earlier lookups, while the transaction spills and
// another session reads the committed pages, are those the lookups find: the same pages
// spill at the same steps and the same pages stay cached.
TEST_P(SpilledPagesTest, PagesHandedOutThroughKnownHandlesSpillAndEvictAtTheSameSteps) {
    ExpectSameStepsEitherWay(TZEMPageManager::KnownHandlesAllowed);
}

// A store that lets an empty list of a session's modified pages, and the count of every
// session's modified pages, answer first whether the session holds a page and whether it
// spills, spills the same pages at the same steps and keeps the same pages cached as one
// that looks the session up every time.
TEST_P(SpilledPagesTest, ModifiedCountsAnsweringFirstSpillAndEvictAtTheSameSteps) {
    ExpectSameStepsEitherWay(TZEMPageManager::ModifiedCountsFirstAllowed);
}

// A cache that lets the count of every session's modified pages, below the spill size,
// answer inline whether the store spills, spills the same pages at the same steps and keeps
// the same pages cached as one that asks the store at every page handed out and added.
TEST_P(SpilledPagesTest, SpillAskedFromSpillSizeOnlySpillsAndEvictsAtTheSameSteps) {
    ExpectSameStepsEitherWay(TZEMPageManager::SpillAskedFromSpillSizeAllowed);
}

// A spill that takes its pages out of the session's list in one pass spills and evicts at the
// same steps, and leaves the same file, as one that deletes them one at a time.
TEST_P(SpilledPagesTest, PagesTakenOutInOnePassSpillAndEvictAtTheSameSteps) {
    ExpectSameStepsEitherWay(TZEMSortedPageList::OnePassDeletesAllowed);
}

INSTANTIATE_TEST_SUITE_P(Ciphers, SpilledPagesTest, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace orlo::engine
