/*
 * Routes tree operations from an inner node to its children and keeps the separators right as
 * children come and go. Keys of entries 1 and up are the separators, so lookups start at position
 * 1 and step back one when the key falls between two of them. Inserts and deletes follow one
 * child, while searches work out the range of children that could hold a match and try them in
 * scan order. The path records page, position and entry count of the levels passed; a failed
 * search takes off what it pushed, and DeleteChild climbs those levels to the ancestor whose
 * separator must change.
 */
#include "engine/storage/index/btree_node_controller.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/search/key_path.h"
#include "engine/storage/file/page_manager.h"
#include "engine/storage/index/btree_page.h"

namespace orlo::engine {

namespace {

[[noreturn]] void RaiseIntegrity(std::int32_t code, std::int32_t pageNo, std::int32_t entryNo) {
    throw EZEMException::CreateFmt(code, "Index integrity error. PageNo=%d EntryNo=%d", pageNo,
                                   entryNo);
}

// One view of a search's descent, turned from page to page down the levels whose range holds
// one child. It holds every page it turned to, as a view per level would, and lets go of them
// deepest first, as those views would as the search returns or raises.
class TDescentView {
  public:
    explicit TDescentView(const TZEMBTreePage& top) : view_(top.PageManager, top.KeyRef) {}
    TDescentView(const TDescentView&) = delete;
    TDescentView& operator=(const TDescentView&) = delete;
    ~TDescentView() {
        // The pages are released through pages_ alone, so the view first gives up its pointer to
        // the deepest one. Members outlive the destructor's body, which keeps view_.PageManager
        // usable in the loop.
        view_.Page = nullptr;
        while (count_ > 0) view_.PageManager->ReleasePage(pages_[--count_]);
    }

    // The view, turned to the page of the number, got and checked as OpenPage gets and
    // checks it. The caller pushed a level of its path first, so that a tree deeper than a
    // path raises before the pages held here could.
    TZEMBTreePage& TurnTo(std::int32_t sessionId, std::int32_t pageNo) {
        // The page shown so far stays held through pages_; clearing the pointer lets the view open
        // another without giving that one up.
        view_.Page = nullptr;
        view_.Open(sessionId, pageNo);  // lets go of a page failing its check before raising
        pages_[count_++] = view_.Page;
        return view_;
    }

  private:
    TZEMBTreePage view_;
    std::array<TZEMPage*, TZEMKeyPath::kMaxLevels> pages_;
    std::int32_t count_ = 0;
};

}  // namespace

// A separator holds a key but no stored value, so a tie is settled against the first real entry
// below the child. If that entry is (20,r5), the pair (20,r3) compares as -1 and belongs to the
// child before it.
std::int32_t TZEMBTreeNodeController::CompareTie(bool, std::int32_t sessionId, std::int32_t index,
                                                 const std::uint8_t* recordId,
                                                 const std::uint8_t* key) {
    TZEMBTreeKeyRef& keyRef = *Page->KeyRef;
    TZEMKeyBuffer firstKey(keyRef);
    // Takes the child's stored value, so RefSize may be at most 8.
    std::uint8_t firstRef[8] = {};
    {
        // The inner scope closes the child before the full comparison, which may itself read
        // records.
        auto child = Page->OpenPage(sessionId, Page->ChildAt(index));
        child->GetFirstEntry(sessionId, firstKey.get(), firstRef);
    }
    const std::int32_t keys =
        keyRef.CompareKeys(key, firstKey.get(), true, sessionId, recordId, firstRef);
    if (keys != 0) return keys;
    return TZEMBTreeKeyRef::CompareEntryRefs(recordId, firstRef, keyRef.RefSize);
}

std::unique_ptr<TZEMBTreePage> TZEMBTreeNodeController::DescendFor(std::int32_t sessionId,
                                                                   const std::uint8_t* key,
                                                                   TZEMKeyPath& path,
                                                                   const std::uint8_t* ref) {
    std::int32_t outcome;
    std::int32_t at =
        FindPosition(false, sessionId, key, ref, 1, outcome, fpmAny, SeededPosition(path));
    // With separators 20 at 1 and 40 at 2, key 30 has insertion place 2 and goes to child 1, and
    // key 10 goes from 1 to child 0. An exact hit stays on its own child.
    if (outcome == fpNotFound) --at;
    path.Push(Page->GetPageNo(), at, Page->EntryCount());
    return Page->OpenPage(sessionId, Page->ChildAt(at));
}

void TZEMBTreeNodeController::InsertEntry(std::int32_t sessionId, const std::uint8_t* key,
                                          TZEMKeyPath& path, const std::uint8_t* ref) {
    // The returned view is a temporary that lives to the end of the statement, so the child stays
    // open during the whole insert below it.
    DescendFor(sessionId, key, path, ref)->InsertEntry(sessionId, key, path, ref);
}

bool TZEMBTreeNodeController::DeleteEntry(std::int32_t sessionId, const std::uint8_t* key,
                                          TZEMKeyPath& path, const std::uint8_t* ref) {
    return DescendFor(sessionId, key, path, ref)->DeleteEntry(sessionId, key, path, ref);
}

void TZEMBTreeNodeController::FreePages(std::int32_t sessionId, bool keepRoot, std::int32_t depth) {
    // Children go first, because this page holds the numbers needed to reach them.
    for (std::int32_t i = 0; i < Page->EntryCount(); ++i) {
        auto child = Page->OpenPage(sessionId, Page->ChildAt(i));
        child->FreePages(sessionId, keepRoot, depth + 1);
    }
    if (!(Page->IsRoot() && keepRoot)) Page->FreePage(sessionId, Page->GetPageNo());
}

void TZEMBTreeNodeController::CheckIntegrity(std::int32_t sessionId, TZEMKeyPath& path) {
    const std::int32_t count = Page->EntryCount();
    const std::int32_t pageNo = Page->GetPageNo();
    TZEMBTreeKeyRef& keyRef = *Page->KeyRef;
    const bool noPrefix = keyRef.KeySize == keyRef.FullKeySize;
    // The path holds only the ancestors at this point, so meeting the page's own number means a
    // link leads back up. Without this test the recursion would go round the loop.
    if (path.ContainsPage(pageNo)) {
        throw EZEMException::CreateFmt(
            20032, "Index integrity error. Circular links. PageNo=%d EntryNo=%d", pageNo, 0);
    }
    for (std::int32_t i = 0; i < count; ++i) {
        auto child = Page->OpenPage(sessionId, Page->ChildAt(i));
        // Only links between children of this node are compared; the outer links of the first and
        // last child lead to pages under other nodes.
        if (i > 0 && child->PrevPageNo() != Page->ChildAt(i - 1)) {
            throw EZEMException::CreateFmt(
                20033, "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d", pageNo, i);
        }
        if (i + 1 < count && child->NextPageNo() != Page->ChildAt(i + 1)) {
            throw EZEMException::CreateFmt(
                20034, "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d", pageNo, i);
        }
        path.Push(pageNo, i, count);
        child->CheckIntegrity(sessionId, path);
        path.Pop();
    }
    // Every separator lies between the last entry of the child before it and the first
    // entry of its own child.
    TZEMKeyBuffer lastKey(keyRef), firstKey(keyRef);
    std::uint8_t lastRef[8] = {}, firstRef[8] = {};
    for (std::int32_t i = 1; i < count; ++i) {
        // Equal neighbouring separators are allowed, since a run of one key may span several
        // children; only a falling separator is an error.
        if (i + 1 < count && CompareEntryKey(false, -1, i + 1, Page->KeyAt(i)) > 0) {
            RaiseIntegrity(20029, pageNo, i);
        }
        Page->OpenPage(sessionId, Page->ChildAt(i - 1))
            ->GetLastEntry(sessionId, lastKey.get(), lastRef);
        Page->OpenPage(sessionId, Page->ChildAt(i))
            ->GetFirstEntry(sessionId, firstKey.get(), firstRef);
        // Both bounds are inclusive: last key 20, separator 20 and first key 25 pass. A last key
        // of 21 raises 20030, and a separator of 26 raises 20031.
        if (CompareEntryKey(false, -1, i, lastKey.get()) > 0) RaiseIntegrity(20030, pageNo, i);
        if (CompareEntryKey(false, -1, i, firstKey.get()) < 0) RaiseIntegrity(20031, pageNo, i);
        // Equal whole keys on both sides of a boundary must still rise by stored value. Prefix
        // keys are left out, because equal prefixes do not settle the order of the entries.
        if (noPrefix &&
            keyRef.CompareKeys(lastKey.get(), firstKey.get(), false, -1, nullptr, nullptr) == 0 &&
            TZEMBTreeKeyRef::CompareEntryRefs(lastRef, firstRef, keyRef.RefSize) >= 0) {
            RaiseIntegrity(20194, pageNo, i);
        }
    }
}

// Gives the inclusive range of children that could hold a match. With separators 20, 20, 40 at 1
// to 3, "equal to 20" gives 0 to 2, as child 0 may end with 20s; "less than 20" gives only 0, and
// "greater than 20" gives 2 to 3. A key of 30 equals no separator and falls in child 2.
void TZEMBTreeNodeController::ChildRange(std::int32_t sessionId, std::uint8_t searchOperator,
                                         const std::uint8_t* key, std::int32_t& first,
                                         std::int32_t& last) {
    const std::int32_t count = Page->EntryCount();
    std::int32_t outcome = fpNotFound;
    auto find = [&](std::int32_t mode) {
        return FindPosition(false, sessionId, key, nullptr, 1, outcome, mode);
    };
    first = 0;
    last = count - 1;
    // Separators are compared on their stored prefixes only, while leaves compare whole
    // values: a strict bound must also visit the children whose separators share the
    // key's prefix.
    if (Page->KeyRef->KeySize != Page->KeyRef->FullKeySize) {
        // Suppose three characters are stored, child 0 ends with "abcp" and child 1 starts with
        // "abcx" under separator "abc". A strict search above "abcm" would start at child 1 and
        // miss "abcp".
        if (searchOperator == scoGreater) searchOperator = scoGreaterOrEqual;
        if (searchOperator == scoLess) searchOperator = scoLessOrEqual;
    }
    switch (searchOperator) {
        case scoEqual: {
            const std::int32_t low = find(fpmFirst);
            if (outcome == fpFound) {
                first = std::max(low - 1, 0);
                // The last equal separator, found by stepping on from the first.
                last = low;
                while (last + 1 < count && CompareEntryKey(false, sessionId, last + 1, key) == 0) {
                    ++last;
                }
            } else {
                first = low - 1;
                last = first;
            }
            break;
        }
        case scoLess:
            last = find(fpmFirst) - 1;
            break;
        case scoGreater: {
            const std::int32_t high = find(fpmLast);
            first = outcome == fpFound ? high : high - 1;
            break;
        }
        case scoLessOrEqual: {
            const std::int32_t high = find(fpmLast);
            last = outcome == fpFound ? high : high - 1;
            break;
        }
        case scoGreaterOrEqual:
            first = find(fpmFirst) - 1;
            break;
        default:
            break;
    }
}

bool TZEMBTreeNodeController::FindEntry(std::int32_t sessionId, const std::uint8_t* key,
                                        TZEMKeyPath& path, const std::uint8_t* ref) {
    std::int32_t first, last;
    ChildRange(sessionId, scoEqual, key, first, last);
    const std::int32_t count = Page->EntryCount();
    // Entries of one key may lie in several children, so each child of the range is tried until
    // one holds the stored value as well. The pop after a miss restores the path for the next try.
    for (std::int32_t i = first; i <= last; ++i) {
        path.Push(Page->GetPageNo(), i, count);
        auto child = Page->OpenPage(sessionId, Page->ChildAt(i));
        if (child->FindEntry(sessionId, key, path, ref)) return true;
        path.Pop();
    }
    return false;
}

bool TZEMBTreeNodeController::GoFirst(std::int32_t sessionId, TZEMKeyPath& path) {
    path.Push(Page->GetPageNo(), 0, Page->EntryCount());
    // The pushed level needs no pop: only an empty leaf makes this fail, and a leaf below a node
    // holds at least one entry.
    return Page->OpenPage(sessionId, Page->ChildAt(0))->GoFirst(sessionId, path);
}

bool TZEMBTreeNodeController::GoLast(std::int32_t sessionId, TZEMKeyPath& path) {
    const std::int32_t count = Page->EntryCount();
    path.Push(Page->GetPageNo(), count - 1, count);
    return Page->OpenPage(sessionId, Page->ChildAt(count - 1))->GoLast(sessionId, path);
}

bool TZEMBTreeNodeController::Search(std::int32_t sessionId, bool forward, TZEMKeyPath& path,
                                     std::uint8_t searchOperator, const std::uint8_t* key,
                                     std::uint8_t* foundRef) {
    std::int32_t first, last;
    ChildRange(sessionId, searchOperator, key, first, last);
    // With the switch off, SearchChildren also handles ranges of one child, opening a separate
    // view for each level.
    if (!OneViewDescentsAllowed) {
        return SearchChildren(sessionId, forward, path, searchOperator, key, foundRef, first, last);
    }
    TDescentView descent(*Page);
    TZEMBTreeNodeController* node = this;
    std::int32_t passed = 0;
    bool found = false;
    for (;;) {
        // Several candidates need backtracking, so the rest of the search is left to
        // SearchChildren, which takes its own levels off the path on failure. That is why passed
        // counts only the levels pushed in this loop.
        if (first != last) {
            found = node->SearchChildren(sessionId, forward, path, searchOperator, key, foundRef,
                                         first, last);
            break;
        }
        const TZEMBTreePage& parent = *node->Page;
        // Below the top node, parent and child are the same view, so everything needed from the
        // parent must be read before TurnTo changes the page it shows.
        path.Push(parent.GetPageNo(), first, parent.EntryCount());
        ++passed;
        TZEMBTreePage& child = descent.TurnTo(sessionId, parent.ChildAt(first));
        if (child.IsLeaf()) {
            found = child.Search(sessionId, forward, path, searchOperator, key, foundRef);
            break;
        }
        node = &child.NodeController;
        node->ChildRange(sessionId, searchOperator, key, first, last);
    }
    if (!found) {
        for (; passed > 0; --passed) path.Pop();
    }
    return found;
}

bool TZEMBTreeNodeController::SearchChildren(std::int32_t sessionId, bool forward,
                                             TZEMKeyPath& path, std::uint8_t searchOperator,
                                             const std::uint8_t* key, std::uint8_t* foundRef,
                                             std::int32_t first, std::int32_t last) {
    const std::int32_t count = Page->EntryCount();
    for (std::int32_t n = 0; n <= last - first; ++n) {
        // For a range of 2 to 4, a backward search tries 4, 3, 2, so the first match met is the
        // one nearest the start of the scan.
        const std::int32_t i = forward ? first + n : last - n;
        path.Push(Page->GetPageNo(), i, count);
        auto child = Page->OpenPage(sessionId, Page->ChildAt(i));
        if (child->Search(sessionId, forward, path, searchOperator, key, foundRef)) return true;
        path.Pop();
    }
    return false;
}

void TZEMBTreeNodeController::InsertChild(std::int32_t sessionId, const std::uint8_t* key,
                                          TZEMKeyPath& path, std::int32_t childPageNo) {
    const std::int32_t count = Page->EntryCount();
    // The path's current level must be this node when it has more than one entry: a child split at
    // position 2 puts its new neighbour at 3. With at most one entry the new child is appended and
    // the path is not consulted.
    const std::int32_t at = count > 1 ? path.Levels[path.Level].Position + 1 : count;
    std::uint8_t child[TZEMBTreePage::kChildRefSize];
    StoreLE<std::int32_t>(child, childPageNo);
    InsertAt(key, child, at);
    if (Page->IsOverfull()) {
        Split(sessionId, path);
    } else {
        Page->MarkModified();
    }
}

void TZEMBTreeNodeController::DeleteChild(std::int32_t sessionId, TZEMKeyPath& path,
                                          bool mergedLeft, const std::uint8_t* movedFirstKey) {
    const std::int32_t p = path.Levels[path.Level].Position;
    const std::int32_t count = Page->EntryCount();
    // Separator upkeep in the ancestors. A node about to lose its only child needs none:
    // it leaves the tree itself.
    if (mergedLeft && p == 0 && count > 1) {
        // The child's entries went to a page under another parent, and entry 1 is about to become
        // this node's first. The separator in front of this subtree sits at the nearest level
        // whose position is not 0 and must rise to entry 1's key. If there is no such level, the
        // subtree is the leftmost and has no separator.
        std::int32_t level = path.Level;
        while (level >= 0 && path.Levels[level].Position == 0) --level;
        if (level >= 0) {
            auto ancestor = Page->OpenPage(sessionId, path.Levels[level].PageNo);
            ancestor->SetKey(path.Levels[level].Position, Page->KeyAt(1));
            ancestor->MarkModified();
        }
    } else if (!mergedLeft && movedFirstKey != nullptr) {
        // The right neighbour now starts with the merged child's entries; entry 0's key
        // is not a separator, so the moved entries' own first key stands in for it.
        const std::uint8_t* separator = p > 0 ? Page->KeyAt(p) : movedFirstKey;
        // The key is copied out before SetKey writes to a page that may be the one it came from.
        TZEMKeyBuffer copy(*Page->KeyRef);
        std::memcpy(copy.get(), separator, static_cast<std::size_t>(Page->KeyRef->KeySize));
        std::int32_t level = path.Level;
        // Climbs past levels where the path is on the last entry, because the right neighbour then
        // lies under a higher ancestor. This relies on the entry counts recorded when the path was
        // pushed.
        while (level >= 0 && path.Levels[level].Position >= path.Levels[level].EntryCount - 1) {
            --level;
        }
        if (level >= 0) {
            if (level == path.Level) {
                // With separators 20 at p and 40 at p + 1, entry p + 1 takes 20; deleting entry p
                // then leaves the neighbour with the lower bound it now needs.
                Page->SetKey(p + 1, copy.get());
            } else {
                auto ancestor = Page->OpenPage(sessionId, path.Levels[level].PageNo);
                ancestor->SetKey(path.Levels[level].Position + 1, copy.get());
                ancestor->MarkModified();
            }
        }
    }
    // Comes after the separator upkeep, which reads and writes entries by their positions before
    // the removal.
    DeleteAt(p);
    Page->MarkModified();
    if (!Page->IsUnderfull()) return;
    if (TryMerge(sessionId, path)) return;
    // A root left with one child takes the child's place; the tree loses a level.
    while (Page->IsRoot() && !Page->IsLeaf() && Page->EntryCount() == 1) {
        const std::int32_t childNo = Page->ChildAt(0);
        {
            auto child = Page->OpenPage(sessionId, childNo);
            // The child's contents move into the root page, so the root keeps its page number. The
            // scope closes the child before its page is freed below.
            Page->CopyFrom(*child, 0, child->EntryCount());
        }
        // The root flag and the empty sibling links are set again after the copy, as this page now
        // holds the contents of a page that was not a root.
        Page->SetIsRoot(true);
        Page->SetPrevPageNo(-1);
        Page->SetNextPageNo(-1);
        Page->MarkModified();
        Page->FreePage(sessionId, childNo);
    }
}

}  // namespace orlo::engine
