// TZEMThreadBlockCache<Size>: per-thread lists of freed blocks of one size, for the objects a
// statement makes and frees by the dozen at every run (column definitions, fields, table
// components, B-tree page views). A block freed goes onto the list of the thread that frees
// it, up to kKept blocks, and the next allocation of that size on that thread takes it back
// without asking the heap, whose own per-size caches keep only a few blocks and send the
// rest of such a burst through its slower paths. Rules: (1) a kept block is one the heap
// gave for exactly Size bytes, so either path may free it; (2) a thread's list is handed
// back to the heap as the thread ends, and blocks freed after that go straight to the heap;
// (3) under ASan a kept block is poisoned, so a read of a freed object is still reported.
#pragma once

#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ORLO_POISON_BLOCK(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define ORLO_UNPOISON_BLOCK(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define ORLO_POISON_BLOCK(block, size) ((void)(block), (void)(size))
#define ORLO_UNPOISON_BLOCK(block, size) ((void)(block), (void)(size))
#endif

namespace orlo::engine {

struct TZEMThreadBlockCaches {
    // Test-only switch: off, every block comes from the heap and goes back to it. Either
    // path frees what the other allocated.
    static inline bool KeptBlocksAllowed = true;
    // Blocks kept per size and thread: more than a statement's lists hold at once.
    static constexpr std::size_t kKept = 64;
};

template <std::size_t Size>
class TZEMThreadBlockCache {
    static_assert(Size >= sizeof(void*), "a kept block holds the link to the next one");

  public:
    // A block of size bytes; one of Size bytes comes from the thread's list when it has one.
    static void* Allocate(std::size_t size) {
        if (size == Size && TZEMThreadBlockCaches::KeptBlocksAllowed) {
            Blocks& blocks = ThreadBlocks();
            if (Link* block = blocks.head) {
                ORLO_UNPOISON_BLOCK(block, Size);
                blocks.head = block->next;
                --blocks.count;
                return block;
            }
        }
        return ::operator new(size);
    }

    // Frees a block Allocate gave for size bytes.
    static void Free(void* block, std::size_t size) noexcept {
        if (block == nullptr) return;
        if (size == Size && TZEMThreadBlockCaches::KeptBlocksAllowed) {
            Blocks& blocks = ThreadBlocks();
            if (!blocks.closed && blocks.count < TZEMThreadBlockCaches::kKept) {
                Link* link = ::new (block) Link{blocks.head};
                blocks.head = link;
                ++blocks.count;
                ORLO_POISON_BLOCK(block, Size);
                return;
            }
        }
        ::operator delete(block);
    }

    // Gives the blocks the calling thread keeps back to the heap.
    static void HandBack() noexcept { HandBack(ThreadBlocks()); }

    // Blocks the calling thread keeps (tests).
    static std::size_t KeptOnThisThread() { return ThreadBlocks().count; }

  private:
    struct Link {
        Link* next;
    };
    // Constant-initialised, so it can still be read after the thread's Closer has run.
    struct Blocks {
        Link* head = nullptr;
        std::size_t count = 0;
        bool closed = false;
    };
    // Hands a thread's list back to the heap as the thread ends.
    struct Closer {
        Blocks& blocks;
        ~Closer() {
            blocks.closed = true;
            HandBack(blocks);
        }
    };

    static void HandBack(Blocks& blocks) noexcept {
        while (Link* block = blocks.head) {
            ORLO_UNPOISON_BLOCK(block, Size);
            blocks.head = block->next;
            ::operator delete(block);
        }
        blocks.count = 0;
    }

    static Blocks& ThreadBlocks() {
        static thread_local Blocks blocks;
        static thread_local Closer closer{blocks};
        (void)closer;
        return blocks;
    }
};

// Gives the blocks the calling thread keeps for objects of T back to the heap: each layer's
// shutdown does so for its own classes, so that nothing of the engine stays.
template <class T>
void HandBackKeptBlocks() noexcept {
    TZEMThreadBlockCache<sizeof(T)>::HandBack();
}

// A base whose class T takes its objects' blocks through the cache of its size; a class
// derived from T of another size goes to the heap.
template <class T>
class TZEMBlocksKeptPerThread {
  public:
    static void* operator new(std::size_t size) {
        return TZEMThreadBlockCache<sizeof(T)>::Allocate(size);
    }
    static void operator delete(void* block, std::size_t size) noexcept {
        TZEMThreadBlockCache<sizeof(T)>::Free(block, size);
    }
};

}  // namespace orlo::engine
