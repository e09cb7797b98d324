// Recovery from a damaged rollback journal. A commit is stopped by a failing file layer
// after it wrote part of the database (or none of it), leaving its journal; the test
// then damages the journal and reopens: every record that checks out is applied, a bad
// counted record marks the database for repair and keeps the journal aside under a new
// name once the database was touched, and is an ordinary rollback before.
#include "engine/storage/file/rollback_journal.h"

#include <algorithm>
#include <cerrno>
#include <set>

#include "engine/foundation/memory/little_endian.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/page_types.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/support/temp_folder.h"

namespace orlo::engine {
namespace {

using testing::ReadWholeFile;
using testing::WriteWholeFile;

constexpr int kPages = 12;
constexpr std::uint16_t kPageSize = 512;
constexpr std::int64_t kJournalHeader = 1024;  // two header slots
constexpr std::int64_t kRecordSize = 12 + kPageSize;

// The file layer fails every operation from the `failAt`-th write of `failSize` bytes on.
struct FailingWrites {
    static inline std::int64_t failSize = 0;
    static inline int writesLeft = 0;
    static inline bool failing = false;

    static FileFault Hook(FileOperation operation, std::int64_t size) {
        if (operation == FileOperation::Stat) return {};
        if (!failing && operation == FileOperation::Write && size == failSize) {
            failing = --writesLeft < 0;
        }
        return failing ? FileFault{EIO, -1} : FileFault{};
    }
};

struct Opened {
    TZEMDiskPageManager pm;
    bool repairNeeded = false;
    explicit Opened(const std::string& name) {
        bool multiUser = false, readOnly = false;
        pm.OpenDatabaseFile(name, {}, multiUser, true, repairNeeded, readOnly);
    }
};

class RollbackJournalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TZEMDiskPageManager pm;
        pm.CreateDatabaseFile(name, {}, kPageSize, 4);
        for (int i = 0; i < kPages; ++i) {
            PageGuard page(pm, pm.AddNewPage(0, ptTableRecord));
            page->GetData()[0] = 1;
            pages.push_back(page->PageNo);
        }
        pm.Commit(0, true);
        original = ReadWholeFile(name);
    }

    // Starts a commit that moves every page to generation 2 and stops it with a failing
    // file layer; the journal it wrote stays beside the database.
    void LeaveJournal(std::int64_t failSize, int writesBeforeFailure) {
        WriteWholeFile(name, original);
        Opened db(name);
        for (std::int32_t no : pages) {
            PageGuard page(db.pm, db.pm.GetPage(0, no, ptTableRecord, false));
            page->GetData()[0] = 2;
            page->Modified = true;
        }
        FailingWrites::failSize = failSize;
        FailingWrites::writesLeft = writesBeforeFailure;
        FailingWrites::failing = false;
        SetFileFaultHook(FailingWrites::Hook);
        ASSERT_THROW(db.pm.Commit(0, true), EZEMException);
        SetFileFaultHook(nullptr);
        ASSERT_TRUE(TZEMDatabaseFile::FileExists(journal));
    }

    // Flips a byte of the page image in journal record `index` (negative: from the end);
    // returns the page number the record protects.
    std::int32_t DamageRecord(int index) {
        auto bytes = ReadWholeFile(journal);
        const auto records = static_cast<int>((bytes.size() - kJournalHeader) / kRecordSize);
        EXPECT_EQ(records, kPages);
        if (records != kPages) return -1;
        const std::int64_t at =
            kJournalHeader + (index < 0 ? records + index : index) * kRecordSize;
        bytes[at + 8 + 100] ^= 0x40;
        WriteWholeFile(journal, bytes);
        return LoadLE<std::int32_t>(bytes.data() + at);
    }

    // Both header slots: one alone leaves the other.
    void DamageHeader() {
        auto bytes = ReadWholeFile(journal);
        bytes[20] ^= 0x01;
        bytes[512 + 20] ^= 0x01;
        WriteWholeFile(journal, bytes);
    }

    std::uint8_t Generation(Opened& db, std::int32_t no) {
        PageGuard page(db.pm, db.pm.GetPage(0, no, ptTableRecord, false));
        return page->GetData()[0];
    }

    test::TempFolder folder;
    const std::string name = folder.File("journal.zdb");
    const std::string journal = RollbackJournal::NameFor(name);
    const std::string aside = RollbackJournal::DamagedNameFor(journal);
    std::vector<std::int32_t> pages;
    std::vector<std::uint8_t> original;
};

TEST_F(RollbackJournalTest, EveryRecordThatChecksOutIsAppliedAndDamageIsFlagged) {
    enum Damage { kMiddleRecord, kLastRecord, kLastTwoRecords, kHeader };
    struct Case {
        const char* what;
        std::int64_t failSize;  // 76: the main header, the commit's first and last write
        int writesBeforeFailure;
        Damage damage;
        bool repairNeeded;  // and the journal kept aside, else deleted
    };
    const Case cases[] = {
        {"a bad record between good ones, every page overwritten", kMainHeaderSize, 1,
         kMiddleRecord, true},
        {"a bad record between good ones, half the pages overwritten", kPageSize, kPages / 2,
         kMiddleRecord, true},
        {"a bad last record", kMainHeaderSize, 1, kLastRecord, true},
        {"bad records up to the end", kMainHeaderSize, 1, kLastTwoRecords, true},
        {"a bad record while the database was not written yet", kMainHeaderSize, 0, kMiddleRecord,
         false},
        {"a bad journal header beside a half-written database", kPageSize, kPages / 2, kHeader,
         true},
        {"a bad journal header while the database was not written yet", kMainHeaderSize, 0, kHeader,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(LeaveJournal(c.failSize, c.writesBeforeFailure));
        std::set<std::int32_t> lost;
        switch (c.damage) {
            case kMiddleRecord:
                lost.insert(DamageRecord(kPages / 2 - 1));
                break;
            case kLastRecord:
                lost.insert(DamageRecord(-1));
                break;
            case kLastTwoRecords:
                lost.insert(DamageRecord(-1));
                lost.insert(DamageRecord(-2));
                break;
            case kHeader:
                DamageHeader();
                lost.insert(pages.begin(), pages.end());
                break;
        }
        const auto kept = ReadWholeFile(journal);
        {
            Opened db(name);
            EXPECT_EQ(db.repairNeeded, c.repairNeeded);
            for (std::int32_t no : pages) {
                if (lost.count(no) == 0) {
                    EXPECT_EQ(Generation(db, no), 1) << "page " << no;
                }
            }
        }
        EXPECT_FALSE(TZEMDatabaseFile::FileExists(journal));
        EXPECT_EQ(TZEMDatabaseFile::FileExists(aside), c.repairNeeded);
        if (c.repairNeeded) {
            EXPECT_EQ(ReadWholeFile(aside), kept) << "kept as it was";
        }
        TZEMDatabaseFile::DeleteFile(aside);
    }
}

TEST_F(RollbackJournalTest, AKeptJournalIsNeverReplacedByALaterOne) {
    std::vector<std::vector<std::uint8_t>> kept;
    for (int i = 0; i < 3; ++i) {
        ASSERT_NO_FATAL_FAILURE(LeaveJournal(kMainHeaderSize, 1));
        DamageRecord(i + 1);
        kept.push_back(ReadWholeFile(journal));
        Opened db(name);
        EXPECT_TRUE(db.repairNeeded);
    }
    EXPECT_EQ(ReadWholeFile(aside), kept[0]);
    EXPECT_EQ(ReadWholeFile(aside + ".2"), kept[1]);
    EXPECT_EQ(ReadWholeFile(aside + ".3"), kept[2]);
}

TEST_F(RollbackJournalTest, ACommitThatFindsADamagedJournalStopsAndLeavesTheMark) {
    ASSERT_NO_FATAL_FAILURE(LeaveJournal(kMainHeaderSize, 1));
    DamageRecord(kPages / 2);
    const auto halfWritten = ReadWholeFile(name);
    const auto damagedJournal = ReadWholeFile(journal);
    WriteWholeFile(name, original);
    TZEMDatabaseFile::DeleteFile(journal);
    {
        // Another process's commit died with this journal while this one had the file open.
        Opened db(name);
        ASSERT_FALSE(db.repairNeeded);
        WriteWholeFile(name, halfWritten);
        WriteWholeFile(journal, damagedJournal);
        {
            PageGuard page(db.pm, db.pm.GetPage(0, pages[0], ptTableRecord, false));
            page->GetData()[0] = 3;
            page->Modified = true;
        }
        EXPECT_ENGINE_ERROR(20271, db.pm.Commit(0, true));
    }
    EXPECT_FALSE(TZEMDatabaseFile::FileExists(journal));
    EXPECT_EQ(ReadWholeFile(aside), damagedJournal);
    Opened db(name);
    EXPECT_TRUE(db.repairNeeded);
}

}  // namespace
}  // namespace orlo::engine
