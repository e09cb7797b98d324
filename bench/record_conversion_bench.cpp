// Conversion of a 20-column record from the memory layout to the disk layout and back
// (two BLOB columns make the layouts differ), against plain memcpy of the same bytes both
// ways. The "allocs" counter is the number of heap allocations per converted record,
// counted by the global operator new and the memory manager's running total; it must be 0.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "bench/heap_allocation_counter.h"
#include "engine/foundation/memory/memory_manager.h"
#include "engine/foundation/values/data_types.h"
#include "engine/storage/records/field_manager.h"

namespace {

using namespace orlo::engine;

struct Fixture {
    Fixture() : manager(nullptr) {
        const std::pair<std::uint8_t, std::int32_t> columns[20] = {
            {aftAutoInc, 0},  {aftString, 30},     {aftInteger, 0},  {aftFloat, 0},
            {aftDateTime, 0}, {aftCurrency, 0},    {aftString, 10},  {aftLogical, 0},
            {aftSmallInt, 0}, {aftMemo, 0},        {aftLargeInt, 0}, {aftDate, 0},
            {aftTime, 0},     {aftWideString, 12}, {aftByte, 0},     {aftWord, 0},
            {aftBlob, 0},     {aftCardinal, 0},    {aftExtended, 0}, {aftString, 60}};
        TZEMFieldDefs defs;
        for (const auto& [type, size] : columns) {
            TZEMFieldDef* field = defs.AddFieldDef();
            field->Name = fmt::format("F{}", defs.GetCount());
            field->SetDataType(type, size);
        }
        manager.SetFieldDefs(defs);
        memory.assign(static_cast<std::size_t>(manager.FieldDefs.GetMemoryRecordSize()), 0x5A);
        disk.assign(static_cast<std::size_t>(manager.FieldDefs.GetDiskRecordSize()), 0);
        back.assign(memory.size(), 0);
    }

    TZEMBaseFieldManager manager;
    std::vector<std::uint8_t> memory, disk, back;
};

void CountAllocations(benchmark::State& state, std::int64_t heapBefore, std::int64_t poolBefore) {
    const auto heap = orlo::bench::HeapAllocations().load() - heapBefore;
    const auto pool = MemoryManager().AllocatedSize() - poolBefore;
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(heap + (pool != 0 ? 1 : 0)) /
                                                  static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}

void BM_FieldManagerMemoryToDiskAndBack(benchmark::State& state) {
    Fixture f;
    state.SetLabel(std::to_string(f.memory.size()) + " B memory, " + std::to_string(f.disk.size()) +
                   " B disk");
    // The first conversion lays out its copy plan once.
    f.manager.MemoryToDisk(f.memory.data(), f.disk.data());
    const auto heapBefore = orlo::bench::HeapAllocations().load();
    const auto poolBefore = MemoryManager().AllocatedSize();
    for (auto _ : state) {
        f.manager.MemoryToDisk(f.memory.data(), f.disk.data());
        f.manager.DiskToMemory(f.disk.data(), f.back.data());
        benchmark::DoNotOptimize(f.back.data());
        benchmark::ClobberMemory();
    }
    CountAllocations(state, heapBefore, poolBefore);
}

void BM_MemcpyBothWays(benchmark::State& state) {
    Fixture f;
    const auto heapBefore = orlo::bench::HeapAllocations().load();
    const auto poolBefore = MemoryManager().AllocatedSize();
    for (auto _ : state) {
        std::memcpy(f.disk.data(), f.memory.data(), f.disk.size());
        std::memcpy(f.back.data(), f.disk.data(), f.disk.size());
        benchmark::DoNotOptimize(f.back.data());
        benchmark::ClobberMemory();
    }
    CountAllocations(state, heapBefore, poolBefore);
}

}  // namespace

BENCHMARK(BM_FieldManagerMemoryToDiskAndBack);
BENCHMARK(BM_MemcpyBothWays);

BENCHMARK_MAIN();
