// Damaged rollback journals, of a commit stopped after it wrote every page and of a
// transaction killed after it spilled pages early: every damage of a table (a flipped
// bit in a record or a header slot, a record dropped, duplicated or replaced by another
// valid one, the journal cut at every record boundary and inside every record) is put on
// the journal left beside the half-written file, which is then opened. The open must
// give back the file byte for byte as it was committed, or mark it for repair and keep
// the damaged journal aside; a clean open of any other state is the fault looked for.
// A journal of the older form, which has no record count, always marks for repair.
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "engine/foundation/hashes/crc32.h"
#include "engine/foundation/memory/little_endian.h"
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
using Bytes = std::vector<std::uint8_t>;

constexpr int kPages = 24;
constexpr std::uint16_t kPageSize = 512;
constexpr std::int32_t kCacheSize = 16;  // 24 changed pages spill with it
// The journal's layout: two header slots, then records of page number, sequence, CRC and
// image.
constexpr std::int64_t kSlotAt[2] = {0, 512};
constexpr std::int64_t kRecordsAt = 1024;
constexpr std::int64_t kRecordSize = 12 + kPageSize;

// Fails every file operation from the first write of the main header's size on: the
// commit's last write, after every page was written.
struct FailAtLastHeader {
    static inline int headerWrites = 0;
    static FileFault Hook(FileOperation operation, std::int64_t size) {
        if (operation == FileOperation::Stat) return {};
        if (operation == FileOperation::Write && size == kMainHeaderSize) ++headerWrites;
        return headerWrites >= 2 ? FileFault{EIO, -1} : FileFault{};
    }
};

void Open(TZEMDiskPageManager& pm, const std::string& name, bool& repairNeeded) {
    bool multiUser = false, readOnly = false;
    pm.OpenDatabaseFile(name, {}, multiUser, true, repairNeeded, readOnly);
}

// Every page changed: its body filled with a byte of the page and the generation.
void ChangeEveryPage(TZEMDiskPageManager& pm, const std::vector<std::int32_t>& pages,
                     std::uint8_t generation) {
    for (std::int32_t no : pages) {
        PageGuard page(pm, pm.GetPage(0, no, ptTableRecord, false));
        std::fill(page->GetData(), page->GetData() + pm.DataSize,
                  static_cast<std::uint8_t>(generation * 16 + no));
        page->Modified = true;
    }
}

struct Damage {
    std::string what;
    Bytes journal;
    bool mustRestore;  // the journal still holds the whole old state
};

class JournalDamageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TZEMDiskPageManager pm;
        pm.CreateDatabaseFile(name, {}, kPageSize, 4);
        for (int i = 0; i < kPages; ++i) {
            PageGuard page(pm, pm.AddNewPage(0, ptTableRecord));
            pages.push_back(page->PageNo);
        }
        ChangeEveryPage(pm, pages, 1);
        pm.Commit(0, true);
        pm.CloseDatabaseFile();
        committed = ReadWholeFile(name);
    }

    // A commit that wrote every page and stopped before its last header write.
    void LeaveCommitJournal() {
        TZEMDiskPageManager pm;
        bool repair = false;
        Open(pm, name, repair);
        ChangeEveryPage(pm, pages, 2);
        FailAtLastHeader::headerWrites = 0;
        SetFileFaultHook(FailAtLastHeader::Hook);
        EXPECT_THROW(pm.Commit(0, true), EZEMException);
        SetFileFaultHook(nullptr);
    }

    // A transaction whose changed pages outgrew the cache and went to the file early,
    // killed before its commit.
    void LeaveSpillJournal() {
        const int code = test::RunInChild([&] {
            auto* pm = new TZEMDiskPageManager;  // never closed: the process dies
            bool repair = false;
            Open(*pm, name, repair);
            pm->SetCacheSize(kCacheSize);
            ChangeEveryPage(*pm, pages, 3);
            _exit(TZEMDatabaseFile::FileExists(journal) ? 0 : 1);
            return 2;
        });
        ASSERT_EQ(code, 0) << "no spill journal was left";
    }

    // The journal left and the file as the interrupted writer left it.
    void Capture() {
        ASSERT_TRUE(TZEMDatabaseFile::FileExists(journal));
        halfWritten = ReadWholeFile(name);
        intact = ReadWholeFile(journal);
        ASSERT_NE(halfWritten, committed) << "the writer touched nothing";
        records = static_cast<int>((intact.size() - kRecordsAt) / kRecordSize);
        ASSERT_EQ(intact.size(), kRecordsAt + records * kRecordSize);
        ASSERT_GE(records, 4);
    }

    Bytes Record(const Bytes& journalBytes, int index) const {
        const auto at = static_cast<std::ptrdiff_t>(kRecordsAt + index * kRecordSize);
        return Bytes(journalBytes.begin() + at, journalBytes.begin() + at + kRecordSize);
    }

    // The table of damages of the current journal form, each with whether the journal
    // still holds the whole old state.
    std::vector<Damage> Damages() const {
        std::vector<Damage> table;
        auto add = [&](std::string what, Bytes bytes, bool restore) {
            table.push_back({std::move(what), std::move(bytes), restore});
        };
        add("intact", intact, true);
        const int picks[] = {0, records / 2, records - 1};
        for (int k : picks) {
            const std::string at = " of record " + std::to_string(k);
            const std::int64_t start = kRecordsAt + k * kRecordSize;
            for (std::int64_t offset : {0, 4, 8, 12, 12 + 300}) {
                Bytes flipped = intact;
                flipped[start + offset] ^= 0x10;
                add("bit at " + std::to_string(offset) + at, flipped, false);
            }
            Bytes dropped = intact;
            dropped.erase(dropped.begin() + start, dropped.begin() + start + kRecordSize);
            add("dropped" + at, dropped, false);
            Bytes twice = intact;
            const Bytes copy = Record(intact, k);
            twice.insert(twice.begin() + start + kRecordSize, copy.begin(), copy.end());
            // A copy after the last record lies past the count: a tail that is ignored.
            add("duplicated" + at, twice, k == records - 1);
            Bytes replaced = intact;
            const Bytes other = Record(intact, (k + 1) % records);
            std::copy(other.begin(), other.end(), replaced.begin() + start);
            add("replaced by the next" + at, replaced, false);
        }
        for (int slot = 0; slot < 2; ++slot) {
            Bytes flipped = intact;
            flipped[kSlotAt[slot] + 20] ^= 0x01;
            add("bit in header slot " + std::to_string(slot), flipped, true);
            Bytes count = intact;
            count[kSlotAt[slot] + 116] ^= 0x02;
            add("bit in the count of slot " + std::to_string(slot), count, true);
        }
        Bytes both = intact;
        both[kSlotAt[0] + 20] ^= 0x01;
        both[kSlotAt[1] + 20] ^= 0x01;
        add("bits in both header slots", both, false);
        for (int boundary = 0; boundary <= records; ++boundary) {
            add("cut after " + std::to_string(boundary) + " records",
                Bytes(intact.begin(), intact.begin() + kRecordsAt + boundary * kRecordSize),
                boundary == records);
        }
        for (int k = 0; k < records; ++k) {
            for (std::int64_t inside : {6, 12 + kPageSize / 2}) {
                add("cut inside record " + std::to_string(k) + " at " + std::to_string(inside),
                    Bytes(intact.begin(), intact.begin() + kRecordsAt + k * kRecordSize + inside),
                    false);
            }
        }
        for (std::int64_t size : {0, 100, 600}) {
            add("cut inside the header at " + std::to_string(size),
                Bytes(intact.begin(), intact.begin() + size), false);
        }
        return table;
    }

    // Puts the half-written file and the damaged journal back and opens: the committed
    // state whole, or the repair mark with the journal kept aside as it was.
    void Check(const Damage& damage) {
        SCOPED_TRACE(damage.what);
        WriteWholeFile(name, halfWritten);
        WriteWholeFile(journal, damage.journal);
        repairNeeded = false;
        {
            TZEMDiskPageManager pm;
            ASSERT_NO_THROW(Open(pm, name, repairNeeded));
        }
        EXPECT_FALSE(TZEMDatabaseFile::FileExists(journal));
        if (repairNeeded) {
            EXPECT_FALSE(damage.mustRestore) << "the journal held the whole old state";
            ASSERT_TRUE(TZEMDatabaseFile::FileExists(aside)) << "the journal was not kept";
            EXPECT_EQ(ReadWholeFile(aside), damage.journal) << "kept as it was";
            TZEMDatabaseFile::DeleteFile(aside);
        } else {
            EXPECT_FALSE(TZEMDatabaseFile::FileExists(aside));
            EXPECT_TRUE(ReadWholeFile(name) == committed)
                << "a clean open of a state that was never committed";
        }
    }

    test::TempFolder folder;
    const std::string name = folder.File("damage.zdb");
    const std::string journal = RollbackJournal::NameFor(name);
    const std::string aside = RollbackJournal::DamagedNameFor(journal);
    std::vector<std::int32_t> pages;
    Bytes committed, halfWritten, intact;
    int records = 0;
    bool repairNeeded = false;  // by the last Check
};

TEST_F(JournalDamageTest, ACommitJournalRestoresWholeOrMarksForRepair) {
    ASSERT_NO_FATAL_FAILURE(LeaveCommitJournal());
    ASSERT_NO_FATAL_FAILURE(Capture());
    for (const Damage& damage : Damages()) ASSERT_NO_FATAL_FAILURE(Check(damage));
}

TEST_F(JournalDamageTest, ASpillingJournalRestoresWholeOrMarksForRepair) {
    ASSERT_NO_FATAL_FAILURE(LeaveSpillJournal());
    ASSERT_NO_FATAL_FAILURE(Capture());
    for (const Damage& damage : Damages()) ASSERT_NO_FATAL_FAILURE(Check(damage));
}

// The older form: one header at 0 without a count, records of page number, CRC and image
// from 128, the CRC from the header's start value over page number and image.
Bytes OldForm(const Bytes& current, int records) {
    constexpr std::int64_t kOldRecordSize = 8 + kPageSize;
    Bytes old(128);
    std::copy(current.begin(), current.begin() + 116, old.begin());
    old[7] = '1';
    StoreLE<std::uint32_t>(old.data() + 124, UpdateCRC32(0xFFFFFFFF, old.data(), 124));
    const std::uint32_t seed = LoadLE<std::uint32_t>(current.data() + 12);
    for (int i = 0; i < records; ++i) {
        const std::uint8_t* record = current.data() + kRecordsAt + i * kRecordSize;
        Bytes converted(kOldRecordSize);
        std::copy(record, record + 4, converted.begin());
        std::copy(record + 12, record + kRecordSize, converted.begin() + 8);
        const std::uint32_t crc = UpdateCRC32(UpdateCRC32(seed, record, 4), record + 12, kPageSize);
        StoreLE<std::uint32_t>(converted.data() + 4, crc);
        old.insert(old.end(), converted.begin(), converted.end());
    }
    return old;
}

TEST_F(JournalDamageTest, AJournalOfTheOlderFormMarksForRepair) {
    ASSERT_NO_FATAL_FAILURE(LeaveCommitJournal());
    ASSERT_NO_FATAL_FAILURE(Capture());
    const Bytes old = OldForm(intact, records);
    constexpr std::int64_t kOldRecordSize = 8 + kPageSize;
    Bytes flipped = old;
    flipped[128 + kOldRecordSize * (records / 2) + 100] ^= 0x08;
    Bytes badHeader = old;
    badHeader[20] ^= 0x01;
    // It has no count: a cut at a record boundary looks whole.
    const Damage cases[] = {
        {"intact", old, false},
        {"a bit in a record", flipped, false},
        {"a bit in the header", badHeader, false},
        {"cut after half the records", Bytes(old.begin(), old.end() - kOldRecordSize * 2), false},
        {"cut inside the last record", Bytes(old.begin(), old.end() - 7), false},
    };
    for (const Damage& damage : cases) {
        ASSERT_NO_FATAL_FAILURE(Check(damage));
        EXPECT_TRUE(repairNeeded) << damage.what;
    }
}

}  // namespace
}  // namespace orlo::engine
