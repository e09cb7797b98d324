/*
 * Finds, adds and removes pages by number while tracking which was used least recently. The
 * entries sit in one vector; their number order or a separate record of places leads from a number
 * to its index, and IndexOf is the way lookups and single deletions take. Adding and deleting must
 * keep vector, places, use order, shared count and handles in step, while Touch changes the use
 * order alone and leaves indexes valid.
 */
#include "engine/storage/file/sorted_page_list.h"

#include <algorithm>
#include <utility>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/storage/file/page.h"
#include "engine/storage/file/page_handles.h"

namespace orlo::engine {

// In entries 3, 7, 9, number 7 gives 1, 8 gives 2 and 10 gives 3, which is Count(), so a caller
// must check the result before reading an entry there.
std::int32_t TZEMSortedPageList::FindPosition(std::int32_t pageNo) const {
    auto at = std::lower_bound(entries_.begin(), entries_.end(), pageNo,
                               [](const Entry& e, std::int32_t key) { return e.pageNo < key; });
    return static_cast<std::int32_t>(at - entries_.begin());
}

std::int32_t TZEMSortedPageList::IndexOf(std::int32_t pageNo) const {
    // The table answers in about the reads of the check below, which it would only precede.
    if (!numberOrder_ && openAddressed_ && TableFindsAloneAllowed) return table_.Find(pageNo);
    // A page is asked for many times while it is in use (the root and inner nodes of a
    // tree at every descent): where it was last found is checked first.
    std::uint32_t& recent = recent_[static_cast<std::uint32_t>(pageNo) % kRecentSlots];
    // Numbers 5 and 69 share slot 5, and a deletion can leave an index stale or past the end, so
    // both bound and number are checked. A match is the right entry, as a number is listed once.
    if (RecentFindsAllowed && recent < entries_.size() && entries_[recent].pageNo == pageNo) {
        return static_cast<std::int32_t>(recent);
    }
    std::int32_t at;
    if (!numberOrder_ && openAddressed_) {
        at = table_.Find(pageNo);
        if (at < 0) return -1;
    } else if (!numberOrder_) {
        const auto place = places_.find(pageNo);
        if (place == places_.end()) return -1;
        at = static_cast<std::int32_t>(place->second);
    } else {
        at = FindPosition(pageNo);
        if (at >= Count() || entries_[at].pageNo != pageNo) return -1;
    }
    recent = static_cast<std::uint32_t>(at);
    return at;
}

TZEMPage* TZEMSortedPageList::FindPage(std::int32_t pageNo) const {
    const std::int32_t at = IndexOf(pageNo);
    return at < 0 ? nullptr : entries_[at].page;
}

void TZEMSortedPageList::Add(TZEMPage* page) {
    if (sharedCount_ != nullptr) ++*sharedCount_;
    if (handles_ != nullptr) handles_->Forget(page->PageNo);
    if (!numberOrder_) {
        if (openAddressed_) {
            table_.Set(page->PageNo, Count());
        } else if (!keptNode_.empty()) {
            // A node taken out of the map may have its key changed, so this insert needs no new
            // one. The move leaves keptNode_ empty until a deletion refills it.
            keptNode_.key() = page->PageNo;
            keptNode_.mapped() = entries_.size();
            places_.insert(std::move(keptNode_));
        } else {
            places_.emplace(page->PageNo, entries_.size());
        }
        entries_.push_back(Entry{page->PageNo, page});
        Link(page);
        return;
    }
    const std::int32_t at = FindPosition(page->PageNo);
    entries_.insert(entries_.begin() + at, Entry{page->PageNo, page});
    Link(page);
}

void TZEMSortedPageList::ThrowNotListed(std::int32_t pageNo) const {
    if (entries_.empty()) {
        throw EZEMException(20165, "TSortedPageList.Delete - no elements in array!");
    }
    throw EZEMException::CreateFmt(
        20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d", pageNo,
        Count());
}

void TZEMSortedPageList::Delete(std::int32_t pageNo) {
    const std::int32_t at = IndexOf(pageNo);
    if (at < 0) ThrowNotListed(pageNo);
    DeleteAt(at);
}

void TZEMSortedPageList::DeleteAscending(const std::vector<TZEMPage*>& pages) {
    if (!OnePassDeletesAllowed || !numberOrder_ || pages.empty()) {
        for (const TZEMPage* page : pages) Delete(page->PageNo);
        return;
    }
    // The kept entries move down over the taken ones. A page not listed matches no entry
    // after its place, so the taking ends there, as Delete's error ends the loop.
    std::size_t taken = 0;
    // Taking 4 and 8 out of 2, 4, 5, 8 starts at index 1, moves 5 there and erases from index 2,
    // leaving 2, 5.
    auto kept = entries_.begin() + FindPosition(pages.front()->PageNo);
    for (auto at = kept; at != entries_.end(); ++at) {
        if (taken < pages.size() && at->pageNo == pages[taken]->PageNo) {
            Release(*at);
            ++taken;
            continue;
        }
        *kept++ = *at;
    }
    entries_.erase(kept, entries_.end());
    // Raised after the erase, so the vector is whole again and the pages before the missing one
    // stay deleted.
    if (taken < pages.size()) ThrowNotListed(pages[taken]->PageNo);
}

void TZEMSortedPageList::DeleteAt(std::int32_t index) {
    Release(entries_[index]);
    if (!numberOrder_) {
        // The last entry takes the place of the one deleted.
        const auto at = static_cast<std::size_t>(index);
        if (openAddressed_) {
            table_.Erase(entries_[at].pageNo);
        } else if (KeptHashNodeAllowed) {
            keptNode_ = places_.extract(entries_[at].pageNo);
        } else {
            places_.erase(entries_[at].pageNo);
        }
        // Deleting index 1 of four moves entry 3 to 1 and records 1 as its place. For the last
        // entry this must be skipped, or the number just erased would be recorded again.
        if (at + 1 != entries_.size()) {
            entries_[at] = entries_.back();
            if (openAddressed_) {
                table_.Set(entries_[at].pageNo, index);
            } else {
                places_[entries_[at].pageNo] = at;
            }
        }
        entries_.pop_back();
        return;
    }
    entries_.erase(entries_.begin() + index);
}

void TZEMSortedPageList::Release(const Entry& entry) {
    if (sharedCount_ != nullptr) --*sharedCount_;
    if (handles_ != nullptr) handles_->Forget(entry.pageNo);
    Unlink(entry.page);
}

void TZEMSortedPageList::Clear() {
    // The pages are not visited: a commit clears a list whose pages it has already freed
    // or handed to another list.
    if (sharedCount_ != nullptr) *sharedCount_ -= Count();
    if (handles_ != nullptr) handles_->ForgetAll();
    // Emptied after the shared count is lowered, which reads Count(). The recent finds may stay,
    // as their bound check fails on an empty vector.
    entries_.clear();
    table_.Clear();
    places_.clear();
    oldest_ = newest_ = nullptr;
}

void TZEMSortedPageList::Touch(TZEMPage* page) {
    if (page->UseOrderList != this) throw EZEMException(20167, "Page not found");
    if (page == newest_) return;
    Unlink(page);
    Link(page);
}

TZEMPage* TZEMSortedPageList::FindOldestUnused() const {
    for (TZEMPage* page = oldest_; page != nullptr; page = page->NewerUse) {
        if (page->UseCount == 0) return page;
    }
    return nullptr;
}

// In an empty list newest_ is null, so the page becomes oldest_ as well. newest_ changes last
// because the lines before it need the former end.
void TZEMSortedPageList::Link(TZEMPage* page) {
    page->UseOrderList = this;
    page->OlderUse = newest_;
    page->NewerUse = nullptr;
    (newest_ != nullptr ? newest_->NewerUse : oldest_) = page;
    newest_ = page;
}

// A missing neighbour means the page is at that end, so the end itself moves; for a sole page both
// become null. The cleared UseOrderList makes a later Touch raise 20167.
void TZEMSortedPageList::Unlink(TZEMPage* page) {
    (page->OlderUse != nullptr ? page->OlderUse->NewerUse : oldest_) = page->NewerUse;
    (page->NewerUse != nullptr ? page->NewerUse->OlderUse : newest_) = page->OlderUse;
    page->OlderUse = page->NewerUse = nullptr;
    page->UseOrderList = nullptr;
}

}  // namespace orlo::engine
