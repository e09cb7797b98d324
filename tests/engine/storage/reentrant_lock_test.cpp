// A database's re-entrant lock with re-entries of its owner counted, against a mutex taken
// at every level: threads taking it at several levels exclude each other, and another
// thread waits for it until the owner's outermost exit, whichever way each entry went.
#include "engine/storage/tables/reentrant_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/scoped_switch.h"
#include "tests/support/thread_waits.h"

namespace orlo::engine {
namespace {

// Four threads take the lock one to three levels deep and change a plain counter inside:
// no change is lost and no two threads are ever inside at once.
TEST(ReentrantLock, ThreadsTakingItAtSeveralLevelsExcludeEachOther) {
    for (const bool counted : {true, false}) {
        SCOPED_TRACE(counted ? "re-entries counted" : "a mutex at every level");
        const test::ScopedSwitch path(TZEMReentrantLock::CountedReentriesAllowed, counted);
        TZEMReentrantLock lock;
        int total = 0;
        int inside = 0;
        std::atomic<int> overlaps{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < 3000; ++round) {
                    const int depth = 1 + (round + t) % 3;
                    for (int level = 0; level < depth; ++level) lock.Lock();
                    if (++inside != 1) ++overlaps;
                    const int seen = total;
                    std::this_thread::yield();
                    total = seen + 1;
                    --inside;
                    for (int level = 0; level < depth; ++level) lock.Unlock();
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(total, 4 * 3000);
        EXPECT_EQ(overlaps, 0);
    }
}

// The owner enters three times, each entry with the switch as the case gives it, and exits
// twice: another thread asking for the lock is seen blocked on its mutex, and gets it only
// after the owner's last exit.
TEST(ReentrantLock, AnotherThreadWaitsForTheOutermostExitWhicheverWayEachEntryWent) {
    const struct {
        const char* name;
        bool counted[3];
    } cases[] = {
        {"re-entries counted", {true, true, true}},
        {"a mutex at every level", {false, false, false}},
        {"a mutex taken again between counted re-entries", {true, false, true}},
        {"counted re-entries after a mutex taken twice", {false, false, true}},
        {"a mutex taken again after a counted re-entry", {false, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TZEMReentrantLock lock;
        for (const bool counted : c.counted) {
            const test::ScopedSwitch path(TZEMReentrantLock::CountedReentriesAllowed, counted);
            lock.Lock();
        }
        lock.Unlock();
        lock.Unlock();
        std::atomic<bool> entered{false};
        std::atomic<pid_t> waiterId{0};
        std::thread waiter([&] {
            waiterId = test::ThreadId();
            lock.Lock();
            entered = true;
            lock.Unlock();
        });
        // Seen blocked on the mutex: only then does "not entered yet" show the wait.
        test::AwaitFutexWait(waiterId, lock.NativeHandle(), entered);
        EXPECT_FALSE(entered) << "entered before the owner's last exit";
        lock.Unlock();
        waiter.join();
        EXPECT_TRUE(entered);
        // The lock is free again for this thread, and for the next one.
        lock.Lock();
        lock.Unlock();
        std::thread([&] {
            lock.Lock();
            lock.Unlock();
        }).join();
    }
}

}  // namespace
}  // namespace orlo::engine
