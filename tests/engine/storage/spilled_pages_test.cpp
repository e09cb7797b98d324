// A transaction larger than the page cache: its modified pages are written to the file
// early under the journal of its commit, so the pages held in memory stay within the
// cache size; other sessions go on reading the committed state; a commit, a rollback
// and a commit of another session in between each leave the file as a model says.
#include <map>
#include <random>
#include <string>

#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/page_types.h"
#include "engine/storage/file/rollback_journal.h"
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
    // reads the committed state of a random page throughout.
    void Grow(TZEMDiskPageManager& pm, std::int32_t sessionId, Model& model, int steps,
              std::uint32_t seed) {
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
        }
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

INSTANTIATE_TEST_SUITE_P(Ciphers, SpilledPagesTest, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace orlo::engine
