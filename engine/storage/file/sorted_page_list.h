// TZEMSortedPageList: the page list of the cache and of each session, ordered by page
// number (each number at most once) and searched by binary search. Every entry carries
// a use stamp from the list's clock, which Add and Touch advance, so that the least
// recently used entry can be found.
#pragma once

#include <cstdint>
#include <vector>

namespace orlo::engine {

class TZEMPage;

class TZEMSortedPageList {
  public:
    struct Entry {
        std::int32_t pageNo;
        TZEMPage* page;
        std::uint64_t stamp;
    };

    // Inserts the page at the place of its number; the number must not be listed.
    void Add(TZEMPage* page);
    // Takes the entry of the number out (the page object stays).
    void Delete(std::int32_t pageNo);
    void DeleteAt(std::int32_t index);
    std::int32_t IndexOf(std::int32_t pageNo) const;
    TZEMPage* FindPage(std::int32_t pageNo) const;
    // The index of the number, or the index at which it would be inserted.
    std::int32_t FindPosition(std::int32_t pageNo) const;
    void Touch(TZEMPage* page);
    // The least recently used page that no session uses, or none.
    TZEMPage* FindOldestUnused() const;
    void Clear() { entries_.clear(); }

    std::int32_t Count() const { return static_cast<std::int32_t>(entries_.size()); }
    TZEMPage* At(std::int32_t index) const { return entries_[index].page; }

  private:
    std::vector<Entry> entries_;
    std::uint64_t clock_ = 0;
};

}  // namespace orlo::engine
