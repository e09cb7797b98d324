#include "engine/storage/file/disk_page_manager.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>

#include "engine/foundation/ciphers/password.h"
#include "engine/foundation/hashes/crc32.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/storage/file/database_free_space_manager.h"
#include "engine/storage/file/page_types.h"
#include "engine/storage/file/rollback_journal.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/forked_child.h"
#include "tests/support/named_switch.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/short_lock_waits.h"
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
        pm.OpenDatabaseFile(name, {password, 0}, multiUser, true, repairNeeded, readOnly);
    }
};

class DiskPageManagerTest : public ::testing::Test {
  protected:
    test::TempFolder folder;
    std::string name = folder.File("orlosrv.zdb");

    test::ShortLockWaits shortWaits;

    // Creates a database whose pages 2 .. 1 + count hold `value` in their first body byte.
    std::vector<std::int32_t> CreateWithPages(int count, std::uint8_t value,
                                              std::uint16_t pageSize = 4096) {
        TZEMDiskPageManager pm;
        pm.CreateDatabaseFile(name, {}, pageSize, 8);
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
        pm.CreateDatabaseFile(name, {}, 4096, 8);
        EXPECT_EQ(ReadWholeFile(name).size(), 380u) << "no page before the first allocation";
        {
            PageGuard page(pm, pm.AddNewPage(0, ptTableRecord));
            EXPECT_EQ(page->PageNo, 2);
            page->GetData()[0] = 0xAB;
        }
        // The file grew at once; the header and maps count the page from its commit on.
        EXPECT_EQ(LoadLE<std::int32_t>(ReadWholeFile(name).data() + 30), 0);
        pm.Commit(0);
    }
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
    EXPECT_EQ(LoadLE<std::int32_t>(h + 38), 1);  // CommitCounter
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

// On an unshared file a transaction's allocations and frees reach the maps with a commit:
// one that never commits leaves the stored maps alone, a rollback after another
// session's commit stored its allocation frees it with the next commit or at close.
TEST_F(DiskPageManagerTest, HeldMapChangesReachTheFileOnlyWithACommit) {
    const auto numbers = CreateWithPages(2, 0x11);
    const std::int32_t next = numbers.back() + 1;
    for (const bool closeFirst : {false, true}) {
        SCOPED_TRACE(closeFirst ? "closed" : "committed");
        {
            Opened db(name);
            { PageGuard page(db.pm, db.pm.AddNewPage(0, ptTableRecord)); }
            EXPECT_TRUE(db.pm.FreeSpaceManager()->IsPageUsed(next));
            {
                PageGuard other(db.pm,
                                db.pm.AddNewPage(TZEMPageManager::kInternalSession, ptTableRecord));
            }
            db.pm.Commit(TZEMPageManager::kInternalSession);  // stores both allocations
            db.pm.Rollback(0);
            if (!closeFirst) db.pm.Commit(0);  // nothing of its own, the held frees
        }
        Opened db(name);
        EXPECT_FALSE(db.pm.FreeSpaceManager()->IsPageUsed(next));
    }
    {
        Opened db(name);
        { PageGuard page(db.pm, db.pm.AddNewPage(0, ptTableRecord)); }
        const auto cutShort = ReadWholeFile(name);
        // A process that dies here: the stored maps know nothing of the page.
        WriteWholeFile(folder.File("copy.zdb"), cutShort);
        db.pm.Rollback(0);
    }
    Opened copy(folder.File("copy.zdb"));
    EXPECT_FALSE(copy.pm.FreeSpaceManager()->IsPageUsed(next));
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

// Every damage of the fixed areas gives its own error, never a crash or a wrong open.
TEST_F(DiskPageManagerTest, MalformedFilesGiveTheirErrors) {
    CreateWithPages(3, 1);
    const auto good = ReadWholeFile(name);
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        std::int32_t code;
    };
    const Case cases[] = {
        {"empty file", [](auto& b) { b.clear(); }, 10470},
        {"cut inside the signature", [](auto& b) { b.resize(10); }, 10470},
        {"cut inside the main header", [](auto& b) { b.resize(30); }, 20237},
        {"wrong signature", [](auto& b) { b[0] = 'X'; }, 10470},
        {"lower-case signature", [](auto& b) { b[3] = 'v'; }, 10470},
        {"cut inside the fixed areas", [](auto& b) { b.resize(200); }, 20237},
        {"header size not 76", [](auto& b) { StoreLE<std::uint16_t>(b.data() + 16, 80); }, 20237},
        {"page size 0", [](auto& b) { StoreLE<std::uint16_t>(b.data() + 26, 0); }, 20237},
        {"page size 40", [](auto& b) { StoreLE<std::uint16_t>(b.data() + 26, 40); }, 20237},
        {"no pages per extent", [](auto& b) { StoreLE<std::uint16_t>(b.data() + 28, 0); }, 20237},
        {"extents too large",
         [](auto& b) {
             StoreLE<std::uint16_t>(b.data() + 26, 16384);
             StoreLE<std::uint16_t>(b.data() + 28, 65535);
             StoreLE<std::int32_t>(b.data() + 30, 0);
             StoreLE<std::int32_t>(b.data() + 34, -1);
         },
         20237},
        {"more pages than the file holds",
         [](auto& b) { StoreLE<std::int32_t>(b.data() + 30, 1000); }, 20237},
        {"negative page count", [](auto& b) { StoreLE<std::int32_t>(b.data() + 30, -5); }, 20237},
        {"last used page beyond the end", [](auto& b) { StoreLE<std::int32_t>(b.data() + 34, 6); },
         20237},
        {"cut inside the pages", [](auto& b) { b.resize(380 + 5 * 4096); }, 20237},
        {"crypto header size 281", [](auto& b) { StoreLE<std::uint16_t>(b.data() + 76, 281); },
         20237},
        {"lock area size 21", [](auto& b) { StoreLE<std::uint16_t>(b.data() + 356, 21); }, 20237},
        {"encrypted with cipher 9",
         [](auto& b) {
             b[43] = 0xFF;
             b[78] = 9;
         },
         20237},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = good;
        c.damage(bytes);
        WriteWholeFile(name, bytes);
        TZEMDiskPageManager pm;
        bool multiUser = false, repair = false, readOnly = false;
        EXPECT_ENGINE_ERROR(c.code,
                            pm.OpenDatabaseFile(name, {}, multiUser, true, repair, readOnly));
        EXPECT_FALSE(pm.IsOpen());
    }
}

TEST_F(DiskPageManagerTest, AnInterruptedStateOrOldVersionReportsRepairNeeded) {
    CreateWithPages(1, 1);
    const auto good = ReadWholeFile(name);
    for (auto damage : {std::function<void(std::uint8_t*)>([](std::uint8_t* h) { h[42] = 1; }),
                        std::function<void(std::uint8_t*)>(
                            [](std::uint8_t* h) { StoreLE<double>(h + 18, 2.5); })}) {
        auto bytes = good;
        damage(bytes.data());
        WriteWholeFile(name, bytes);
        Opened db(name);
        EXPECT_TRUE(db.repairNeeded);
    }
}

TEST_F(DiskPageManagerTest, DamagedPagesAreErrorsAndSeededCorruptionNeverCrashes) {
    const auto numbers = CreateWithPages(40, 7, 512);
    const auto good = ReadWholeFile(name);
    {
        auto bytes = good;
        StoreLE<std::uint16_t>(bytes.data() + 380 + 512 * numbers[5] + 8, ptTableBlob);
        StoreLE<std::uint16_t>(bytes.data() + 380 + 8, ptTableBlob);  // PFS page 0
        WriteWholeFile(name, bytes);
        Opened db(name);
        EXPECT_ENGINE_ERROR(20153, db.pm.GetPage(0, numbers[5], ptTableRecord, false));
        EXPECT_ENGINE_ERROR(30423, db.pm.AddNewPage(0, ptTableRecord));
    }
    // Random bytes flipped, or the file cut short: opening, reading every page and
    // changing some may fail, but only with an engine error.
    const unsigned seed = 424242;
    std::mt19937 rng(seed);
    for (int round = 0; round < 150; ++round) {
        auto bytes = good;
        if (round % 5 == 0) {
            bytes.resize(rng() % bytes.size());
        } else {
            for (int flips = 1 + rng() % 8; flips > 0; --flips) {
                // Mostly in the fixed areas and the map pages, where damage matters most.
                const std::size_t span = rng() % 2 ? 380 + 2 * 512 : bytes.size();
                bytes[rng() % span] ^= static_cast<std::uint8_t>(1 + rng() % 255);
            }
        }
        WriteWholeFile(name, bytes);
        try {
            Opened db(name);
            for (std::int32_t no : numbers) {
                try {
                    PageGuard page(db.pm,
                                   db.pm.GetPage(0, no, TZEMPageManager::kAnyPageType, false));
                } catch (const EZEMException&) {
                }
            }
            for (int i = 0; i < 3; ++i) {
                PageGuard page(db.pm, db.pm.AddNewPage(0, ptTableRecord));
            }
            db.pm.RemovePage(0, numbers[round % numbers.size()]);
            db.pm.Commit(0);
        } catch (const EZEMException&) {
        } catch (const std::exception& e) {
            FAIL() << "seed " << seed << " round " << round << ": " << e.what();
        }
    }
}

TEST_F(DiskPageManagerTest, GrowthShrinkAndMapPositionsOfTheDefaultGeometry) {
    TZEMDiskPageManager pm;
    pm.CreateDatabaseFile(name, {}, 4096, 8);
    pm.MultiUser = true;  // maps and header written at once, as on a shared file
    auto* fsm = pm.FreeSpaceManager();
    EXPECT_EQ(fsm->PFSInterval, 32448);
    EXPECT_EQ(fsm->ExtentsPerEAMPage, 16224);
    EXPECT_EQ(fsm->EAMInterval, 129792);
    for (std::int32_t mapPage : {0, 1, 32448, 129792, 129793}) {
        EXPECT_TRUE(fsm->IsMapPage(mapPage)) << mapPage;
        EXPECT_ENGINE_ERROR(30434, fsm->CheckNotMapPage(mapPage));
    }
    EXPECT_FALSE(fsm->IsMapPage(2));
    EXPECT_FALSE(fsm->IsMapPage(129794));
    EXPECT_ENGINE_ERROR(30434, pm.GetPage(0, 0, ptPFS, false));
    EXPECT_ENGINE_ERROR(30434, pm.RemovePage(0, 1));

    std::vector<std::int32_t> got;
    for (int i = 0; i < 5; ++i) got.push_back(fsm->AllocatePage());
    EXPECT_EQ(got, (std::vector<std::int32_t>{2, 3, 4, 5, 6}));
    EXPECT_EQ(pm.GetMainHeader().TotalPages, 14) << "grown by max(6 div 10, 8)";
    EXPECT_EQ(ReadWholeFile(name).size(), 380u + 14 * 4096);
    EXPECT_ENGINE_ERROR(30427, fsm->FreePage(8));
    EXPECT_EQ(fsm->AllocatePage(), 7);
    // Freeing the tail: a free tail of one grow step (8 pages) is cut, a shorter one stays.
    fsm->FreePage(7);
    EXPECT_EQ(pm.GetMainHeader().TotalPages, 14);
    fsm->FreePage(6);
    EXPECT_EQ(pm.GetMainHeader().TotalPages, 6);
    EXPECT_EQ(pm.GetMainHeader().LastUsedPage, 5);
    EXPECT_EQ(ReadWholeFile(name).size(), 380u + 6 * 4096);
}

TEST_F(DiskPageManagerTest, PageBytesVersionsAndObjectIds) {
    const auto numbers = CreateWithPages(1, 9);
    {
        Opened db(name);
        EXPECT_ENGINE_ERROR(10477, db.pm.WritePageBytes("0123456789", numbers[0], 10, 4090));
        try {
            db.pm.WritePageBytes("0123456789", numbers[0], 10, 4090);
        } catch (const EZEMException& e) {
            EXPECT_NE(std::string(e.what()).find("offset = 4100, page size = 4096"),
                      std::string::npos);
        }
        EXPECT_ENGINE_ERROR(10471, db.pm.GetPageOffset(-1));
        TZEMPage* page = db.pm.GetPage(0, numbers[0], ptTableRecord, false);
        page->SetVersion(0x7FFFFFFC);
        page->Modified = true;
        db.pm.ReleasePage(page);
        db.pm.Commit(0);
        page = db.pm.GetPage(0, numbers[0], ptTableRecord, false);
        EXPECT_EQ(page->Version(), 0) << "versions wrap before the invalid marker";
        page->Modified = true;
        db.pm.ReleasePage(page);
        db.pm.Commit(0);
        std::uint8_t raw[4];
        db.pm.ReadPageBytes(raw, numbers[0], 4, 4);
        EXPECT_EQ(LoadLE<std::int32_t>(raw), 1);
        EXPECT_EQ(db.pm.GetNextObjectID(), 1);
        EXPECT_EQ(db.pm.GetNextObjectID(), 2);
        // A commit with nothing to do leaves the header alone.
        const auto before = ReadWholeFile(name);
        db.pm.Commit(0);
        EXPECT_EQ(ReadWholeFile(name), before);
    }
    chmod(name.c_str(), 0444);
    Opened db(name, "", false);
    EXPECT_TRUE(db.readOnly);
    for (int i = 0; i < 20; ++i) {
        const std::int32_t id = db.pm.GetNextObjectID();
        EXPECT_GE(id, 3);
        EXPECT_LE(id, 3 + 9999);
    }
    EXPECT_EQ(LoadLE<std::int32_t>(ReadWholeFile(name).data() + 376), 2);
}

TEST_F(DiskPageManagerTest, TheHeaderLockNestsAndExcludesOtherProcesses) {
    CreateWithPages(1, 1);
    auto openShared = [&](TZEMDiskPageManager& pm) {
        bool multiUser = true, repair = false, readOnly = false;
        pm.OpenDatabaseFile(name, {}, multiUser, false, repair, readOnly);
    };
    auto otherProcessCounts = [&] {
        return test::RunInChild([&] {
            TZEMDiskPageManager pm;
            try {
                openShared(pm);
                return pm.GetPageCount() == 6 ? 0 : 2;
            } catch (const EZEMException& e) {
                return e.NativeError() == 20230 ? 1 : 3;
            }
        });
    };
    TZEMDiskPageManager pm;
    openShared(pm);
    ASSERT_TRUE(pm.LockHeader());
    ASSERT_TRUE(pm.LockHeader());
    EXPECT_TRUE(pm.UnlockHeader());
    EXPECT_EQ(otherProcessCounts(), 1) << "locked out while the header lock is held";
    EXPECT_TRUE(pm.UnlockHeader());
    EXPECT_EQ(otherProcessCounts(), 0);
}

// The free-space maps against a model set of used pages, with pages so small that the
// maps repeat every few hundred pages: random allocations and frees cross many PFS and
// EAM pages, grow and shrink the file, and are checked after every step and reopen.
TEST_F(DiskPageManagerTest, FreeSpaceMapsMatchAModelAcrossMapPageBoundaries) {
    const unsigned seed = 99173;
    std::mt19937 rng(seed);
    std::set<std::int32_t> used;
    {
        TZEMDiskPageManager pm;
        pm.CreateDatabaseFile(name, {}, 64, 3);  // P = 192, E = 288
        auto* fsm = pm.FreeSpaceManager();
        for (int step = 0; step < 4000; ++step) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " step " << step);
            const bool allocate = used.empty() || rng() % 100 < (step < 2500 ? 60 : 35);
            if (allocate) {
                const std::int32_t page = fsm->AllocatePage();
                ASSERT_FALSE(fsm->IsMapPage(page));
                ASSERT_TRUE(used.insert(page).second) << "page " << page << " handed out twice";
            } else {
                auto it = used.begin();
                std::advance(it, rng() % used.size());
                fsm->FreePage(*it);
                used.erase(it);
            }
            const TZEMMainHeader& h = pm.GetMainHeader();
            ASSERT_EQ(h.LastUsedPage, used.empty() ? -1 : *used.rbegin());
            ASSERT_GT(h.TotalPages, h.LastUsedPage);
            ASSERT_TRUE(h.TotalPages == 0 || !fsm->IsMapPage(h.TotalPages - 1))
                << "the file ends on a map page";
            ASSERT_EQ(pm.File().GetSize(), 380 + static_cast<std::int64_t>(h.TotalPages) * 64);
            if (step % 97 == 0) {
                for (std::int32_t n = 0; n < h.TotalPages; ++n) {
                    if (!fsm->IsMapPage(n)) {
                        ASSERT_EQ(fsm->IsPageUsed(n), used.count(n) == 1) << n;
                    }
                }
            }
        }
    }
    Opened db(name);
    auto* fsm = db.pm.FreeSpaceManager();
    for (std::int32_t n = 0; n < db.pm.GetMainHeader().TotalPages; ++n) {
        if (!fsm->IsMapPage(n)) {
            ASSERT_EQ(fsm->IsPageUsed(n), used.count(n) == 1) << n;
        }
    }
}

// The page numbers a random script of allocations and frees is handed, and the file it
// leaves, with the maps scanned eight bytes at a time or a byte at a time: free pages and
// extents fall at every offset of a word and in a short last word of the body.
TEST_F(DiskPageManagerTest, WordScansOfTheMapsHandOutThePagesOfByteScans) {
    struct Geometry {
        std::uint16_t pageSize;
        std::int32_t pagesPerExtent;
        int steps;
    };
    // Bodies of 24, 36 (a short last word) and 984 bytes; P = 192, 288, 7872 pages.
    const Geometry geometries[] = {{64, 3, 3000}, {76, 5, 3000}, {1024, 8, 9000}};
    const auto run = [&](const Geometry& g, unsigned seed, bool words) {
        test::ScopedSwitch scans(TZEMDatabaseFreeSpaceManager::WordScansAllowed, words);
        std::filesystem::remove(name);
        std::mt19937 rng(seed);
        std::vector<std::int32_t> handedOut, used;
        {
            TZEMDiskPageManager pm;
            pm.CreateDatabaseFile(name, {}, g.pageSize, g.pagesPerExtent);
            auto* fsm = pm.FreeSpaceManager();
            for (int step = 0; step < g.steps; ++step) {
                if (used.empty() || rng() % 100 < (step < g.steps * 2 / 3 ? 70 : 40)) {
                    handedOut.push_back(fsm->AllocatePage());
                    used.push_back(handedOut.back());
                } else {
                    const std::size_t at = rng() % used.size();
                    fsm->FreePage(used[at]);
                    used.erase(used.begin() + static_cast<std::ptrdiff_t>(at));
                }
            }
        }
        return std::make_pair(handedOut, ReadWholeFile(name));
    };
    for (const Geometry& g : geometries) {
        for (const unsigned seed : {7u, 4242u}) {
            SCOPED_TRACE(::testing::Message() << "page size " << g.pageSize << " seed " << seed);
            const auto words = run(g, seed, true);
            const auto bytes = run(g, seed, false);
            EXPECT_EQ(words.first, bytes.first);
            EXPECT_TRUE(words.second == bytes.second) << "the files differ";
        }
    }
}

// A session's transactions of page allocations and removals, committed and rolled back,
// with the map pages it holds changed in place or through copies of their images, and its
// PFS pages scanned for free pages past the full bytes noted for them or from their first
// byte: the same pages are handed out and the file holds the same bytes after every commit.
// Small pages put several PFS and EAM pages in reach; the first change of a map page in a
// transaction, frees at a rollback (held) and at a commit (written at once) all occur.
TEST_F(DiskPageManagerTest, HeldMapPagesChangedInPlaceLeaveWhatChangedCopiesLeave) {
    struct Geometry {
        std::uint16_t pageSize;
        std::int32_t pagesPerExtent;
    };
    const Geometry geometries[] = {{64, 3}, {76, 5}, {4096, 8}};
    const test::NamedSwitch ways[] = {
        {"held images changed through copies",
         TZEMDatabaseFreeSpaceManager::HeldImagesInPlaceAllowed},
        {"held images scanned from their first byte",
         TZEMDatabaseFreeSpaceManager::FullBytesNotedAllowed},
    };
    const auto run = [&](const Geometry& g, unsigned seed, const test::NamedSwitch* off) {
        std::optional<test::ScopedSwitch> held;
        if (off != nullptr) held.emplace(off->allowed, false);
        std::filesystem::remove(name);
        std::mt19937 rng(seed);
        std::vector<std::int32_t> handedOut;
        std::vector<std::string> filesAtCommits;
        // The pages of the last commit, and those the transaction has not removed of them.
        std::vector<std::int32_t> stored, kept, added;
        TZEMDiskPageManager pm;
        pm.CreateDatabaseFile(name, {}, g.pageSize, g.pagesPerExtent);
        for (int step = 0; step < 1500; ++step) {
            const unsigned action = rng() % 100;
            if (action < 55 || kept.empty()) {
                PageGuard page(pm, pm.AddNewPage(0, ptTableRecord));
                page->GetData()[0] = static_cast<std::uint8_t>(step);
                handedOut.push_back(page->PageNo);
                added.push_back(page->PageNo);
            } else if (action < 85) {
                const std::size_t at = rng() % kept.size();
                pm.RemovePage(0, kept[at]);
                kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(at));
            } else if (action < 95) {
                pm.Commit(0);
                kept.insert(kept.end(), added.begin(), added.end());
                stored = kept;
                added.clear();
                filesAtCommits.push_back(test::DatabaseBytesWithoutWriteCounters(name, g.pageSize));
            } else {
                pm.Rollback(0);
                kept = stored;
                added.clear();
            }
        }
        return std::make_pair(handedOut, filesAtCommits);
    };
    for (const Geometry& g : geometries) {
        for (const unsigned seed : {20261215u, 31u}) {
            SCOPED_TRACE(::testing::Message() << "page size " << g.pageSize << " seed " << seed);
            const auto fast = run(g, seed, nullptr);
            for (const test::NamedSwitch& way : ways) {
                SCOPED_TRACE(way.name);
                const auto old = run(g, seed, &way);
                EXPECT_EQ(fast.first, old.first);
                ASSERT_EQ(fast.second.size(), old.second.size());
                for (std::size_t i = 0; i < fast.second.size(); ++i) {
                    EXPECT_TRUE(fast.second[i] == old.second[i])
                        << "the files differ at commit " << i;
                }
            }
        }
    }
}

// Whether a number is a map page, answered from the run between the map pages around the
// last number found to be none, against working it out every time: numbers at and around
// every PFS and EAM position (one EAM page follows a PFS page on its number), far apart and
// in random order, on four geometries.
TEST_F(DiskPageManagerTest, MapPagesFoundInRunsAnswerAsWorkedOutEachTime) {
    struct Geometry {
        std::uint16_t pageSize;
        std::int32_t pagesPerExtent;
    };
    const Geometry geometries[] = {{64, 3}, {76, 5}, {1024, 8}, {4096, 8}};
    const unsigned seed = 20261215;
    std::mt19937 rng(seed);
    for (const Geometry& g : geometries) {
        SCOPED_TRACE(::testing::Message() << "page size " << g.pageSize << " seed " << seed);
        std::filesystem::remove(name);
        TZEMDiskPageManager pm;
        pm.CreateDatabaseFile(name, {}, g.pageSize, g.pagesPerExtent);
        const TZEMDatabaseFreeSpaceManager& fsm = *pm.FreeSpaceManager();
        const std::int64_t p = fsm.PFSInterval, e = fsm.EAMInterval;
        for (int i = 0; i < 20000; ++i) {
            std::int64_t number = static_cast<std::int64_t>(rng() % (4 * e + 8)) - 3;
            if (i % 2 == 0) {
                const std::int64_t at = (rng() % 2 == 0 ? p : e) * (rng() % 5);
                number = at + static_cast<std::int64_t>(rng() % 5) - 2;
            }
            const auto pageNo = static_cast<std::int32_t>(number);
            const bool inRun = fsm.IsMapPage(pageNo);
            test::ScopedSwitch afresh(TZEMDatabaseFreeSpaceManager::MapFreeRunAllowed, false);
            ASSERT_EQ(inRun, fsm.IsMapPage(pageNo)) << "page " << pageNo << " step " << i;
        }
    }
}

// A seeded script of two sessions on a geometry dense with map pages (every 192nd and
// 288th number): reads of map pages, of the numbers that share their handle slots, of
// any number, between new pages, removals, commits and rollbacks (freed numbers come back
// as new pages). A map page raises 30434 at every read, and every step answers the same
// with the check skipped for numbers a handle holds and with it made every time.
struct HandledNumbersScript {
    std::vector<std::string> Run(unsigned seed) const {
        const std::string name = folder.File("maps.zdb");
        TZEMDiskPageManager pm;
        pm.CreateDatabaseFile(name, {}, 64, 3);
        for (int i = 0; i < 300; ++i) PageGuard page(pm, pm.AddNewPage(0, ptTableRecord));
        pm.Commit(0);
        const TZEMDatabaseFreeSpaceManager& fsm = *pm.FreeSpaceManager();
        std::vector<std::int32_t> maps;
        for (std::int32_t no = 0; no < 600; ++no) {
            if (fsm.IsMapPage(no)) maps.push_back(no);
        }
        std::vector<std::string> lines;
        std::mt19937 rng(seed);
        for (int step = 0; step < 1500; ++step) {
            const std::int32_t session = static_cast<std::int32_t>(rng() % 2);
            const std::int32_t map = maps[rng() % maps.size()];
            std::int32_t no = static_cast<std::int32_t>(rng() % 610) - 2;
            if (rng() % 3 == 0) no = map;
            if (rng() % 3 == 0) no = map % 64 + 64 * static_cast<std::int32_t>(rng() % 10);
            std::string line = std::to_string(step) + " session " + std::to_string(session);
            try {
                switch (rng() % 10) {
                    case 0: {
                        PageGuard page(pm, pm.AddNewPage(session, ptTableRecord));
                        page->GetData()[0] = static_cast<std::uint8_t>(step);
                        line += " new " + std::to_string(page->PageNo);
                        break;
                    }
                    case 1:
                        line += " remove " + std::to_string(no);
                        pm.RemovePage(session, no);
                        break;
                    case 2:
                        line += " commit";
                        pm.Commit(session);
                        break;
                    case 3:
                        line += " rollback";
                        pm.Rollback(session);
                        break;
                    default: {
                        line += " read " + std::to_string(no);
                        PageGuard page(
                            pm, pm.GetPage(session, no, TZEMPageManager::kAnyPageType, false));
                        line += ": " + std::to_string(page->GetData()[0]);
                        if (fsm.IsMapPage(no)) ADD_FAILURE() << "map page " << no << " read";
                    }
                }
            } catch (const EZEMException& e) {
                line += std::string(": ") + e.what();
                if (line.find(" read ") != std::string::npos && fsm.IsMapPage(no)) {
                    EXPECT_EQ(e.NativeError(), 30434) << line;
                }
            }
            lines.push_back(line);
        }
        pm.Rollback(0);
        pm.Rollback(1);
        return lines;
    }

    test::TempFolder folder;
};

TEST_F(DiskPageManagerTest, MapPagesRaiseWhateverNumbersTheHandlesHold) {
    for (const unsigned seed : {20261216u, 5u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        const auto [on, off] = test::RunOnAndOff<HandledNumbersScript>(
            TZEMPageManager::HandledNumbersUncheckedAllowed, seed);
        ASSERT_EQ(on.size(), off.size());
        for (std::size_t i = 0; i < on.size(); ++i) ASSERT_EQ(on[i], off[i]);
    }
}

// A number a handle holds passed the map check of the file then open: a file of another
// geometry opened by the same store checks it again (192 is a map page of the second file
// only), either way.
TEST_F(DiskPageManagerTest, AFileOfOtherMapPagesChecksTheNumbersHandledBefore) {
    const std::string other = folder.File("other.zdb");
    {
        TZEMDiskPageManager pm;
        pm.CreateDatabaseFile(other, {}, 64, 3);
    }
    for (const bool unchecked : {true, false}) {
        SCOPED_TRACE(::testing::Message() << "handled numbers unchecked " << unchecked);
        const test::ScopedSwitch skip(TZEMPageManager::HandledNumbersUncheckedAllowed, unchecked);
        std::filesystem::remove(name);
        TZEMDiskPageManager pm;
        pm.CreateDatabaseFile(name, {}, 76, 5);
        for (int i = 0; i < 200; ++i) PageGuard page(pm, pm.AddNewPage(0, ptTableRecord));
        pm.Commit(0);
        ASSERT_FALSE(pm.FreeSpaceManager()->IsMapPage(192));
        for (int twice = 0; twice < 2; ++twice) {
            PageGuard page(pm, pm.GetPage(0, 192, ptTableRecord, false));
        }
        pm.CloseDatabaseFile();
        bool multiUser = false, repairNeeded = false, readOnly = false;
        pm.OpenDatabaseFile(other, {}, multiUser, true, repairNeeded, readOnly);
        ASSERT_TRUE(pm.FreeSpaceManager()->IsMapPage(192));
        EXPECT_ENGINE_ERROR(30434, pm.GetPage(0, 192, ptTableRecord, false));
    }
}

// A handle forgets its number by taking the one that no page has: asking for that number must
// not find the page the handle named, with or without handles.
TEST_F(DiskPageManagerTest, TheNumberAForgottenHandleTakesNamesNoPage) {
    CreateWithPages(70, 7);
    for (const bool known : {true, false}) {
        SCOPED_TRACE(::testing::Message() << "known handles " << known);
        const test::ScopedSwitch handles(TZEMPageManager::KnownHandlesAllowed, known);
        Opened db(name);
        {
            PageGuard page(db.pm, db.pm.GetPage(0, 63, ptTableRecord, false));
            page->GetData()[0] = 8;
        }
        db.pm.Rollback(0);
        EXPECT_ENGINE_ERROR(10471, db.pm.GetPage(0, -1, TZEMPageManager::kAnyPageType, false));
    }
}

std::vector<std::uint8_t> BodyOf(const std::vector<std::uint8_t>& file, std::int32_t pageNo,
                                 int pageSize = 4096) {
    const auto* page = file.data() + 380 + static_cast<std::size_t>(pageNo) * pageSize;
    return {page + 40, page + pageSize};
}

TEST_F(DiskPageManagerTest, EncryptedPagesRoundTripUnderEveryAlgorithm) {
    for (std::uint8_t code = 0; code <= kMaxCipherID; ++code) {
        SCOPED_TRACE(::testing::Message() << "algorithm " << int(code));
        std::vector<std::int32_t> numbers;
        {
            TZEMDiskPageManager pm;
            pm.CreateDatabaseFile(name, {"s3cret", code}, 1024, 8);
            for (int i = 0; i < 3; ++i) {
                PageGuard page(pm, pm.AddNewPage(0, ptTableRecord));
                for (int b = 0; b < page->GetDataSize(); ++b) {
                    page->GetData()[b] = static_cast<std::uint8_t>(b * 7 + i);
                }
                numbers.push_back(page->PageNo);
            }
            pm.Commit(0);
        }
        const auto file = ReadWholeFile(name);
        EXPECT_EQ(file[43], 0xFF);
        EXPECT_EQ(file[78], code);
        for (int i = 0; i < 3; ++i) {
            const auto body = BodyOf(file, numbers[i], 1024);
            std::vector<std::uint8_t> plain(body.size());
            for (std::size_t b = 0; b < plain.size(); ++b)
                plain[b] = static_cast<std::uint8_t>(b * 7 + i);
            EXPECT_NE(body, plain) << "stored enciphered";
            const auto* header = file.data() + 380 + numbers[i] * 1024;
            EXPECT_EQ(header[20], code);
            EXPECT_EQ(LoadLE<std::uint32_t>(header + 14),
                      UpdateCRC32(0, plain.data(), static_cast<std::int32_t>(plain.size())));
            auto deciphered = body;
            ASSERT_TRUE(DecipherPage(code, deciphered.data(),
                                     static_cast<std::int32_t>(deciphered.size()), "s3cret"));
            EXPECT_EQ(deciphered, plain);
        }
        EXPECT_EQ(BodyOf(file, 0, 1024)[0], 0b11111) << "map pages stay plain";
        TZEMDiskPageManager pm;
        bool multiUser = false, repair = false, readOnly = false;
        pm.OpenDatabaseFile(name, {"s3cret", static_cast<std::uint8_t>((code + 1) % 8)}, multiUser,
                            true, repair, readOnly);
        EXPECT_EQ(pm.GetPassword().Algorithm, code) << "the stored algorithm wins";
        for (int i = 0; i < 3; ++i) {
            PageGuard page(pm, pm.GetPage(0, numbers[i], ptTableRecord, false));
            EXPECT_EQ(page->GetData()[100], static_cast<std::uint8_t>(700 + i));
        }
    }
}

TEST_F(DiskPageManagerTest, PasswordsAreCheckedAndDamagedEncryptedPagesDetected) {
    std::int32_t pageNo;
    {
        TZEMDiskPageManager pm;
        EXPECT_ENGINE_ERROR(20237, pm.CreateDatabaseFile(name, {"pw", 8}, 4096, 8));
        pm.CreateDatabaseFile(name, {"pw", 1}, 4096, 8);
        {
            PageGuard page(pm, pm.AddNewPage(0, ptTableRecord));
            page->GetData()[0] = 42;
            pageNo = page->PageNo;
        }
        pm.Commit(0);
    }
    for (const char* wrong : {"PW", "", "pw "}) {
        TZEMDiskPageManager pm;
        bool multiUser = false, repair = false, readOnly = false;
        EXPECT_ENGINE_ERROR(
            30445, pm.OpenDatabaseFile(name, {wrong, 1}, multiUser, true, repair, readOnly));
    }
    auto bytes = ReadWholeFile(name);
    StoreLE<std::int32_t>(bytes.data() + 380 + pageNo * 4096 + 22, 1234);  // OwnerID: not covered
    WriteWholeFile(name, bytes);
    {
        Opened db(name, "pw");
        PageGuard page(db.pm, db.pm.GetPage(0, pageNo, ptTableRecord, false));
        EXPECT_EQ(page->GetData()[0], 42);
        EXPECT_EQ(page->OwnerID(), 1234);
    }
    bytes[380 + pageNo * 4096 + 40 + 500] ^= 1;
    WriteWholeFile(name, bytes);
    {
        Opened db(name, "pw");
        EXPECT_ENGINE_ERROR(30446, db.pm.GetPage(0, pageNo, ptTableRecord, false));
        // Again: the damaged page was not kept in the cache to be served later.
        EXPECT_ENGINE_ERROR(30446, db.pm.GetPage(0, pageNo, ptTableRecord, false));
    }
    // An unencrypted database opens under any password.
    CreateWithPages(1, 1);
    Opened plain(name, "anything");
    EXPECT_FALSE(plain.pm.IsEncrypted());
}

TEST_F(DiskPageManagerTest, ASharedFileRereadsPagesThatAnotherProcessCommitted) {
    const std::int32_t no = CreateWithPages(1, 1)[0];
    auto openShared = [&](TZEMDiskPageManager& pm) {
        bool multiUser = true, repair = false, readOnly = false;
        pm.OpenDatabaseFile(name, {}, multiUser, false, repair, readOnly);
    };
    auto valueNow = [&](TZEMDiskPageManager& pm) {
        PageGuard page(pm, pm.GetPage(0, no, ptTableRecord, true));
        return page->GetData()[0];
    };
    TZEMDiskPageManager pm;
    openShared(pm);
    EXPECT_EQ(valueNow(pm), 1);
    EXPECT_EQ(test::RunInChild([&] {
                  TZEMDiskPageManager other;
                  openShared(other);
                  {
                      PageGuard page(other, other.GetPage(0, no, ptTableRecord, true));
                      page->GetData()[0] = 2;
                      page->Modified = true;
                  }
                  other.Commit(0, true);
                  return 0;
              }),
              0);
    EXPECT_EQ(valueNow(pm), 2);
}

}  // namespace
}  // namespace orlo::engine
