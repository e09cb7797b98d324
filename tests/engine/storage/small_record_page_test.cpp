/*
 * Checks the page layout that keeps small fixed-size records in numbered slots, with a bitmap
 * marking which slots are taken. The slot arithmetic is tested on plain numbers first. The
 * remaining tests lay a record page over one freshly added page of a test database and reach
 * records through ids made of page number and slot. They cover refused layouts, the empty and the
 * full page, slot reuse and slots outside the layout, and finally compare long random runs with an
 * in-memory model.
 */
#include "engine/storage/records/small_record_page.h"

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "engine/storage/file/page_types.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/engine/storage/test_database.h"

namespace orlo::engine {
namespace {

using testing::TestDatabase;

TEST(SmallRecordPage, SlotCountTableOverRecordSizes) {
    struct Case {
        std::int32_t dataSize, recordSize, expected;
        const char* what;
    };
    // Worked example for 100-byte records: 8 * 4055 / 801 gives 40, and 5 bitmap bytes plus 4000
    // record bytes stay within 4056. With one-byte records 3604 slots need 451 bitmap bytes, 4055
    // in all.
    const Case cases[] = {
        {4056, 100, 40, "4096-byte pages, 100-byte records"},
        {4056, 1, 3604, "one-byte records, bitmap dominates"},
        {4056, 8, 499, "eight-byte records"},
        {4056, 4054, 1, "DataSize - 2 gives one record"},
        {4056, 4055, 0, "DataSize - 1 fits none"},
        {4056, 4056, 0, "DataSize fits none"},
        {4056, 0, 0, "zero size is refused"},
        {984, 7, 137, "1024-byte pages"},
        {65495, 1, 58216, "largest pages, slots fit 16 bits"},
        {16344, 333, 49, "16K pages"},
    };
    for (const Case& c : cases) {
        std::int32_t n = TZEMSmallRecordPage::ComputeRecordsPerPage(c.dataSize, c.recordSize);
        EXPECT_EQ(n, c.expected) << c.what;
        // Zero is left out because the formula below would give 4055 / 0.125 = 32440 slots, while
        // the expected answer is 0.
        if (c.recordSize > 0) {
            // The stored rule in its fractional form.
            auto fractional =
                static_cast<std::int32_t>(std::trunc((c.dataSize - 1) / (c.recordSize + 0.125)));
            EXPECT_EQ(n, fractional) << c.what;
            EXPECT_LE((n + 7) / 8 + static_cast<std::int64_t>(n) * c.recordSize, c.dataSize)
                << c.what;
        }
    }
    // Every record size of a 4096-byte page: the bitmap and the slots always fit.
    for (std::int32_t r = 1; r < 4056; ++r) {
        std::int32_t n = TZEMSmallRecordPage::ComputeRecordsPerPage(4056, r);
        // The fractional rule in whole numbers: each record costs its bytes plus one bitmap bit,
        // so both sides of the division are multiplied by 8.
        ASSERT_EQ(n, 8 * 4055 / (8 * r + 1)) << r;
        ASSERT_LE((n + 7) / 8 + n * r, 4056) << r;
    }
}

class SmallRecordPageTest : public ::testing::Test {
  protected:
    // The page is taken from pm, so pm must stay declared before page, and db before pm.
    SmallRecordPageTest() : pm(db.Open()), page(pm->AddNewPage(0, ptTableRecord)) {}
    ~SmallRecordPageTest() override {
        // The page is given back before the rollback, and both happen while pm still exists, since
        // members are destroyed after this body.
        pm->ReleasePage(page);
        pm->Rollback(0);
    }

    TestDatabase db;
    std::unique_ptr<TZEMDiskPageManager> pm;
    TZEMPage* page;
};

TEST_F(SmallRecordPageTest, SlotsThatDoNotFitThePageAreRefused) {
    // 41 slots would need 6 + 4100 = 4106 bytes, against 5 + 4000 = 4005 for the 40 accepted
    // below. A negative count raises the same error.
    EXPECT_ENGINE_ERROR(20140, TZEMSmallRecordPage(page, 41, 100));
    EXPECT_ENGINE_ERROR(20140, TZEMSmallRecordPage(page, -1, 100));
    TZEMSmallRecordPage fits(page, 40, 100);
    EXPECT_EQ(fits.BitmapSize, 5);
}

TEST_F(SmallRecordPageTest, EmptyPageAnswersNotFound) {
    TZEMSmallRecordPage rp(page, 40, 100);
    TZEMRecordID id{};
    EXPECT_EQ(rp.GetRecordCount(), 0);
    EXPECT_ENGINE_ERROR(20143, rp.GetFirstRecord(id));
    EXPECT_ENGINE_ERROR(20144, rp.GetLastRecord(id));
    EXPECT_ENGINE_ERROR(20146, rp.GetRecordByOrdinal(0, id));
    // Stepping from an id whose slot is empty answers false, whereas asking for the first, last or
    // nth record raises an error.
    id = MakeDiskRecordID(page->PageNo, 0);
    EXPECT_FALSE(rp.GetNextRecord(id));
    EXPECT_FALSE(rp.GetPriorRecord(id));
}

TEST_F(SmallRecordPageTest, FullPageRefusesAndReusesTheLowestFreedSlot) {
    TZEMSmallRecordPage rp(page, 40, 100);
    std::vector<std::uint8_t> rec(100, 7);
    TZEMRecordID id{};
    for (int i = 0; i < 40; ++i) {
        rp.AddRecord(rec.data(), id);
        EXPECT_EQ(DiskRecordSlot(id), i);
        EXPECT_EQ(DiskRecordPageNo(id), page->PageNo);
    }
    EXPECT_ENGINE_ERROR(20141, rp.AddRecord(rec.data(), id));
    // Slot 17 is freed before slot 0, so handing slots out in the order they were freed would give
    // 17 first and fail below.
    ASSERT_TRUE(rp.DeleteRecord(MakeDiskRecordID(page->PageNo, 17)));
    ASSERT_TRUE(rp.DeleteRecord(MakeDiskRecordID(page->PageNo, 0)));
    EXPECT_FALSE(rp.DeleteRecord(MakeDiskRecordID(page->PageNo, 0)));
    rp.AddRecord(rec.data(), id);
    EXPECT_EQ(DiskRecordSlot(id), 0);
    rp.AddRecord(rec.data(), id);
    EXPECT_EQ(DiskRecordSlot(id), 17);
}

TEST_F(SmallRecordPageTest, ForgedSlotsNeverTouchBytesPastTheSlots) {
    // 3 records of 1000 bytes: the body has room past the last slot that must stay intact.
    TZEMSmallRecordPage rp(page, 3, 1000);
    std::vector<std::uint8_t> rec(1000, 0xAB), out(1000, 0);
    TZEMRecordID id{};
    for (int i = 0; i < 3; ++i) rp.AddRecord(rec.data(), id);
    // Mark bits beyond the slot count, as a damaged page could.
    page->GetData()[0] = 0xFF;
    // Taken after the marks are forged, so a delete that cleared one of those bits would show as
    // well as a stray write. An accepted update of slot 3 would land at bytes 3001 to 4000, inside
    // the page but past the real slots.
    std::vector<std::uint8_t> before(page->GetData(), page->GetData() + page->GetDataSize());
    // Slots 3, 4 and 7 have forged marks; 8 and 0xFFFF lie beyond the single bitmap byte that
    // three slots need.
    for (std::uint16_t slot : {3, 4, 7, 8, 0xFFFF}) {
        TZEMRecordID forged = MakeDiskRecordID(page->PageNo, slot);
        EXPECT_FALSE(rp.UpdateRecord(rec.data(), forged)) << slot;
        EXPECT_FALSE(rp.DeleteRecord(forged)) << slot;
        EXPECT_FALSE(rp.ReadRecord(forged, out.data())) << slot;
    }
    EXPECT_EQ(std::vector<std::uint8_t>(page->GetData(), page->GetData() + page->GetDataSize()),
              before);
    // Counting and finding the last record must also ignore the forged marks: 3 and slot 2, not 8
    // and slot 7.
    EXPECT_EQ(rp.GetRecordCount(), 3);
    rp.GetLastRecord(id);
    EXPECT_EQ(DiskRecordSlot(id), 2);
}

// The page against a std::map of slot -> contents under random adds, updates and deletes.
TEST_F(SmallRecordPageTest, MatchesAModelUnderRandomChanges) {
    // The fixed seed makes each run repeat the same steps.
    const std::uint32_t seed = 20240611;
    std::mt19937 rng(seed);
    constexpr std::int32_t kSize = 9;
    std::int32_t n = TZEMSmallRecordPage::ComputeRecordsPerPage(page->GetDataSize(), kSize);
    TZEMSmallRecordPage rp(page, n, kSize);
    std::map<std::int32_t, std::vector<std::uint8_t>> model;
    std::vector<std::uint8_t> rec(kSize), out(kSize);
    for (int step = 0; step < 6000; ++step) {
        for (auto& b : rec) b = static_cast<std::uint8_t>(rng());
        // Up to three slots past the last one are drawn too, so updates and deletes also meet
        // slots that can't exist.
        auto slot = static_cast<std::uint16_t>(rng() % (n + 3));
        TZEMRecordID id = MakeDiskRecordID(page->PageNo, slot);
        switch (rng() % 3) {
            case 0:
                if (static_cast<std::int32_t>(model.size()) == n) {
                    EXPECT_ENGINE_ERROR(20141, rp.AddRecord(rec.data(), id));
                } else {
                    rp.AddRecord(rec.data(), id);
                    // The model finds the lowest free slot by counting up from 0, which is the
                    // slot the page must choose.
                    std::int32_t expected = 0;
                    while (model.count(expected)) ++expected;
                    ASSERT_EQ(DiskRecordSlot(id), expected) << "seed " << seed;
                    model[expected] = rec;
                }
                break;
            case 1:
                ASSERT_EQ(rp.UpdateRecord(rec.data(), id), model.count(slot) == 1)
                    << "seed " << seed;
                if (model.count(slot)) model[slot] = rec;
                break;
            default:
                // The erase changes the model inside the check, so page and model drop the record
                // together, or both report that there was none.
                ASSERT_EQ(rp.DeleteRecord(id), model.erase(slot) == 1) << "seed " << seed;
        }
        // The full comparison runs on every 97th step, starting with step 0; the other steps check
        // only their own result.
        if (step % 97 != 0) continue;
        ASSERT_EQ(rp.GetRecordCount(), static_cast<std::int64_t>(model.size())) << "seed " << seed;
        std::int64_t ordinal = 0;
        for (const auto& [s, bytes] : model) {
            TZEMRecordID at = MakeDiskRecordID(page->PageNo, static_cast<std::uint16_t>(s));
            ASSERT_TRUE(rp.ReadRecord(at, out.data()));
            ASSERT_EQ(out, bytes) << "seed " << seed;
            // A record's ordinal is the number of taken slots below it, so counting and lookup by
            // ordinal must be inverses.
            ASSERT_EQ(rp.CountRecordsBefore(at), ordinal);
            TZEMRecordID byOrdinal{};
            rp.GetRecordByOrdinal(ordinal++, byOrdinal);
            ASSERT_EQ(DiskRecordSlot(byOrdinal), s) << "seed " << seed;
        }
        // Walk forward and back against the model's order.
        if (model.empty()) continue;
        // An empty page was skipped above because asking it for a first or last record raises an
        // error.
        TZEMRecordID cur{};
        rp.GetFirstRecord(cur);
        std::vector<std::int32_t> forward{DiskRecordSlot(cur)};
        while (rp.GetNextRecord(cur)) forward.push_back(DiskRecordSlot(cur));
        rp.GetLastRecord(cur);
        // Slots met walking back are put in front, so the list comes out ascending and compares
        // directly with the model's order.
        std::vector<std::int32_t> backward{DiskRecordSlot(cur)};
        while (rp.GetPriorRecord(cur)) backward.insert(backward.begin(), DiskRecordSlot(cur));
        std::vector<std::int32_t> slots;
        for (const auto& entry : model) slots.push_back(entry.first);
        ASSERT_EQ(forward, slots) << "seed " << seed;
        ASSERT_EQ(backward, slots) << "seed " << seed;
    }
}

}  // namespace
}  // namespace orlo::engine
