#include "engine/storage/index/btree_bulk_load.h"

#include <cstring>
#include <memory>

#include "engine/foundation/memory/little_endian.h"
#include "engine/storage/index/btree_page.h"

namespace orlo::engine {

namespace {

// A page of the level under construction: its number and the first key of its subtree.
struct Child {
    std::int32_t PageNo;
    const std::uint8_t* FirstKey;
};

// How many entries of entrySize fit in the body of one of the tree's pages.
std::int32_t EntriesPerPage(const TZEMBTreePage& page, std::int32_t entrySize) {
    return (page.GetDataSize() - TZEMBTreePage::kHeaderSize) / entrySize;
}

// Writes `count` entries into a page set up as a leaf or an inner node: a leaf copies the
// given entries, an inner node takes each child's first key and page number.
void WriteEntries(TZEMBTreePage& page, const std::uint8_t* const* leafEntries,
                  const Child* children, std::int32_t count) {
    const std::size_t keySize = static_cast<std::size_t>(page.KeyRef->KeySize);
    for (std::int32_t i = 0; i < count; ++i) {
        if (leafEntries != nullptr) {
            std::memcpy(page.KeyAt(i), leafEntries[i], static_cast<std::size_t>(page.EntrySize()));
        } else {
            std::memcpy(page.KeyAt(i), children[i].FirstKey, keySize);
            StoreLE<std::int32_t>(page.RefAt(i), children[i].PageNo);
        }
    }
    page.SetEntryCount(count);
    page.MarkModified();
}

// Lays `count` items (leaf entries or children) into new, linked, non-root pages of one
// level, evenly shared; answers the pages as the children of the level above.
std::vector<Child> BuildLevel(const TZEMBTreePage& root, std::int32_t sessionId, bool leaf,
                              const std::uint8_t* const* leafEntries, const Child* children,
                              std::size_t count, std::int32_t perPage) {
    const std::size_t pages = (count + static_cast<std::size_t>(perPage) - 1) / perPage;
    std::vector<Child> level;
    level.reserve(pages);
    std::unique_ptr<TZEMBTreePage> previous;
    std::size_t first = 0;
    for (std::size_t p = 0; p < pages; ++p) {
        const std::size_t n = count / pages + (p < count % pages ? 1 : 0);
        auto page = root.NewPage(sessionId);
        page->SetIsLeaf(leaf);
        page->SetKeySize(static_cast<std::uint16_t>(root.KeyRef->KeySize));
        WriteEntries(*page, leafEntries != nullptr ? leafEntries + first : nullptr,
                     children != nullptr ? children + first : nullptr,
                     static_cast<std::int32_t>(n));
        if (previous != nullptr) {
            previous->SetNextPageNo(page->GetPageNo());
            page->SetPrevPageNo(previous->GetPageNo());
            previous->MarkModified();
        }
        level.push_back({page->GetPageNo(),
                         leafEntries != nullptr ? leafEntries[first] : children[first].FirstKey});
        previous = std::move(page);
        first += n;
    }
    return level;
}

}  // namespace

void FillBTree(TZEMBTreePage& root, std::int32_t sessionId,
               const std::vector<const std::uint8_t*>& entries) {
    if (entries.empty()) return;
    const std::int32_t keySize = root.KeyRef->KeySize;
    const std::int32_t leafCapacity = EntriesPerPage(root, keySize + root.KeyRef->RefSize);
    if (entries.size() <= static_cast<std::size_t>(leafCapacity)) {
        WriteEntries(root, entries.data(), nullptr, static_cast<std::int32_t>(entries.size()));
        return;
    }
    const std::int32_t nodeCapacity = EntriesPerPage(root, keySize + TZEMBTreePage::kChildRefSize);
    std::vector<Child> level =
        BuildLevel(root, sessionId, true, entries.data(), nullptr, entries.size(), leafCapacity);
    while (level.size() > static_cast<std::size_t>(nodeCapacity)) {
        level =
            BuildLevel(root, sessionId, false, nullptr, level.data(), level.size(), nodeCapacity);
    }
    root.SetIsLeaf(false);
    WriteEntries(root, nullptr, level.data(), static_cast<std::int32_t>(level.size()));
}

}  // namespace orlo::engine
