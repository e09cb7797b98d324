// TZEMPageHandles: the page objects a page cache handed out last, one per slot of page
// numbers, with the session each was handed to. A page asked for again (the root and inner
// nodes of a tree, at every descent) is then taken from here instead of being looked up in
// the session's list, its spilled pages and the cache. Rule: a handle names the page object
// that lookup would find for its session and number, because every list of the cache forgets
// a number whenever it takes a page of that number in or lets one go, and a cleared list
// forgets every handle; where that lookup goes (the session's list, the spilled pages, the
// cache) changes only with such a list change. The slots start at kFewSlots and may grow (a
// power of two, at most kMostSlots) to twice the pages the cache holds, so that the leaves
// and records of a table the cache holds whole keep their handles too; growing forgets every
// handle. Forgetting every handle costs one step whatever the slot count: a handle counts
// only in the epoch it was remembered in.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace orlo::engine {

class TZEMPage;

class TZEMPageHandles {
  public:
    static constexpr std::size_t kFewSlots = 64;
    static constexpr std::size_t kMostSlots = 4096;

    TZEMPageHandles() : handles_(std::make_unique<Handle[]>(kFewSlots)), mask_(kFewSlots - 1) {}

    // The page last handed to the session under this number, or nil. A forgotten handle
    // keeps its page but takes kNone, which no lookup may match (a damaged pointer of -1).
    TZEMPage* Find(std::int32_t sessionId, std::int32_t pageNo) const {
        const Handle& handle = handles_[Slot(pageNo)];
        return Holds(pageNo) && handle.sessionId == sessionId ? handle.page : nullptr;
    }
    // Whether a handle holds the number, for any session.
    bool Holds(std::int32_t pageNo) const {
        const Handle& handle = handles_[Slot(pageNo)];
        return pageNo != kNone && handle.pageNo == pageNo && handle.epoch == epoch_;
    }
    void Remember(std::int32_t sessionId, std::int32_t pageNo, TZEMPage* page) {
        handles_[Slot(pageNo)] = Handle{pageNo, sessionId, epoch_, page};
    }
    void Forget(std::int32_t pageNo) {
        Handle& handle = handles_[Slot(pageNo)];
        if (handle.pageNo == pageNo) handle.pageNo = kNone;
    }
    void ForgetAll() {
        if (++epoch_ != 0) return;
        // The epochs wrapped: none of the handles may count again.
        for (std::size_t i = 0; i <= mask_; ++i) handles_[i].pageNo = kNone;
        epoch_ = 1;
    }
    // Grows the slots, forgetting every handle, to twice the pages (within kMostSlots), so
    // that few of them share a slot.
    void FitPages(std::int32_t pages) {
        if (static_cast<std::size_t>(pages) * 2 > mask_ + 1 && mask_ + 1 < kMostSlots) {
            Grow(static_cast<std::size_t>(pages) * 2);
        }
    }
    std::size_t SlotCount() const { return mask_ + 1; }

  private:
    static constexpr std::int32_t kNone = -1;

    [[gnu::noinline]] void Grow(std::size_t wanted) {
        const std::size_t count = std::min(std::bit_ceil(wanted), kMostSlots);
        handles_ = std::make_unique<Handle[]>(count);
        mask_ = count - 1;
        epoch_ = 1;
    }

    std::size_t Slot(std::int32_t pageNo) const {
        return static_cast<std::uint32_t>(pageNo) & mask_;
    }

    struct Handle {
        std::int32_t pageNo = kNone;
        std::int32_t sessionId = -1;
        std::uint32_t epoch = 0;  // the epoch it was remembered in; 0: never
        TZEMPage* page = nullptr;
    };
    std::unique_ptr<Handle[]> handles_;
    std::size_t mask_;
    std::uint32_t epoch_ = 1;
};

}  // namespace orlo::engine
