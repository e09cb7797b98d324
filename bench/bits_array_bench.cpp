// Counting and selecting set bits in a record bitmap of 10^7 bits (half set, at random):
// the engine's bit array against a plain std::vector<bool> walked bit by bit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/foundation/memory/bits_array.h"

namespace {

using orlo::engine::TZEMBitsArray;

constexpr std::int32_t kBits = 10'000'000;

struct Bitmaps {
    TZEMBitsArray array;
    std::vector<bool> vector = std::vector<bool>(kBits);
    Bitmaps() {
        array.SetSize(kBits);
        std::mt19937 rng(42);
        for (std::int32_t i = 0; i < kBits; ++i) {
            const bool value = rng() & 1;
            vector[static_cast<std::size_t>(i)] = value;
            if (value) array.SetBit(i, true);
        }
    }
};

Bitmaps& Shared() {
    static Bitmaps bitmaps;
    return bitmaps;
}

void BM_BitsArrayCount(benchmark::State& state) {
    auto& b = Shared();
    for (auto _ : state) benchmark::DoNotOptimize(b.array.CountSetBits());
}

void BM_VectorBoolCount(benchmark::State& state) {
    auto& b = Shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(std::count(b.vector.begin(), b.vector.end(), true));
}

// The set bit in the middle of the set: the scan covers half the bitmap.
void BM_BitsArraySelect(benchmark::State& state) {
    auto& b = Shared();
    const std::int32_t ordinal = b.array.SetBitCount() / 2;
    for (auto _ : state) benchmark::DoNotOptimize(b.array.FindNthSetBit(ordinal));
}

void BM_VectorBoolSelect(benchmark::State& state) {
    auto& b = Shared();
    const std::int32_t ordinal = b.array.SetBitCount() / 2;
    for (auto _ : state) {
        std::int32_t seen = -1, bit = 0;
        for (; bit < kBits; ++bit) {
            if (b.vector[static_cast<std::size_t>(bit)] && ++seen == ordinal) break;
        }
        benchmark::DoNotOptimize(bit);
    }
}

void BM_BitsArrayOrdinal(benchmark::State& state) {
    auto& b = Shared();
    for (auto _ : state) benchmark::DoNotOptimize(b.array.GetSetBitOrdinal(kBits / 2));
}

BENCHMARK(BM_BitsArrayCount)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VectorBoolCount)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BitsArraySelect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VectorBoolSelect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BitsArrayOrdinal)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
