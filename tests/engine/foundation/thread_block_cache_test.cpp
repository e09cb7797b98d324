// TZEMThreadBlockCache: random allocations and frees of the cached size and of others, with
// the cache on, off and switched while blocks live, never hand out a block that is still in
// use and keep what was written in each; a thread keeps at most kKept blocks, takes back the
// ones it freed, keeps the blocks it frees of another thread's, and hands its blocks back as
// it ends; under ASan a read of a kept block is reported.
#include "engine/foundation/memory/thread_block_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

constexpr std::size_t kSize = 160;
using Cache = TZEMThreadBlockCache<kSize>;

struct Live {
    std::size_t size;
    unsigned char fill;
};

// Allocates and frees at random, the switch flipped now and then; every live block holds its
// own byte pattern, checked as it is freed, and no block is handed out while it is live.
void RunModel(std::uint32_t seed, bool flipSwitch) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const orlo::test::ScopedSwitch restored(TZEMThreadBlockCaches::KeptBlocksAllowed, true);
    std::mt19937 random(seed);
    const std::size_t sizes[] = {kSize, kSize, kSize, kSize - 8, kSize + 8, 24};
    std::map<unsigned char*, Live> live;
    auto free = [&](std::map<unsigned char*, Live>::iterator it) {
        for (std::size_t i = 0; i < it->second.size; ++i) {
            ASSERT_EQ(it->first[i], it->second.fill) << "byte " << i << " of a live block";
        }
        Cache::Free(it->first, it->second.size);
        live.erase(it);
    };
    for (int step = 0; step < 20000; ++step) {
        if (flipSwitch && random() % 97 == 0) {
            TZEMThreadBlockCaches::KeptBlocksAllowed = !TZEMThreadBlockCaches::KeptBlocksAllowed;
        }
        if (live.empty() || random() % 100 < 55) {
            const std::size_t size = sizes[random() % std::size(sizes)];
            auto* block = static_cast<unsigned char*>(Cache::Allocate(size));
            ASSERT_EQ(live.count(block), 0u) << "a live block handed out again";
            const auto fill = static_cast<unsigned char>(step);
            std::memset(block, fill, size);
            live[block] = {size, fill};
        } else {
            auto it = live.begin();
            std::advance(it, static_cast<long>(random() % live.size()));
            free(it);
        }
        if (::testing::Test::HasFatalFailure()) return;
    }
    while (!live.empty()) free(live.begin());
}

TEST(ThreadBlockCache, NeverHandsOutALiveBlockAndKeepsWhatEachHolds) {
    for (const std::uint32_t seed : {1u, 20261217u}) {
        RunModel(seed, false);
        RunModel(seed, true);
    }
}

TEST(ThreadBlockCache, KeepsUpToItsLimitAndGivesBackWhatItKept) {
    const orlo::test::ScopedSwitch on(TZEMThreadBlockCaches::KeptBlocksAllowed, true);
    std::thread([] {
        std::vector<void*> blocks;
        for (std::size_t i = 0; i < TZEMThreadBlockCaches::kKept + 10; ++i) {
            blocks.push_back(Cache::Allocate(kSize));
        }
        for (void* block : blocks) Cache::Free(block, kSize);
        EXPECT_EQ(Cache::KeptOnThisThread(), TZEMThreadBlockCaches::kKept);
        // The last blocks kept come back first, and only blocks that were freed.
        for (std::size_t i = 0; i < TZEMThreadBlockCaches::kKept; ++i) {
            void* block = Cache::Allocate(kSize);
            EXPECT_EQ(block, blocks[TZEMThreadBlockCaches::kKept - 1 - i]);
        }
        EXPECT_EQ(Cache::KeptOnThisThread(), 0u);
        // Another size neither takes nor adds a kept block.
        Cache::Free(Cache::Allocate(kSize + 16), kSize + 16);
        EXPECT_EQ(Cache::KeptOnThisThread(), 0u);
        // Nor is a null block kept: deleting a null pointer may call the class's delete.
        Cache::Free(nullptr, kSize);
        EXPECT_EQ(Cache::KeptOnThisThread(), 0u);
        // The thread ends holding kKept blocks: LeakSanitizer reports them unless they go back.
        for (std::size_t i = 0; i < TZEMThreadBlockCaches::kKept; ++i) {
            Cache::Free(blocks[i], kSize);
        }
    }).join();
}

TEST(ThreadBlockCache, ThreadsKeepWhatTheyFreeAndGiveItBackAsTheyEnd) {
    const orlo::test::ScopedSwitch on(TZEMThreadBlockCaches::KeptBlocksAllowed, true);
    std::vector<void*> made;
    std::thread([&] {
        for (int i = 0; i < 8; ++i) made.push_back(Cache::Allocate(kSize));
    }).join();
    std::thread([&] {
        EXPECT_EQ(Cache::KeptOnThisThread(), 0u);
        for (void* block : made) Cache::Free(block, kSize);
        EXPECT_EQ(Cache::KeptOnThisThread(), made.size());
        EXPECT_EQ(Cache::Allocate(kSize), made.back());
        Cache::Free(made.back(), kSize);
        // The engine's shutdown gives its own thread's blocks back before the thread ends.
        Cache::HandBack();
        EXPECT_EQ(Cache::KeptOnThisThread(), 0u);
    }).join();
    std::thread([] { EXPECT_EQ(Cache::KeptOnThisThread(), 0u); }).join();
}

#if defined(__SANITIZE_ADDRESS__)
TEST(ThreadBlockCacheDeathTest, AReadOfAKeptBlockIsReported) {
    const orlo::test::ScopedSwitch on(TZEMThreadBlockCaches::KeptBlocksAllowed, true);
    auto* block = static_cast<volatile unsigned char*>(Cache::Allocate(kSize));
    block[kSize - 1] = 7;
    Cache::Free(const_cast<unsigned char*>(block), kSize);
    EXPECT_DEATH((void)block[kSize - 1], "use-after-poison");
}
#endif

}  // namespace
}  // namespace orlo::engine
