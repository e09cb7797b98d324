// Counts the heap allocations of a benchmark program: the global operator new
// is replaced so that every call bumps HeapAllocations(). Include it in one
// source file per program only (the replacement functions are defined here).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace orlo::bench {

inline std::atomic<std::int64_t>& HeapAllocations() {
    static std::atomic<std::int64_t> count{0};
    return count;
}

}  // namespace orlo::bench

void* operator new(std::size_t size) {
    orlo::bench::HeapAllocations().fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
