// The live heap bytes of a benchmark program and their peak since the last reset: the
// global operator new and delete are replaced and count each block's usable size (blocks
// that C code takes with malloc directly are not counted). Include it in one source file
// per program only (the replacement functions are defined here).
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace orlo::bench {

struct HeapBytes {
    std::atomic<std::int64_t> live{0};
    std::atomic<std::int64_t> peak{0};

    // The peak from now on starts at the bytes live now.
    void ResetPeak() { peak.store(live.load()); }
};

inline HeapBytes& Heap() {
    static HeapBytes heap;
    return heap;
}

}  // namespace orlo::bench

void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    orlo::bench::HeapBytes& heap = orlo::bench::Heap();
    const std::int64_t live =
        heap.live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
        static_cast<std::int64_t>(malloc_usable_size(p));
    for (std::int64_t peak = heap.peak.load();
         live > peak && !heap.peak.compare_exchange_weak(peak, live);) {
    }
    return p;
}
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    orlo::bench::Heap().live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
