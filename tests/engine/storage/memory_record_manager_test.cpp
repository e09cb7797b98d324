/*
 * Checks how the in-memory record store maps slots, which count from 0, to record numbers, which
 * count from 1 over the records still present. Deleted slots are skipped in the numbering and are
 * not refilled while other records remain; once the store is empty, slots start again at 0.
 * Capacity growth, refused updates and approximate record numbers are covered too.
 */
#include "engine/storage/records/memory_record_manager.h"

#include <gtest/gtest.h>

#include "tests/engine/storage/storage_test_util.h"

namespace orlo::engine {
namespace {

constexpr std::int32_t kSize = 4;

// Inserts records whose first byte is their position in this call and returns their ids in
// insertion order; the other bytes are zero.
std::vector<TZEMRecordID> Fill(TZEMMemoryRecordManager& records, int count) {
    std::vector<TZEMRecordID> ids;
    for (int i = 0; i < count; ++i) {
        std::uint8_t record[kSize] = {static_cast<std::uint8_t>(i)};
        TZEMRecordID id{};
        EXPECT_TRUE(records.InsertRecord(0, record, id));
        ids.push_back(id);
    }
    return ids;
}

TEST(MemoryRecordManager, RecordNumbersSkipDeletedSlotsAndSlotsAreNotReused) {
    TZEMMemoryRecordManager records(kSize);
    auto ids = Fill(records, 5);
    ASSERT_TRUE(records.NoDeletions());
    EXPECT_EQ(records.RecordNumberOfSlot(3), 4);
    ASSERT_TRUE(records.DeleteRecord(0, ids[0]));
    ASSERT_TRUE(records.DeleteRecord(0, ids[1]));
    std::int32_t slot = -1;
    // Slots 2, 3 and 4 remain and take the numbers 1, 2 and 3, so number 4 finds nothing.
    ASSERT_TRUE(records.SlotOfRecordNumber(1, slot));
    EXPECT_EQ(slot, 2);
    ASSERT_TRUE(records.SlotOfRecordNumber(3, slot));
    EXPECT_EQ(slot, 4);
    EXPECT_FALSE(records.SlotOfRecordNumber(4, slot));
    EXPECT_EQ(records.RecordNumberOfSlot(4), 3);
    EXPECT_EQ(records.RecordNumberOfSlot(1), 0) << "a deleted slot has no number";
    EXPECT_EQ(records.MinSlot(), 2);
    // Slots 0 and 1 are free, yet the new record goes after the highest slot, 4.
    EXPECT_EQ(TZEMMemoryRecordManager::SlotOf(Fill(records, 1)[0]), 5);
    // Deleting the highest slot lowers MaxSlot; the next record takes the slot after it.
    ASSERT_TRUE(records.DeleteRecord(0, TZEMMemoryRecordManager::IdOf(5)));
    EXPECT_EQ(records.MaxSlot(), 4);
    // A refused update must leave the change counter as it was.
    const std::int32_t before = records.ChangeCounter;
    std::uint8_t record[kSize] = {};
    EXPECT_FALSE(records.UpdateRecord(0, record, ids[1])) << "a deleted slot inside the range";
    EXPECT_EQ(records.ChangeCounter, before);
}

TEST(MemoryRecordManager, EmptyingResetsTheRangeAndGrowthIsChecked) {
    TZEMMemoryRecordManager records(kSize);
    auto ids = Fill(records, 1);
    ASSERT_TRUE(records.DeleteRecord(0, ids[0]));
    EXPECT_EQ(records.MinSlot(), 0);
    EXPECT_EQ(records.MaxSlot(), 0);
    EXPECT_EQ(TZEMMemoryRecordManager::SlotOf(Fill(records, 1)[0]), 0);
    // With the record already in slot 0 this makes 1001 records, in slots 0 to 1000.
    Fill(records, 1000);
    EXPECT_EQ(records.Capacity(), 2000) << "the 1001st record doubles the first 1000 slots";
    EXPECT_ENGINE_ERROR(10011, TZEMMemoryRecordManager(0));
    // Estimates lie within 1..count, at the ends exactly.
    EXPECT_EQ(records.GetApproxRecNo(0, TZEMMemoryRecordManager::IdOf(0)), 1);
    EXPECT_EQ(records.GetApproxRecNo(0, TZEMMemoryRecordManager::IdOf(1000)), 1001);
    // Slot 1001 lies just past the last record, so there is no estimate and the answer is -1.
    EXPECT_EQ(records.GetApproxRecNo(0, TZEMMemoryRecordManager::IdOf(1001)), -1);
    records.DeleteAllRecords(0);
    EXPECT_EQ(records.GetApproxRecNo(0, TZEMMemoryRecordManager::IdOf(0)), -1);
}

}  // namespace
}  // namespace orlo::engine
