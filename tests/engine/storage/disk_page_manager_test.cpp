#include "engine/storage/disk_page_manager.h"

#include <sys/stat.h>

#include <cstring>
#include <random>
#include <set>

#include "engine/foundation/little_endian.h"
#include "engine/storage/database_free_space_manager.h"
#include "engine/storage/page_types.h"
#include "engine/storage/rollback_journal.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/support/forked_child.h"
#include "tests/support/temp_folder.h"

namespace orlo::engine {
namespace {

using testing::ReadWholeFile;
using testing::WriteWholeFile;

// A database opened the way a single-user program opens it.
struct Opened {
    TZEMDiskPageManager pm;
    bool multiUser = false, repairNeeded = false, readOnly = false;
    explicit Opened(const std::string& name, const std::string& password = "",
                    bool readOnlyOpen = false) {
        readOnly = readOnlyOpen;
        pm.OpenDatabaseFile(name, password, 0, multiUser, true, repairNeeded, readOnly);
    }
};

class DiskPageManagerTest : public ::testing::Test {
  protected:
    test::TempFolder folder;
    std::string name = folder.File("orlosrv.zdb");

    void SetUp() override {
        TZEMDiskPageManager::LockRetryTries = 3;
        TZEMDiskPageManager::LockRetryDelayMs = 1;
    }
    void TearDown() override {
        TZEMDiskPageManager::LockRetryTries = 4500;
        TZEMDiskPageManager::LockRetryDelayMs = 20;
    }

    // Creates a database whose pages 2 .. 1 + count hold `value` in their first body byte.
    std::vector<std::int32_t> CreateWithPages(int count, std::uint8_t value,
                                              std::uint16_t pageSize = 4096) {
        TZEMDiskPageManager pm;
        pm.CreateDatabaseFile(name, "", 0, pageSize, 8);
        std::vector<std::int32_t> numbers;
        for (int i = 0; i < count; ++i) {
            PageGuard page(pm, pm.AddNewPage(0, ptTableRecord));
            page->GetData()[0] = value;
            numbers.push_back(page->PageNo);
        }
        pm.Commit(0);
        return numbers;
    }
};

TEST_F(DiskPageManagerTest, ANewDatabaseHasTheStoredLayoutFieldByField) {
    {
        TZEMDiskPageManager pm;
        pm.CreateDatabaseFile(name, "", 0, 4096, 8);
        EXPECT_EQ(ReadWholeFile(name).size(), 380u) << "no page before the first allocation";
        PageGuard page(pm, pm.AddNewPage(0, ptTableRecord));
        EXPECT_EQ(page->PageNo, 2);
        page->GetData()[0] = 0xAB;
    }
    // The manager above went without committing: the page is lost, its number is not.
    auto bytes = ReadWholeFile(name);
    ASSERT_EQ(bytes.size(), 24956u);
    const std::uint8_t* h = bytes.data();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h), 16), "ZEMVARIDDATABASE");
    EXPECT_EQ(LoadLE<std::uint16_t>(h + 16), 76);
    EXPECT_EQ(LoadLE<std::uint64_t>(h + 18), 0x4014B851EB851EB8u);
    EXPECT_EQ(LoadLE<std::uint16_t>(h + 26), 4096);
    EXPECT_EQ(LoadLE<std::uint16_t>(h + 28), 8);
    EXPECT_EQ(LoadLE<std::int32_t>(h + 30), 6);  // TotalPages
    EXPECT_EQ(LoadLE<std::int32_t>(h + 34), 2);  // LastUsedPage
    EXPECT_EQ(LoadLE<std::int32_t>(h + 38), 0);  // CommitCounter
    EXPECT_EQ(h[42], 2);                         // FileState
    EXPECT_EQ(h[43], 0);                         // Encrypted
    for (int i = 44; i < 76; ++i) EXPECT_EQ(h[i], 0) << "reserved byte " << i;
    EXPECT_EQ(LoadLE<std::uint16_t>(h + 76), 280);
    for (int i = 78; i < 356; ++i) ASSERT_EQ(h[i], 0) << "crypto header byte " << i;
    EXPECT_EQ(LoadLE<std::uint16_t>(h + 356), 20);
    for (int i = 358; i < 376; ++i) EXPECT_EQ(h[i], 0);
    EXPECT_EQ(LoadLE<std::int32_t>(h + 376), 0);  // NextObjectID
    // Page 0 (PFS) at 380, page 1 (EAM) after it.
    const std::uint8_t* pfs = h + 380;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pfs), 4), "ZEMP");
    EXPECT_EQ(LoadLE<std::uint16_t>(pfs + 8), ptPFS);
    EXPECT_EQ(pfs[40], 0b00000111) << "pages 0, 1 and 2 in use";
    const std::uint8_t* eam = pfs + 4096;
    EXPECT_EQ(LoadLE<std::uint16_t>(eam + 8), ptEAM);
    EXPECT_EQ(eam[40], 1) << "extent 0 has free pages";
    EXPECT_EQ(LoadLE<std::int32_t>(eam + 10), -1);
    EXPECT_EQ(LoadLE<std::int32_t>(eam + 22), -1);
}

TEST_F(DiskPageManagerTest, PagesRoundTripThroughCloseAndReopen) {
    const auto numbers = CreateWithPages(20, 0x5A);
    Opened db(name);
    EXPECT_FALSE(db.repairNeeded);
    for (std::int32_t no : numbers) {
        PageGuard page(db.pm, db.pm.GetPage(0, no, ptTableRecord, false));
        EXPECT_EQ(page->GetData()[0], 0x5A);
        EXPECT_EQ(page->PageType(), ptTableRecord);
    }
    EXPECT_EQ(db.pm.GetMainHeader().CommitCounter, 1);
    EXPECT_FALSE(TZEMDatabaseFile::FileExists(RollbackJournal::NameFor(name)));
    // On an unencrypted file the page CRC stays 0.
    auto bytes = ReadWholeFile(name);
    EXPECT_EQ(LoadLE<std::uint32_t>(bytes.data() + 380 + 2 * 4096 + 14), 0u);
}

TEST_F(DiskPageManagerTest, ADatabaseAfterOtherDataOpensWithShiftedOffsetsAndLocks) {
    const auto numbers = CreateWithPages(3, 0x33);
    auto bytes = ReadWholeFile(name);
    std::vector<std::uint8_t> joined(20000, 0x11);
    joined.insert(joined.end(), bytes.begin(), bytes.end());
    WriteWholeFile(name, joined);
    Opened db(name);
    EXPECT_EQ(db.pm.DatabaseStart(), 20000);
    EXPECT_EQ(db.pm.GetPageOffset(0), 20380);
    PageGuard page(db.pm, db.pm.GetPage(0, numbers[2], ptTableRecord, false));
    EXPECT_EQ(page->GetData()[0], 0x33);
    // The header lock sits in this database's own lock area.
    ASSERT_TRUE(db.pm.LockHeader());
    EXPECT_TRUE(db.pm.File().IsByteLocked(20000 + 360));
    EXPECT_FALSE(db.pm.File().IsByteLocked(360));
    EXPECT_TRUE(db.pm.UnlockHeader());
}

}  // namespace
}  // namespace orlo::engine
