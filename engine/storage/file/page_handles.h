// TZEMPageHandles: the page objects a page cache handed out last, one per slot of page
// numbers, with the session each was handed to. A page asked for again (the root and inner
// nodes of a tree, at every descent) is then taken from here instead of being looked up in
// the session's list, its spilled pages and the cache. Rule: a handle names the page object
// that lookup would find for its session and number, because every list of the cache forgets
// a number whenever it takes a page of that number in or lets one go, and a cleared list
// forgets every handle; where that lookup goes (the session's list, the spilled pages, the
// cache) changes only with such a list change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orlo::engine {

class TZEMPage;

class TZEMPageHandles {
  public:
    // The page last handed to the session under this number, or nil. A forgotten handle
    // keeps its page but takes kNone, which no lookup may match (a damaged pointer of -1).
    TZEMPage* Find(std::int32_t sessionId, std::int32_t pageNo) const {
        const Handle& handle = handles_[Slot(pageNo)];
        return Holds(pageNo) && handle.sessionId == sessionId ? handle.page : nullptr;
    }
    // Whether a handle holds the number, for any session.
    bool Holds(std::int32_t pageNo) const {
        return pageNo != kNone && handles_[Slot(pageNo)].pageNo == pageNo;
    }
    void Remember(std::int32_t sessionId, std::int32_t pageNo, TZEMPage* page) {
        handles_[Slot(pageNo)] = Handle{pageNo, sessionId, page};
    }
    void Forget(std::int32_t pageNo) {
        Handle& handle = handles_[Slot(pageNo)];
        if (handle.pageNo == pageNo) handle.pageNo = kNone;
    }
    void ForgetAll() {
        for (Handle& handle : handles_) handle.pageNo = kNone;
    }

  private:
    static constexpr std::int32_t kNone = -1;
    static constexpr std::size_t kSlots = 64;
    static std::size_t Slot(std::int32_t pageNo) {
        return static_cast<std::uint32_t>(pageNo) % kSlots;
    }

    struct Handle {
        std::int32_t pageNo = kNone;
        std::int32_t sessionId = -1;
        TZEMPage* page = nullptr;
    };
    std::array<Handle, kSlots> handles_{};
};

}  // namespace orlo::engine
