// The engine's process-wide allocator of data buffers. Every block carries a header and
// guard words around the user bytes; the pointer handed out is the user pointer P:
//   P-9: user size n (int32, little-endian), P-5: source byte (0 = the C heap),
//   P-4: start guard 0xACCACCAC, P+n: end guard 0xACCEACCE.
// A pointer is accepted when its start guard is intact; the end guard is checked on release.
// P is 16-byte aligned. AllocatedSize is the sum of the user sizes of all live blocks.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <type_traits>

namespace orlo::engine {

class TZEMMemoryManager {
  public:
    // Largest user size: the block with its 13 bytes of header and guard fits in int32.
    static constexpr std::int64_t kMaxBlockSize = 2147483634;

    TZEMMemoryManager() = default;
    TZEMMemoryManager(const TZEMMemoryManager&) = delete;
    TZEMMemoryManager& operator=(const TZEMMemoryManager&) = delete;

    // A block of `size` user bytes, not cleared. 0 raises 30286; a negative or too large
    // size, or no memory, raises 30015.
    void* GetMem(std::int64_t size);
    // GetMem, with the user bytes zeroed.
    void* AllocMem(std::int64_t size);

    // Releases a live block and sets p to nil. A foreign pointer raises 30001 and releases
    // nothing; a damaged end guard raises 30137 after the release.
    void FreeAndNillMem(void*& p);

    // For destructors, which must not raise: releases p when it is not nil and sets it to
    // nil; a damaged end guard goes unreported (the block is released all the same).
    void FreeInDestructor(void*& p) noexcept;

    // Moves the block into one of newSize bytes, keeping min(old, new) bytes; with zeroFill
    // the bytes past the old size are zeroed. Nil p acts as an allocation. Every failure is
    // raised as 30014. When only the release of the old block fails (its end guard was
    // damaged), p already holds the new block, so nothing leaks.
    void ReallocMem(void*& p, std::int64_t newSize, bool zeroFill);
    void ReallocMemZeroed(void*& p, std::int64_t newSize) { ReallocMem(p, newSize, true); }

    // Typed forms for callers that keep a T* (the pointer is updated on every path).
    template <typename T>
    requires(!std::is_void_v<T>) void FreeAndNillMem(T*& p) {
        TypedSlot<T> slot(p);
        FreeAndNillMem(slot.raw);
    }
    template <typename T>
    requires(!std::is_void_v<T>) void FreeInDestructor(T*& p) noexcept {
        TypedSlot<T> slot(p);
        FreeInDestructor(slot.raw);
    }
    template <typename T>
    requires(!std::is_void_v<T>) void ReallocMem(T*& p, std::int64_t newSize, bool zeroFill) {
        TypedSlot<T> slot(p);
        ReallocMem(slot.raw, newSize, zeroFill);
    }
    template <typename T>
    requires(!std::is_void_v<T>) void ReallocMemZeroed(T*& p, std::int64_t newSize) {
        ReallocMem(p, newSize, true);
    }

    // 0 for nil; the user size otherwise. A foreign pointer raises 30005.
    std::int64_t GetMemSize(const void* p) const;

    // Measures the free physical memory (bounded by the process's cgroup limit), keeps it
    // in AvailablePhysical and returns it. A measure reads several /proc and cgroup files and
    // every table opening asks twice, so one younger than a second is answered again.
    std::int64_t GetAvailableMemory();

    std::int64_t AllocatedSize() const;

    // Test-only switch. Off: the running total changes and is read under a mutex, as before.
    static inline bool AtomicTotalAllowed = true;
    std::int64_t AvailablePhysical() const { return availablePhysical_.load(); }

  private:
    template <typename T>
    struct TypedSlot {
        explicit TypedSlot(T*& p) : typed(p), raw(p) {}
        ~TypedSlot() { typed = static_cast<T*>(raw); }
        T*& typed;
        void* raw;
    };

    void AddToTotal(std::int64_t delta);

    mutable std::mutex lock_;  // taken around allocatedSize_ with the switch off
    std::atomic<std::int64_t> allocatedSize_ = 0;
    std::atomic<std::int64_t> availablePhysical_ = 0;
    // steady_clock milliseconds of the last measure; long ago before the first.
    std::atomic<std::int64_t> measuredAtMs_ = INT64_MIN / 2;
};

// The one instance of the process; created on first use, never destroyed, so that blocks
// released by other static objects at exit still find it.
TZEMMemoryManager& MemoryManager();

// Copies count bytes where source and destination may overlap (as memmove).
void MoveOverlapped(const void* source, void* dest, std::int32_t count);

// Owns one block of the memory manager for a scope; the destructor releases it and, since
// destructors never throw, ignores a damaged end guard there. Free() reports it.
class TZEMMemoryBlock {
  public:
    explicit TZEMMemoryBlock(std::int64_t size, bool zeroed = false)
        : p_(zeroed ? MemoryManager().AllocMem(size) : MemoryManager().GetMem(size)) {}
    TZEMMemoryBlock(const TZEMMemoryBlock&) = delete;
    TZEMMemoryBlock& operator=(const TZEMMemoryBlock&) = delete;
    ~TZEMMemoryBlock() { MemoryManager().FreeInDestructor(p_); }

    void* get() const { return p_; }
    unsigned char* bytes() const { return static_cast<unsigned char*>(p_); }
    // Gives up ownership and returns the block.
    void* release() {
        void* p = p_;
        p_ = nullptr;
        return p;
    }
    // Releases the block now, raising what FreeAndNillMem raises.
    void Free();

  private:
    void* p_;
};

}  // namespace orlo::engine
