#include "engine/storage/file/sorted_page_list.h"

#include <algorithm>
#include <iterator>

#include "engine/foundation/engine_exception.h"
#include "engine/storage/file/page.h"

namespace orlo::engine {

std::int32_t TZEMSortedPageList::FindPosition(std::int32_t pageNo) const {
    auto at = std::lower_bound(entries_.begin(), entries_.end(), pageNo,
                               [](const Entry& e, std::int32_t key) { return e.pageNo < key; });
    return static_cast<std::int32_t>(at - entries_.begin());
}

std::int32_t TZEMSortedPageList::IndexOf(std::int32_t pageNo) const {
    const std::int32_t at = FindPosition(pageNo);
    return at < Count() && entries_[at].pageNo == pageNo ? at : -1;
}

TZEMPage* TZEMSortedPageList::FindPage(std::int32_t pageNo) const {
    const std::int32_t at = IndexOf(pageNo);
    return at < 0 ? nullptr : entries_[at].page;
}

void TZEMSortedPageList::Add(TZEMPage* page) {
    const std::int32_t at = FindPosition(page->PageNo);
    useOrder_.push_back(page);
    try {
        entries_.insert(entries_.begin() + at,
                        Entry{page->PageNo, page, std::prev(useOrder_.end())});
    } catch (...) {
        useOrder_.pop_back();
        throw;
    }
}

void TZEMSortedPageList::Delete(std::int32_t pageNo) {
    if (entries_.empty()) {
        throw EZEMException(20165, "TSortedPageList.Delete - no elements in array!");
    }
    const std::int32_t at = IndexOf(pageNo);
    if (at < 0) {
        throw EZEMException::CreateFmt(
            20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d", pageNo,
            Count());
    }
    DeleteAt(at);
}

void TZEMSortedPageList::DeleteAt(std::int32_t index) {
    useOrder_.erase(entries_[index].used);
    entries_.erase(entries_.begin() + index);
}

void TZEMSortedPageList::Touch(TZEMPage* page) {
    const std::int32_t at = IndexOf(page->PageNo);
    if (at < 0 || entries_[at].page != page) throw EZEMException(20167, "Page not found");
    useOrder_.splice(useOrder_.end(), useOrder_, entries_[at].used);
}

TZEMPage* TZEMSortedPageList::FindOldestUnused() const {
    for (TZEMPage* page : useOrder_) {
        if (page->UseCount == 0) return page;
    }
    return nullptr;
}

}  // namespace orlo::engine
