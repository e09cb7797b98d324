/*
 * Tests table and record locks kept in a database file and seen by several processes. Each test
 * creates and commits a file of four slots, then opens it through a manager of its own. For locks
 * held elsewhere, a forked child takes them, reports with one byte and keeps them until the parent
 * answers, so the parent's checks run while they are held. Record identifiers are also looked up
 * in the raw file.
 */
#include "engine/storage/metadata/table_locks_file.h"

#include "engine/foundation/memory/little_endian.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/engine/storage/test_database.h"
#include "tests/support/forked_child.h"

namespace orlo::engine {
namespace {

using testing::ReadWholeFile;
using testing::TestDatabase;

// Valid slots are 0 to 3. The count also sets where the record identifiers begin in the content.
constexpr std::int32_t kSlots = 4;
constexpr std::int64_t kPageZero = 380;

std::int32_t CreateLocks(const TestDatabase& db) {
    return testing::CreateCommittedFile<TZEMTableLocksFile>(db, kSlots);
}

struct Process {
    // Declared before the locks, which are built on this pointer: members are constructed in this
    // order and destroyed in reverse, so the manager outlives them.
    std::unique_ptr<TZEMDiskPageManager> pm;
    TZEMTableLocksFile locks;
    Process(const TestDatabase& db, std::int32_t first) : pm(db.Open(true)), locks(pm.get()) {
        locks.OpenFile(first);
    }
};

// Six bytes, the page in the first four and the slot in the last two, little-endian: page 7, slot
// 3 gives 7, 0, 0, 0, 3, 0.
std::array<std::uint8_t, 6> RecordID(std::int32_t page, std::uint16_t slot) {
    std::array<std::uint8_t, 6> id{};
    StoreLE(id.data(), page);
    StoreLE(id.data() + 4, slot);
    return id;
}

TEST(TableLocksFile, SlotsAndLockTypesOutOfRangeAreRefusedBeforeAnyByte) {
    TestDatabase db;
    Process p(db, CreateLocks(db));
    EXPECT_EQ(p.locks.SlotCount(), kSlots);
    EXPECT_ENGINE_ERROR(20200, p.locks.LockTable(kSlots, 0));
    EXPECT_ENGINE_ERROR(20200, p.locks.LockTable(-1, 0));
    EXPECT_ENGINE_ERROR(20200, p.locks.UnlockTable(kSlots, 0));
    EXPECT_ENGINE_ERROR(20200, p.locks.LockTable(0, 7));
    const auto id = RecordID(1, 1);
    EXPECT_ENGINE_ERROR(20200, p.locks.LockRecord(kSlots, id.data()));
    // The exclusive type is within range, so the call answers false where a bad type raises an
    // error.
    EXPECT_FALSE(p.locks.LockTable(0, TZEMTableLocksFile::kExclusiveLock));
    EXPECT_FALSE(p.locks.UnlockTable(0, TZEMTableLocksFile::kExclusiveLock));
    EXPECT_TRUE(p.locks.LockTable(0, 3));
    EXPECT_FALSE(p.locks.LockTable(0, 3)) << "held once";
    EXPECT_TRUE(p.locks.UnlockTable(0, 3));

    // Never opened. The arguments below are all in range, so the missing OpenFile is what raises
    // each code.
    TZEMTableLocksFile closed(p.pm.get());
    const struct {
        std::int32_t code;
        std::function<void()> call;
    } cases[] = {
        {10483, [&] { closed.GetFirstPage(); }},
        {10489, [&] { closed.LockTable(0, 0); }},
        {10490, [&] { closed.IsLockedByOthers(0, 0); }},
        {10491, [&] { closed.LockRecord(0, id.data()); }},
        {10492, [&] { closed.UnlockRecord(0, id.data()); }},
        {10493, [&] { closed.IsRecordLockedByOthers(0, id.data()); }},
        {10494, [&] { closed.UnlockTable(0, 0); }},
    };
    for (const auto& c : cases) EXPECT_ENGINE_ERROR(c.code, c.call());
}

TEST(TableLocksFile, LocksOfOtherProcessesDecideCanLockAndRecordTests) {
    TestDatabase db;
    const std::int32_t first = CreateLocks(db);
    const auto mine = RecordID(7, 3);
    const auto theirs = RecordID(7, 4);
    test::ForkedChild child([&](const test::ChildChannel& channel) {
        Process p(db, first);
        // The exit code tells the failures apart: 1 when a lock was not obtained, 2 when the
        // parent's byte was not the expected one.
        if (!p.locks.LockTable(2, 2) || !p.locks.LockRecord(2, theirs.data())) return 1;
        channel.Send('L');
        return channel.Receive() == 'Q' ? 0 : 2;
    });
    // Without this wait the checks could run before the child holds its locks.
    ASSERT_EQ(child.Receive(), 'L');
    Process p(db, first);
    EXPECT_TRUE(p.locks.IsLockedByOthers(0, 2));
    // The slot decides what counts as the asker's own, even though another process holds this
    // lock.
    EXPECT_FALSE(p.locks.IsLockedByOthers(2, 2)) << "its own byte is not another's";
    EXPECT_TRUE(p.locks.IsLockedByOthers(3, 2)) << "slot 3 sees slot 2";
    EXPECT_FALSE(p.locks.CanLock(0, 3, false)) << "type 2 held elsewhere blocks type 3";
    EXPECT_TRUE(p.locks.CanLock(0, 3, true)) << "unless relaxed";
    // Types 4 and 0 can be held beside the child's type 2, so they need no relaxing.
    EXPECT_TRUE(p.locks.CanLock(0, 4, false));
    EXPECT_TRUE(p.locks.CanLock(0, 0, false));
    EXPECT_FALSE(p.locks.CanLock(0, TZEMTableLocksFile::kExclusiveLock, false));

    EXPECT_TRUE(p.locks.IsRecordLockedByOthers(0, theirs.data()));
    EXPECT_FALSE(p.locks.IsRecordLockedByOthers(0, mine.data()));
    ASSERT_TRUE(p.locks.LockRecord(1, mine.data()));
    EXPECT_FALSE(p.locks.IsRecordLockedByOthers(1, mine.data())) << "locked by the asker itself";
    EXPECT_TRUE(p.locks.IsRecordLockedByOthers(0, mine.data()));
    // The stored identifiers lie at 6 x N + 6 x slot of the content.
    const auto raw = ReadWholeFile(db.name);
    // With four slots the identifiers start at byte 24 of the content, so slot 1 lies at 30 and
    // slot 2 at 36. The parent's identifier is found here although no commit followed LockRecord.
    const std::uint8_t* content = raw.data() + kPageZero + first * 4096 + 40 + 10;
    EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), content + 6 * kSlots + 6 * 2));
    EXPECT_TRUE(std::equal(mine.begin(), mine.end(), content + 6 * kSlots + 6 * 1));
    EXPECT_TRUE(p.locks.UnlockRecord(1, mine.data()));
    EXPECT_FALSE(p.locks.IsRecordLockedByOthers(0, mine.data()));
    // Lets the child end and drop its locks, so it must come after the last check that relies on
    // them.
    child.Send('Q');
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace orlo::engine
