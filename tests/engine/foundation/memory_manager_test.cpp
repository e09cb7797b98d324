/*
 * Checks a memory manager that keeps a running total of the bytes handed out and puts guard bytes
 * around its blocks. Blocks are taken, resized and released through one shared manager, and damage
 * to the guards is noticed when a block is released or reallocated, not when the stray write
 * happens. Errors are told apart by native code; a failed reallocation reports its own code and
 * carries the inner one in the message. Most tests end by comparing the total with its value at
 * the start, so a lost block shows up even when nothing else fails.
 */
#include "engine/foundation/memory/memory_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/errors/engine_exception.h"
#include "tests/support/engine_error.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

using test::RaisedEngineError;

class MemoryManagerTest : public ::testing::Test {
  protected:
    // The manager is shared by the process, so tests compare with the total found at the start and
    // not with 0. The reference must be declared before baseline, whose initializer uses it.
    TZEMMemoryManager& mm = MemoryManager();
    const std::int64_t baseline = mm.AllocatedSize();
};

TEST_F(MemoryManagerTest, RefusesSizesThatDoNotFitABlock) {
    struct Case {
        const char* shows;
        std::int64_t size;
        std::int32_t code;
    };
    // Zero has a code of its own, while the other bad sizes share 30015. With max() - 5, adding
    // the room for header and guards would wrap around, so a limit check made only after that
    // addition could be passed by a negative sum.
    const Case cases[] = {
        {"zero", 0, 30286},
        {"negative", -1, 30015},
        {"one past the largest block", TZEMMemoryManager::kMaxBlockSize + 1, 30015},
        {"size whose block size overflows", std::numeric_limits<std::int64_t>::max() - 5, 30015},
        {"most negative", std::numeric_limits<std::int64_t>::min(), 30015},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        EXPECT_EQ(RaisedEngineError([&] { mm.GetMem(c.size); }).NativeError(), c.code);
        EXPECT_EQ(RaisedEngineError([&] { mm.AllocMem(c.size); }).NativeError(), c.code);
        void* p = mm.GetMem(4);
        // The outer code is 30014 whatever went wrong inside, so the specific code can be found
        // only in the message text.
        EZEMException e = RaisedEngineError([&] { mm.ReallocMem(p, c.size, false); });
        EXPECT_EQ(e.NativeError(), 30014);
        EXPECT_NE(std::string(e.what()).find(std::to_string(c.code)), std::string::npos);
        EXPECT_EQ(mm.GetMemSize(p), 4) << "a failed reallocation keeps the old block";
        mm.FreeAndNillMem(p);
    }
    EXPECT_STREQ(RaisedEngineError([&] { mm.GetMem(0); }).what(),
                 "Cannot allocate 0 bytes - Native error: 30286");
    EXPECT_EQ(mm.AllocatedSize(), baseline);
}

TEST_F(MemoryManagerTest, KeepsTheRunningTotalAndTheBlockSize) {
    void* a = mm.GetMem(10);
    auto* b = static_cast<unsigned char*>(mm.AllocMem(1000));
    // The total counts the bytes asked for, 10 + 1000, and leaves out headers and guards.
    EXPECT_EQ(mm.AllocatedSize(), baseline + 1010);
    EXPECT_EQ(mm.GetMemSize(a), 10);
    EXPECT_EQ(mm.GetMemSize(nullptr), 0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(b[i], 0) << i;
    mm.FreeAndNillMem(a);
    mm.FreeAndNillMem(b);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(mm.AllocatedSize(), baseline);
}

TEST_F(MemoryManagerTest, OverrunIsReportedAfterTheBlockIsReleased) {
    auto* p = static_cast<unsigned char*>(mm.GetMem(24));
    p[24] = 0;  // first byte of the end guard
    // The error comes after the release: the pointer is already null and the total already
    // reduced, so a caller that catches it must not free the block again.
    EZEMException e = RaisedEngineError([&] { mm.FreeAndNillMem(p); });
    EXPECT_EQ(e.NativeError(), 30137);
    EXPECT_STREQ(e.what(), "Memory overrun detected - Native error: 30137");
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(mm.AllocatedSize(), baseline);
}

TEST_F(MemoryManagerTest, ForeignPointerIsRefusedEverywhere) {
    alignas(16) unsigned char buffer[64] = {};
    // The pointer lies 16 bytes into the buffer, so that the manager's look at the bytes before it
    // stays inside memory the test owns.
    void* foreign = buffer + 16;
    void* before = foreign;
    EXPECT_EQ(RaisedEngineError([&] { mm.FreeAndNillMem(foreign); }).NativeError(), 30001);
    EXPECT_EQ(foreign, before) << "nothing released, pointer unchanged";
    EXPECT_EQ(RaisedEngineError([&] { mm.GetMemSize(foreign); }).NativeError(), 30005);
    EZEMException e = RaisedEngineError([&] { mm.ReallocMem(foreign, 8, false); });
    EXPECT_EQ(e.NativeError(), 30014);
    // Both suffixes appear because the inner error's full text, code included, becomes part of the
    // outer message.
    EXPECT_STREQ(e.what(),
                 "ReallocMem error: Invalid pointer - Native error: 30002 - Native error: 30014");
    EXPECT_EQ(foreign, before);

    // A start guard in place but a header whose size was overwritten is not trusted either.
    const unsigned char guard[4] = {0xAC, 0xCC, 0xCA, 0xAC};
    // The start guard occupies the four bytes right before the pointer, here 12 to 15. With it in
    // place the refusal has to come from the damaged header.
    std::memcpy(buffer + 12, guard, 4);
    std::memset(buffer + 7, 0xFF, 4);
    EXPECT_EQ(RaisedEngineError([&] { mm.FreeAndNillMem(foreign); }).NativeError(), 30001);
    EXPECT_EQ(mm.AllocatedSize(), baseline);
}

TEST_F(MemoryManagerTest, ReallocKeepsContentAndZeroFillsGrowth) {
    struct Case {
        const char* shows;
        std::int64_t from, to;
        bool zeroFill;
    };
    const Case cases[] = {
        {"grow zero-filled", 10, 20, true},
        {"grow", 10, 20, false},
        {"shrink", 20, 10, true},
        {"same size", 16, 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        auto* p = static_cast<unsigned char*>(mm.GetMem(c.from));
        // Values from 0xA0 up are never 0, so copied bytes cannot be mistaken for zero-filled
        // ones.
        for (int i = 0; i < c.from; ++i) p[i] = static_cast<unsigned char>(0xA0 + i);
        unsigned char* old = p;
        mm.ReallocMem(p, c.to, c.zeroFill);
        // Reallocation moves the block even when the size stays the same, so other pointers into
        // the old block are invalid after any successful call.
        EXPECT_NE(p, old);
        EXPECT_EQ(mm.GetMemSize(p), c.to);
        for (int i = 0; i < std::min(c.from, c.to); ++i) EXPECT_EQ(p[i], 0xA0 + i);
        // Runs only for zero-filled growth; after plain growth the content of the new tail is not
        // specified.
        for (std::int64_t i = c.from; c.zeroFill && i < c.to; ++i) EXPECT_EQ(p[i], 0) << i;
        mm.FreeAndNillMem(p);
    }
    EXPECT_EQ(mm.AllocatedSize(), baseline);
}

TEST_F(MemoryManagerTest, ReallocOfNilAllocates) {
    unsigned char* p = nullptr;
    mm.ReallocMemZeroed(p, 12);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mm.GetMemSize(p), 12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(p[i], 0);
    mm.FreeAndNillMem(p);
    EXPECT_EQ(mm.AllocatedSize(), baseline);
}

TEST_F(MemoryManagerTest, ReallocOfAnOverrunBlockHandsOverTheNewBlock) {
    auto* p = static_cast<unsigned char*>(mm.GetMem(8));
    std::memset(p, 7, 9);  // one byte into the end guard
    // The content has been copied by the time the damage is found while releasing the old block.
    // Unlike a refused size, this failure therefore leaves p at the new block, which the caller
    // still has to free.
    EZEMException e = RaisedEngineError([&] { mm.ReallocMem(p, 16, true); });
    EXPECT_EQ(e.NativeError(), 30014);
    EXPECT_NE(std::string(e.what()).find("30137"), std::string::npos);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mm.GetMemSize(p), 16);
    EXPECT_EQ(p[0], 7);
    EXPECT_EQ(mm.AllocatedSize(), baseline + 16);
    mm.FreeAndNillMem(p);  // the leak checker sees the rest
}

// Four threads take and release blocks at once: the total comes back to where it was, with
// the total kept by atomic additions and under a mutex.
TEST_F(MemoryManagerTest, RunningTotalSurvivesConcurrentUse) {
    for (bool atomicTotal : {true, false}) {
        SCOPED_TRACE(atomicTotal ? "atomic additions" : "under a mutex");
        // Lives until the end of the loop body, past the joins below, so the way of counting does
        // not change while threads are running.
        test::ScopedSwitch path(TZEMMemoryManager::AtomicTotalAllowed, atomicTotal);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([this, t] {
                std::vector<void*> live;
                for (int i = 0; i < 2000; ++i) {
                    // Sizes run from 1 to 300; the added 1 avoids size 0, which would raise, and
                    // an exception leaving a thread function ends the process.
                    live.push_back(mm.GetMem(1 + (i * 7 + t) % 300));
                    if (i % 3 == 2) {
                        mm.FreeAndNillMem(live.back());
                        live.pop_back();
                    }
                }
                // Taken by reference, since the call sets the pointer it is given to null.
                for (void*& p : live) mm.FreeAndNillMem(p);
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(mm.AllocatedSize(), baseline);
    }
}

TEST_F(MemoryManagerTest, AvailableMemoryIsPositiveAndBelowTotal) {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::int64_t totalKib = 0;
    // On Linux the first line of this file holds the total memory in units of 1024 bytes, hence
    // the factor below.
    meminfo >> key >> totalKib;
    ASSERT_EQ(key, "MemTotal:");
    std::int64_t available = mm.GetAvailableMemory();
    EXPECT_GT(available, 0);
    EXPECT_LE(available, totalKib * 1024);
    // Expects the figure of the reading just made; a fresh reading could differ, as free memory
    // changes all the time.
    EXPECT_EQ(mm.AvailablePhysical(), available);
}

TEST_F(MemoryManagerTest, BlockGuardReleasesOnScopeExitAndFreeReportsOverrun) {
    {
        TZEMMemoryBlock block(100, true);
        EXPECT_EQ(block.bytes()[99], 0);
        EXPECT_EQ(mm.AllocatedSize(), baseline + 100);
    }
    EXPECT_EQ(mm.AllocatedSize(), baseline);
    TZEMMemoryBlock block(4);
    // One byte past the 4 requested lands in the end guard. Free reports it but still releases the
    // block, which leaves the destructor nothing to do.
    block.bytes()[4] = 0;
    EXPECT_EQ(RaisedEngineError([&] { block.Free(); }).NativeError(), 30137);
    EXPECT_EQ(block.get(), nullptr);
    EXPECT_EQ(mm.AllocatedSize(), baseline);
}

// MoveOverlapped takes the source first, the reverse of memmove. Shifts of both signs cover copies
// that must run forwards and ones that must run backwards: with shift 2 and count 5, an ascending
// byte copy would overwrite the third source byte before reading it. Targets stay within bytes 4
// to 27 of 32, and comparing whole buffers also catches writes outside the moved range.
TEST(MoveOverlapped, MatchesMemmoveOverOverlappingOffsets) {
    for (int shift = -6; shift <= 6; ++shift) {
        for (int count = 0; count <= 12; ++count) {
            unsigned char actual[32], expected[32];
            for (int i = 0; i < 32; ++i)
                actual[i] = expected[i] = static_cast<unsigned char>(i + 1);
            MoveOverlapped(actual + 10, actual + 10 + shift, count);
            std::memmove(expected + 10 + shift, expected + 10, static_cast<std::size_t>(count));
            ASSERT_EQ(0, std::memcmp(actual, expected, 32))
                << "shift " << shift << " count " << count;
        }
    }
}

}  // namespace
}  // namespace orlo::engine
