// The blocks a thread keeps for the next objects of a class: a block kept is the next one
// taken, last kept first; no more than the most are kept; blocks of other sizes are never
// kept or handed out; a list ending with its thread sets its flag and frees its blocks (the
// leak check of the sanitized build fails otherwise).
#include "engine/foundation/memory/thread_kept_blocks.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace orlo::engine {
namespace {

constexpr std::size_t kSize = 1500;
using Kept = TThreadKeptBlocks<kSize, 3>;

// What an operator new and delete over the list do: a kept block or one from the heap; the
// block kept or given back to the heap.
void* Made(Kept& kept, std::size_t size) {
    void* block = kept.Take(size);
    return block != nullptr ? block : ::operator new(size);
}
void Dropped(Kept& kept, void* block, std::size_t size) {
    if (!kept.Keep(block, size)) ::operator delete(block);
}

TEST(ThreadKeptBlocks, TakesTheBlocksKeptLastFirstUpToTheMost) {
    bool gone = false;
    Kept kept(gone);
    std::vector<void*> made;
    for (int i = 0; i < 5; ++i) made.push_back(Made(kept, kSize));
    EXPECT_EQ(std::set<void*>(made.begin(), made.end()).size(), made.size());
    for (void* block : made) Dropped(kept, block, kSize);
    ASSERT_EQ(kept.KeptCount(), 3);
    // The first three dropped are kept; the two after them went back to the heap.
    for (int i = 2; i >= 0; --i) EXPECT_EQ(kept.Take(kSize), made[i]) << i;
    EXPECT_EQ(kept.Take(kSize), nullptr);
    for (int i = 0; i < 3; ++i) Dropped(kept, made[i], kSize);
}

TEST(ThreadKeptBlocks, AnotherSizeIsNeitherKeptNorHandedOut) {
    bool gone = false;
    Kept kept(gone);
    void* mine = Made(kept, kSize);
    Dropped(kept, mine, kSize);
    // A larger object (a derived class's) takes and drops its block through the heap.
    EXPECT_EQ(kept.Take(kSize + 16), nullptr);
    void* larger = ::operator new(kSize + 16);
    EXPECT_FALSE(kept.Keep(larger, kSize + 16));
    ::operator delete(larger);
    EXPECT_EQ(kept.KeptCount(), 1);
    EXPECT_EQ(kept.Take(kSize), mine);
    ::operator delete(mine);
}

thread_local bool threadGone = false;
// Made in a thread before its list (declared first: a thread makes them in this order), so
// ended after it: what the flag says then.
bool goneAfterTheList = false;
struct GoneProbe {
    bool made = false;
    ~GoneProbe() {
        if (made) goneAfterTheList = threadGone;
    }
};
thread_local GoneProbe probe;
thread_local Kept threadKept(threadGone);

TEST(ThreadKeptBlocks, AThreadsListEndsWithItAndFreesItsBlocks) {
    void* mine = Made(threadKept, kSize);
    Dropped(threadKept, mine, kSize);
    void* theirs = nullptr;
    bool goneThere = true;
    std::thread other([&] {
        probe.made = true;
        goneThere = threadGone;
        theirs = Made(threadKept, kSize);
        Dropped(threadKept, theirs, kSize);
    });
    other.join();
    EXPECT_FALSE(goneThere);
    EXPECT_TRUE(goneAfterTheList);
    EXPECT_NE(theirs, mine);
    EXPECT_FALSE(threadGone);
    EXPECT_EQ(threadKept.Take(kSize), mine);
    Dropped(threadKept, mine, kSize);
}

}  // namespace
}  // namespace orlo::engine
