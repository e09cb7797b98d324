// TZEMSortedPageList: the page list of the cache and of each session, ordered by page
// number (each number at most once) and searched by binary search. Beside it, every
// listed page has a place in a use order that Add and Touch move it to the end of, so
// the least recently used page is found from the front without a scan of the list.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

namespace orlo::engine {

class TZEMPage;

class TZEMSortedPageList {
  public:
    struct Entry {
        std::int32_t pageNo;
        TZEMPage* page;
        std::list<TZEMPage*>::iterator used;  // the page's place in the use order
    };

    TZEMSortedPageList() = default;
    // Entries point into the list's own use order.
    TZEMSortedPageList(const TZEMSortedPageList&) = delete;
    TZEMSortedPageList& operator=(const TZEMSortedPageList&) = delete;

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
    // The least recently used page that no session uses, or none: the pages in use
    // before it are passed over, never the whole list.
    TZEMPage* FindOldestUnused() const;
    void Clear() {
        entries_.clear();
        useOrder_.clear();
    }

    std::int32_t Count() const { return static_cast<std::int32_t>(entries_.size()); }
    TZEMPage* At(std::int32_t index) const { return entries_[index].page; }

  private:
    std::vector<Entry> entries_;
    std::list<TZEMPage*> useOrder_;  // least recently used first
};

}  // namespace orlo::engine
