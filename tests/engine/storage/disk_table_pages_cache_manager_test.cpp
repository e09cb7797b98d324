// The page validation cache of shared files, watched through the file layer: a cached page
// is used without a read of the file only while the session holds a lock on the table it
// reads and the recording it was checked under is still the current one.
#include "engine/storage/file/disk_table_pages_cache_manager.h"

#include <gtest/gtest.h>

#include "engine/storage/file/page.h"
#include "tests/engine/storage/test_database.h"

namespace orlo::engine {
namespace {

using testing::TestDatabase;

std::int64_t reads = 0;
void CountRead(std::int64_t, std::int64_t) {
    ++reads;
}

class PagesCache : public ::testing::Test {
  protected:
    void Open(bool multiUser) {
        pm = db.Open(multiUser);
        TZEMPage* page = pm->AddNewPage(TZEMPageManager::kInternalSession, 11);
        pageNo = page->PageNo;
        pm->ReleasePage(page);
        pm->Commit(TZEMPageManager::kInternalSession);
        SetFileReadHook(CountRead);
    }
    ~PagesCache() override { SetFileReadHook(nullptr); }

    // File reads of one locked-or-not read of the page by session 0.
    std::int64_t Touch() {
        reads = 0;
        PageGuard guard(*pm, pm->GetPage(0, pageNo, 11, true));
        return reads;
    }

    TestDatabase db;
    std::unique_ptr<TZEMDiskPageManager> pm;
    std::int32_t pageNo = -1;
    int tableA = 0, tableB = 0;
    const TZEMDiskTableData* a = reinterpret_cast<const TZEMDiskTableData*>(&tableA);
    const TZEMDiskTableData* b = reinterpret_cast<const TZEMDiskTableData*>(&tableB);
};

TEST_F(PagesCache, LockedReadsUsePagesCheckedUnderTheSameRecording) {
    Open(true);
    auto& cache = pm->PagesCache();
    EXPECT_GT(Touch(), 0) << "no table on the stack: the page is checked";
    EXPECT_GT(Touch(), 0) << "every time";
    cache.PushTable(0, a);
    EXPECT_GT(Touch(), 0) << "a table without a lock";
    cache.AddReadLock(0, a);
    cache.SetVersion(0, a, 5);
    EXPECT_GT(Touch(), 0) << "the first read under the lock checks";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Touch(), 0) << "then the file is not read";
    cache.SetVersion(0, a, 6);
    EXPECT_EQ(cache.Version(0, a), 5) << "the first recording stays";
    EXPECT_EQ(Touch(), 0);

    // Table B at the same counter value does not inherit A's checks.
    cache.PushTable(0, b);
    cache.AddReadLock(0, b);
    cache.SetVersion(0, b, 5);
    EXPECT_GT(Touch(), 0);
    EXPECT_EQ(Touch(), 0);
    cache.RemoveReadLock(0, b);
    cache.PopTable(0, b);

    // The last release forgets; the same counter recorded again starts a new span.
    cache.RemoveReadLock(0, a);
    EXPECT_FALSE(cache.HasVersion(0, a));
    EXPECT_EQ(cache.Version(0, a), -1);
    cache.RemoveReadLock(0, a);  // no matching grant: stays at 0
    cache.AddReadLock(0, a);
    EXPECT_GT(Touch(), 0) << "locked, but nothing recorded";
    cache.SetVersion(0, a, 5);
    EXPECT_GT(Touch(), 0) << "a new recording of the old counter checks again";
    EXPECT_EQ(Touch(), 0);

    // A commit lock keeps the recording as a read lock does.
    cache.AddCommitLock(0, a);
    cache.RemoveReadLock(0, a);
    EXPECT_TRUE(cache.HasVersion(0, a));
    EXPECT_EQ(Touch(), 0);
    cache.RemoveCommitLock(0, a);
    EXPECT_FALSE(cache.HasVersion(0, a));
    EXPECT_GT(Touch(), 0);
    cache.PopTable(0, a);
    std::int32_t stamp = 0;
    EXPECT_FALSE(cache.GetCurrentVersion(0, stamp));
    EXPECT_FALSE(cache.GetCurrentVersion(-2, stamp)) << "internal session ids have infos too";
}

TEST_F(PagesCache, SingleUserFilesNeverCheckNorRecord) {
    Open(false);
    auto& cache = pm->PagesCache();
    EXPECT_EQ(Touch(), 0);
    cache.PushTable(0, a);
    cache.AddReadLock(0, a);
    cache.SetVersion(0, a, 1);
    EXPECT_EQ(Touch(), 0);
    PageGuard guard(*pm, pm->GetPage(0, pageNo, 11, true));
    std::int32_t version = 0;
    EXPECT_FALSE(guard->GetSessionVersion(0, version));
}

}  // namespace
}  // namespace orlo::engine
