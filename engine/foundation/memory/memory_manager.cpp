/*
 * Hands out malloc blocks wrapped in a stored size and guard words, and keeps a running total of
 * the user bytes in use. GetMem lays the wrapper out and adds to the total; FreeAndNillMem reads
 * it back, subtracts the same size and frees. AllocMem, ReallocMem and TZEMMemoryBlock build on
 * these two. The heap's own pointer lies ahead of the user pointer, so a block must come back
 * through this code, not through free.
 */
#include "engine/foundation/memory/memory_manager.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/little_endian.h"
#include "platform/os/memory_status.h"

namespace orlo::engine {

namespace {

constexpr std::uint32_t kStartGuard = 0xACCACCAC;
constexpr std::uint32_t kEndGuard = 0xACCEACCE;
constexpr std::uint8_t kSourceCHeap = 0;
// The C heap block starts kLead bytes before the user pointer; the header takes the last 9.
constexpr std::size_t kLead = 16;
// Four size bytes, one source byte and four guard bytes. The other 7 of the 16 lead bytes are
// padding that keeps the user pointer on malloc's 16-byte alignment.
constexpr std::size_t kHeader = 9;
constexpr std::size_t kTrailer = 4;

const unsigned char* User(const void* p) {
    return static_cast<const unsigned char*>(p);
}

// Reads the four bytes ahead of p, so p must not be null; callers that accept null test for it
// first.
bool StartGuardIntact(const void* p) {
    return LoadLE<std::uint32_t>(User(p) - 4) == kStartGuard;
}

// The stored user size; a negative one means the header itself was overwritten.
std::int32_t StoredSize(const void* p) {
    return LoadLE<std::int32_t>(User(p) - kHeader);
}

}  // namespace

void* TZEMMemoryManager::GetMem(std::int64_t size) {
    // Thrown outside the try block, so a zero size keeps its own number instead of being rewrapped
    // as 30015.
    if (size == 0) throw EZEMException(30286, "Cannot allocate 0 bytes");
    if (size < 0 || size > kMaxBlockSize) {
        throw EZEMException::CreateFmt(30015, "GetMem error: %s",
                                       fmt::format("invalid block size {}", size));
    }
    try {
        // For size 5 this asks for 16 + 5 + 4 = 25 bytes: the size lands at base + 7, the start
        // guard at base + 12, the user bytes at base + 16 and the end guard at base + 21.
        auto* base = static_cast<unsigned char*>(
            std::malloc(kLead + static_cast<std::size_t>(size) + kTrailer));
        if (base == nullptr) throw std::bad_alloc();
        unsigned char* user = base + kLead;
        StoreLE<std::uint32_t>(user - kHeader, static_cast<std::uint32_t>(size));
        user[-5] = kSourceCHeap;
        StoreLE<std::uint32_t>(user - 4, kStartGuard);
        StoreLE<std::uint32_t>(user + size, kEndGuard);
        try {
            // Locking the mutex can throw. No caller knows the block yet, so it is freed here
            // before the error goes on.
            AddToTotal(size);
        } catch (...) {
            std::free(base);
            throw;
        }
        return user;
    } catch (const std::exception& e) {
        throw EZEMException::CreateFmt(30015, "GetMem error: %s", e.what());
    }
}

void* TZEMMemoryManager::AllocMem(std::int64_t size) {
    void* p = GetMem(size);
    std::memset(p, 0, static_cast<std::size_t>(size));
    return p;
}

void TZEMMemoryManager::FreeAndNillMem(void*& p) {
    if (!StartGuardIntact(p) || StoredSize(p) < 0) throw EZEMException(30001, "Invalid pointer");
    const std::int32_t size = StoredSize(p);
    const bool endIntact = LoadLE<std::uint32_t>(User(p) + size) == kEndGuard;
    try {
        // Done before the free: if this throws, the block is still live and p still points at it.
        AddToTotal(-std::int64_t{size});
    } catch (const std::exception& e) {
        throw EZEMException::CreateFmt(30138, "FreeAndNillMem error: %s", e.what());
    }
    // Only the C heap is a source here; the source byte is kept for the header's layout.
    std::free(static_cast<unsigned char*>(p) - kLead);
    p = nullptr;
    if (!endIntact) throw EZEMException(30137, "Memory overrun detected");
}

void TZEMMemoryManager::FreeInDestructor(void*& p) noexcept {
    if (p == nullptr) return;
    try {
        FreeAndNillMem(p);
    } catch (const std::exception&) {
        // Nothing to raise to: an overrun block is already released, a foreign one left alone.
    }
}

void TZEMMemoryManager::ReallocMem(void*& p, std::int64_t newSize, bool zeroFill) {
    try {
        std::int64_t oldSize = 0;
        if (p != nullptr) {
            if (!StartGuardIntact(p) || StoredSize(p) < 0) {
                throw EZEMException(30002, "Invalid pointer");
            }
            oldSize = StoredSize(p);
        }
        // Allocating first means that a refused request, a newSize of 0 included, leaves p and its
        // bytes as they were.
        void* q = GetMem(newSize);
        if (oldSize > 0) std::memcpy(q, p, static_cast<std::size_t>(std::min(oldSize, newSize)));
        // Growing from 10 to 25 bytes copies 10 and clears the 15 from offset 10; shrinking to 4
        // copies 4 and clears nothing.
        if (zeroFill && newSize > oldSize) {
            std::memset(static_cast<unsigned char*>(q) + oldSize, 0,
                        static_cast<std::size_t>(newSize - oldSize));
        }
        void* old = p;
        p = q;  // the caller owns the new block even when releasing the old one fails
        if (old != nullptr) FreeAndNillMem(old);
    } catch (const std::exception& e) {
        throw EZEMException::CreateFmt(30014, "ReallocMem error: %s", e.what());
    }
}

std::int64_t TZEMMemoryManager::GetMemSize(const void* p) const {
    if (p == nullptr) return 0;
    if (!StartGuardIntact(p) || StoredSize(p) < 0) throw EZEMException(30005, "Invalid pointer");
    return StoredSize(p);
}

std::int64_t TZEMMemoryManager::GetAvailableMemory() {
    constexpr std::int64_t kMeasureAgeMs = 1000;
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    if (now - measuredAtMs_.load() < kMeasureAgeMs) return availablePhysical_.load();
    std::int64_t available = platform::AvailablePhysicalMemory();
    // The value is stored before its time, so a thread that sees the new time also sees the new
    // value.
    availablePhysical_.store(available);
    measuredAtMs_.store(now);
    return available;
}

std::int64_t TZEMMemoryManager::AllocatedSize() const {
    if (AtomicTotalAllowed) return allocatedSize_.load();
    std::lock_guard<std::mutex> guard(lock_);
    return allocatedSize_.load();
}

void TZEMMemoryManager::AddToTotal(std::int64_t delta) {
    // Every block taken and released changes the total: one atomic addition in place of a
    // mutex's lock and unlock.
    if (AtomicTotalAllowed) {
        allocatedSize_.fetch_add(delta);
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // The mutex path changes the same atomic as the path above, so flipping the switch between
    // calls keeps the total right.
    allocatedSize_.fetch_add(delta);
}

TZEMMemoryManager& MemoryManager() {
    static TZEMMemoryManager* const instance = new TZEMMemoryManager;
    return *instance;
}

void MoveOverlapped(const void* source, void* dest, std::int32_t count) {
    if (count > 0) std::memmove(dest, source, static_cast<std::size_t>(count));
}

void TZEMMemoryBlock::Free() {
    if (p_ != nullptr) MemoryManager().FreeAndNillMem(p_);
}

}  // namespace orlo::engine
