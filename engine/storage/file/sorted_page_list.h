// TZEMSortedPageList: the page list of the cache and of each session, ordered by page
// number (each number at most once) and searched by binary search. Beside it, every
// listed page has a place in a use order that Add and Touch move it to the end of, so
// the least recently used page is found from the front without a scan of the list. The
// use order is linked through the pages themselves (a page is on one list at most), so
// Touch costs no search and no allocation. A list made without number order (the
// cache's: nothing walks it in order) finds numbers through a hash of their places, and
// Add and Delete move no other entry; At then lists the pages in no particular order. That
// hash is an open-addressed table of its own (TZEMPagePlaces), or a node-based map where
// tests turn the table off.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/storage/file/page_places.h"

namespace orlo::engine {

class TZEMPage;
class TZEMPageHandles;

class TZEMSortedPageList {
  public:
    struct Entry {
        std::int32_t pageNo;
        TZEMPage* page;
    };

    explicit TZEMSortedPageList(bool numberOrder = true) : numberOrder_(numberOrder) {}
    // The listed pages link to each other and to this list.
    TZEMSortedPageList(const TZEMSortedPageList&) = delete;
    TZEMSortedPageList& operator=(const TZEMSortedPageList&) = delete;

    // Inserts the page at the place of its number; the number must not be listed.
    void Add(TZEMPage* page);
    // Takes the entry of the number out (the page object stays).
    void Delete(std::int32_t pageNo);
    // Delete of each page's number in turn, the pages given in ascending number order: a
    // number-ordered list takes them all out in one pass over its entries.
    void DeleteAscending(const std::vector<TZEMPage*>& pages);
    void DeleteAt(std::int32_t index);
    std::int32_t IndexOf(std::int32_t pageNo) const;
    TZEMPage* FindPage(std::int32_t pageNo) const;
    void Touch(TZEMPage* page);
    // The least recently used page that no session uses, or none: the pages in use
    // before it are passed over, never the whole list.
    TZEMPage* FindOldestUnused() const;
    // Forgets every page; the pages are not touched.
    void Clear();

    std::int32_t Count() const { return static_cast<std::int32_t>(entries_.size()); }
    // From now on the list adds every change in its count to total as well, which sums the
    // counts of several lists; the list must be empty and total must outlive it.
    void ShareCountWith(std::int32_t& total) { sharedCount_ = &total; }
    // From now on the list makes handles forget every number it takes in or lets go of, and
    // every handle when it is cleared; handles must outlive it.
    void ReportChangesTo(TZEMPageHandles& handles) { handles_ = &handles; }
    TZEMPage* At(std::int32_t index) const { return entries_[index].page; }

    // Whether IndexOf first tries where it last found a number of the same slot; tests turn
    // it off to compare with the search alone.
    static inline bool RecentFindsAllowed = true;
    // Whether DeleteAscending takes its pages out in one pass; tests turn it off to compare
    // with one Delete a page.
    static inline bool OnePassDeletesAllowed = true;
    // Whether a list without number order keeps the hash node of the number it let go of
    // last for the next it takes in; tests turn it off to compare with a node each time.
    static inline bool KeptHashNodeAllowed = true;
    // Whether a list without number order finds its numbers' places in an open-addressed
    // table; tests turn it off to compare with the node-based map. A list made after the
    // change keeps it.
    static inline bool OpenAddressedPlacesAllowed = true;
    // Whether such a table is asked alone, without trying the recent finds first; tests
    // turn it off to compare with the recent finds tried first.
    static inline bool TableFindsAloneAllowed = true;

  private:
    // In number order: the index of the number, or the index at which it would be inserted.
    std::int32_t FindPosition(std::int32_t pageNo) const;
    void Link(TZEMPage* page);  // at the most recently used end
    void Unlink(TZEMPage* page);
    // What every deletion does beside taking the entry out of the vector.
    void Release(const Entry& entry);
    // The error of Delete for a number that is not listed.
    [[noreturn]] void ThrowNotListed(std::int32_t pageNo) const;

    // Indexes of recently found numbers, one slot per number modulo kRecentSlots, each
    // checked against the entry it names before use (an Add or Delete moves entries).
    static constexpr std::size_t kRecentSlots = 64;

    const bool numberOrder_;
    // Without number order: whether the places are in table_ rather than in places_.
    const bool openAddressed_ = OpenAddressedPlacesAllowed;
    std::vector<Entry> entries_;
    TZEMPagePlaces table_;
    using Places = std::unordered_map<std::int32_t, std::size_t>;
    Places places_;  // without number order: index by number
    // The node of the number let go of last: a full cache lets one go for each it takes in.
    Places::node_type keptNode_;
    mutable std::array<std::uint32_t, kRecentSlots> recent_{};
    std::int32_t* sharedCount_ = nullptr;
    TZEMPageHandles* handles_ = nullptr;
    TZEMPage* oldest_ = nullptr;  // the use order, least recently used first
    TZEMPage* newest_ = nullptr;
};

}  // namespace orlo::engine
