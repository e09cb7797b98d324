/*
 * Checks how sessions get numbered slots in a database file, where a lock on a slot's byte shows
 * that it is taken. A committed file of five slots is made first, then one or more engine
 * instances open it by its first page, some in a forked child so that the locks of two real
 * processes meet. Parent and child take turns through one-letter messages, so a slot is tried only
 * once the other side has reported its change. The child returns a distinct non-zero code for a
 * failed step, and the parent expects 0.
 */
#include "engine/storage/metadata/active_sessions_file.h"

#include "tests/engine/storage/storage_test_util.h"
#include "tests/engine/storage/test_database.h"
#include "tests/support/forked_child.h"

namespace orlo::engine {
namespace {

using testing::TestDatabase;

constexpr std::int32_t kSlots = 5;

// A database with a committed sessions file of kSlots slots; its first page.
std::int32_t CreateSessions(const TestDatabase& db) {
    return testing::CreateCommittedFile<TZEMActiveSessionsFile>(db, kSlots);
}

// A process of its own, multi-user unless told otherwise, with the sessions file open.
struct Process {
    // Declared before sessions, which is built on its raw pointer: members are initialised in this
    // order and destroyed in reverse, so the page manager outlives the sessions file.
    std::unique_ptr<TZEMDiskPageManager> pm;
    TZEMActiveSessionsFile sessions;
    Process(const TestDatabase& db, std::int32_t first, bool multiUser = true)
        : pm(db.Open(multiUser)), sessions(pm.get()) {
        sessions.OpenFile(first);
    }
};

TEST(ActiveSessionsFile, SessionsOfOneProcessTakeTheLowestFreeSlots) {
    TestDatabase db;
    const std::int32_t first = CreateSessions(db);
    Process p(db, first);
    EXPECT_EQ(p.sessions.MaxConnections(), kSlots);
    EXPECT_EQ(p.sessions.AcquireSlot(), 0);
    EXPECT_EQ(p.sessions.AcquireSlot(), 1);
    EXPECT_EQ(p.sessions.AcquireSlot(), 2);
    p.sessions.ReleaseSlot(1);
    EXPECT_EQ(p.sessions.AcquireSlot(), 1);
    // With five slots 4 is still a valid number, so the error is about holding it, not about its
    // range.
    EXPECT_ENGINE_ERROR(20095, p.sessions.ReleaseSlot(4));  // a slot not held
}

TEST(ActiveSessionsFile, ASingleUserProcessGetsSlotZeroWithoutLocking) {
    TestDatabase db;
    const std::int32_t first = CreateSessions(db);
    Process single(db, first, false);
    EXPECT_EQ(single.sessions.AcquireSlot(), 0);
    // A multi-user process would get 1 here; with no lock taken, slot 0 is simply handed out
    // again.
    EXPECT_EQ(single.sessions.AcquireSlot(), 0);
    Process shared(db, first);
    EXPECT_EQ(shared.sessions.AcquireSlot(), 0) << "slot 0 was never locked";
}

TEST(ActiveSessionsFile, SlotsAreSharedOutAcrossProcessesUntilNoneIsLeft) {
    TestDatabase db;
    const std::int32_t first = CreateSessions(db);
    test::ForkedChild child([&](const test::ChildChannel& channel) {
        Process p(db, first);
        for (int i = 0; i < 3; ++i) {
            if (p.sessions.AcquireSlot() != i) return 1;
        }
        channel.Send('3');
        if (channel.Receive() != 'R') return 2;
        p.sessions.ReleaseSlot(1);
        channel.Send('1');
        return channel.Receive() == 'Q' ? 0 : 3;
    });
    ASSERT_EQ(child.Receive(), '3');
    Process p(db, first);
    EXPECT_EQ(p.sessions.AcquireSlot(), 3);
    EXPECT_EQ(p.sessions.AcquireSlot(), 4);
    // The child holds 0, 1 and 2 and this process 3 and 4, so a sixth session finds no free slot.
    EXPECT_ENGINE_ERROR(20094, p.sessions.AcquireSlot());
    child.Send('R');
    ASSERT_EQ(child.Receive(), '1');
    EXPECT_EQ(p.sessions.AcquireSlot(), 1);
    child.Send('Q');
    EXPECT_EQ(child.Wait(), 0);
}

TEST(ActiveSessionsFile, TheSingleUserClaimIsAllOrNothing) {
    TestDatabase db;
    const std::int32_t first = CreateSessions(db);
    test::ForkedChild child([&](const test::ChildChannel& channel) {
        Process p(db, first);
        const std::int32_t slot = p.sessions.AcquireSlot();
        channel.Send('S');
        if (channel.Receive() != 'R') return 1;
        p.sessions.ReleaseSlot(slot);
        channel.Send('F');
        if (channel.Receive() != 'T') return 2;
        // The claim of the parent now keeps this process from connecting.
        try {
            p.sessions.AcquireSlot();
            return 3;
        } catch (const EZEMException& e) {
            if (e.NativeError() != 20094) return 4;
        }
        channel.Send('D');
        return 0;
    });
    ASSERT_EQ(child.Receive(), 'S');
    Process single(db, first, false);
    EXPECT_FALSE(single.sessions.ClaimAllSlots()) << "another process holds a slot";
    // Nothing of the refused claim is left behind.
    auto* file = single.sessions.File();
    // Starts at 1 because the child still holds slot 0. The bytes are unlocked again below so that
    // the second claim starts with none of them held here.
    for (std::int32_t s = 1; s < kSlots; ++s) EXPECT_TRUE(file->LockByte(s)) << s;
    for (std::int32_t s = 1; s < kSlots; ++s) file->UnlockByte(s);
    child.Send('R');
    ASSERT_EQ(child.Receive(), 'F');
    EXPECT_TRUE(single.sessions.ClaimAllSlots());
    child.Send('T');
    EXPECT_EQ(child.Receive(), 'D');
    EXPECT_EQ(child.Wait(), 0);
    // Without this the claim would still cover slot 0, and the shared process below could not take
    // it.
    single.sessions.ReleaseAllSlots();
    Process shared(db, first);
    EXPECT_EQ(shared.sessions.AcquireSlot(), 0);
}

TEST(ActiveSessionsFile, AFailedWaitForTheFileLockLeavesNoLockBehind) {
    TestDatabase db;
    const std::int32_t first = CreateSessions(db);
    test::ForkedChild child([&](const test::ChildChannel& channel) {
        Process p(db, first);
        if (!p.sessions.File()->LockFile()) return 1;
        channel.Send('L');
        if (channel.Receive() != 'C') return 2;
        // The parent's slot search ran without the file lock and took slot 0 only.
        auto* file = p.sessions.File();
        // Asked from the child, since the locks in question belong to the parent. By now the
        // parent has also had its claim of all slots refused, so free bytes 1 to 4 show that
        // neither call left a lock there.
        if (!file->IsByteLocked(0) || file->IsRegionLocked(1, kSlots - 1)) return 3;
        channel.Send('K');
        return channel.Receive() == 'Q' ? 0 : 4;
    });
    ASSERT_EQ(child.Receive(), 'L');
    Process p(db, first);
    EXPECT_EQ(p.sessions.AcquireSlot(), 0) << "the slot bytes decide; no unlock of a lock not held";
    EXPECT_FALSE(p.sessions.ClaimAllSlots()) << "its own slot is a slot held";
    child.Send('C');
    ASSERT_EQ(child.Receive(), 'K');
    p.sessions.ReleaseSlot(0);
    child.Send('Q');
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace orlo::engine
