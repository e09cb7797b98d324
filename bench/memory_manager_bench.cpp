// Allocation and release through the engine memory manager (guard words, a locked running
// total) against plain malloc/free, on 1 to 8 threads. Each iteration takes a batch of 64
// blocks of mixed sizes and releases them again.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>

#include "engine/foundation/memory/memory_manager.h"

namespace {

using orlo::engine::MemoryManager;

constexpr std::array<std::int64_t, 8> kSizes = {16, 40, 100, 256, 512, 1000, 2048, 4096};
constexpr int kBatch = 64;

void BM_MemoryManagerGetFree(benchmark::State& state) {
    auto& mm = MemoryManager();
    std::array<void*, kBatch> blocks{};
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) blocks[i] = mm.GetMem(kSizes[i % kSizes.size()]);
        benchmark::DoNotOptimize(blocks.data());
        for (void*& p : blocks) mm.FreeAndNillMem(p);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_MallocFree(benchmark::State& state) {
    std::array<void*, kBatch> blocks{};
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            blocks[i] = std::malloc(static_cast<std::size_t>(kSizes[i % kSizes.size()]));
        }
        benchmark::DoNotOptimize(blocks.data());
        for (void* p : blocks) std::free(p);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_MemoryManagerGetFree)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_MallocFree)->ThreadRange(1, 8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
