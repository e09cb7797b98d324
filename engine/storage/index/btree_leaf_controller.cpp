/*
 * Carries out inserts, deletes, lookups and searches on one leaf, the last step of a descent
 * through the tree. An operation finds a position among the sorted entries, then changes the page
 * or records page number, position and entry count on the caller's path. A change that leaves the
 * page overfull or underfull is passed on to Split or TryMerge together with the path. Since keys
 * may repeat, an exact match needs both the key and the stored value.
 */
#include "engine/storage/index/btree_leaf_controller.h"

#include <cstring>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/search/key_path.h"
#include "engine/storage/index/btree_page.h"

namespace orlo::engine {

// The sign tells on which side of the entry at index the sought recordId lies, so a search among
// equal keys can go on by stored value.
std::int32_t TZEMBTreeLeafController::CompareTie(bool, std::int32_t, std::int32_t index,
                                                 const std::uint8_t* recordId,
                                                 const std::uint8_t*) {
    return TZEMBTreeKeyRef::CompareEntryRefs(recordId, Page->RefAt(index), Page->RefSize());
}

void TZEMBTreeLeafController::InsertEntry(std::int32_t sessionId, const std::uint8_t* key,
                                          TZEMKeyPath& path, const std::uint8_t* ref) {
    std::int32_t outcome;
    InsertEntryAt(
        sessionId, key, path, ref,
        FindPosition(true, sessionId, key, ref, 0, outcome, fpmAny, SeededPosition(path)));
}

void TZEMBTreeLeafController::InsertEntryAt(std::int32_t sessionId, const std::uint8_t* key,
                                            TZEMKeyPath& path, const std::uint8_t* ref,
                                            std::int32_t at) {
    InsertAt(key, ref, at);
    // The entry goes in before the size is checked, so Split starts from a page that already holds
    // it.
    if (Page->IsOverfull()) {
        Split(sessionId, path);
    } else {
        Page->MarkModified();
        path.Push(Page->GetPageNo(), at, Page->EntryCount());
    }
}

bool TZEMBTreeLeafController::DeleteEntry(std::int32_t sessionId, const std::uint8_t* key,
                                          TZEMKeyPath& path, const std::uint8_t* ref) {
    std::int32_t index;
    // A missing entry leaves the page unmodified, and false tells the caller so.
    if (!FindExact(sessionId, key, index, ref)) return false;
    DeleteAt(index);
    Page->MarkModified();
    if (Page->IsUnderfull()) TryMerge(sessionId, path);
    return true;
}

bool TZEMBTreeLeafController::FindExact(std::int32_t sessionId, const std::uint8_t* key,
                                        std::int32_t& index, const std::uint8_t* ref) {
    const std::int32_t count = Page->EntryCount();
    const std::int32_t refSize = Page->RefSize();
    // Entries are sorted by key first, so a stored value alone gives no order to search by and the
    // whole leaf is scanned.
    if (key == nullptr) {
        for (std::int32_t i = 0; i < count; ++i) {
            if (TZEMBTreeKeyRef::CompareEntryRefs(Page->RefAt(i), ref, refSize) == 0) {
                index = i;
                return true;
            }
        }
        return false;
    }
    std::int32_t outcome;
    std::int32_t i = FindPosition(true, sessionId, key, ref, 0, outcome, fpmFirst);
    if (outcome != fpFound) return false;
    // Walks the run of equal keys until the stored value matches too. With entries (5,r1), (5,r2),
    // (7,r3) and a start at 0, r2 is reached at 1; a value not in the run ends at 2, where key 7
    // differs. index is written only on success.
    while (TZEMBTreeKeyRef::CompareEntryRefs(Page->RefAt(i), ref, refSize) != 0) {
        ++i;
        if (i >= count || CompareEntryKey(false, -1, i, key) != 0) return false;
    }
    index = i;
    return true;
}

void TZEMBTreeLeafController::FreePages(std::int32_t sessionId, bool keepRoot, std::int32_t) {
    if (!(Page->IsRoot() && keepRoot)) Page->FreePage(sessionId, Page->GetPageNo());
}

void TZEMBTreeLeafController::CheckIntegrity(std::int32_t, TZEMKeyPath&) {
    const std::int32_t count = Page->EntryCount();
    const std::int32_t pageNo = Page->GetPageNo();
    if (count == 0 && !Page->IsRoot()) {
        throw EZEMException::CreateFmt(20028, "Index integrity error. PageNo=%d EntryNo=%d", pageNo,
                                       0);
    }
    const bool noPrefix = Page->KeyRef->KeySize == Page->KeyRef->FullKeySize;
    for (std::int32_t i = 0; i + 1 < count; ++i) {
        // The sign is that of the given key against the entry, so a negative result means entry i
        // sorts before entry i + 1.
        const std::int32_t keys = CompareEntryKey(false, -1, i + 1, Page->KeyAt(i));
        const std::int32_t refs =
            TZEMBTreeKeyRef::CompareEntryRefs(Page->RefAt(i), Page->RefAt(i + 1), Page->RefSize());
        // With whole keys the pair of key and stored value must rise strictly, so a duplicated
        // pair fails. When a column keeps only a prefix, equal stored keys may stand for different
        // values, and their stored values need not rise; then only a falling key is an error.
        const bool ordered = noPrefix ? keys < 0 || (keys == 0 && refs < 0) : keys <= 0;
        if (!ordered) {
            throw EZEMException::CreateFmt(20028, "Index integrity error. PageNo=%d EntryNo=%d",
                                           pageNo, i);
        }
    }
}

bool TZEMBTreeLeafController::FindEntry(std::int32_t sessionId, const std::uint8_t* key,
                                        TZEMKeyPath& path, const std::uint8_t* ref) {
    std::int32_t index;
    if (!FindExact(sessionId, key, index, ref)) return false;
    path.Push(Page->GetPageNo(), index, Page->EntryCount());
    return true;
}

bool TZEMBTreeLeafController::GoFirst(std::int32_t, TZEMKeyPath& path) {
    const std::int32_t count = Page->EntryCount();
    if (count == 0) return false;
    path.Push(Page->GetPageNo(), 0, count);
    return true;
}

bool TZEMBTreeLeafController::GoLast(std::int32_t, TZEMKeyPath& path) {
    const std::int32_t count = Page->EntryCount();
    if (count == 0) return false;
    path.Push(Page->GetPageNo(), count - 1, count);
    return true;
}

// Succeeds when the leaf holds an entry satisfying the operator, and leaves the path on the entry
// where a scan in the given direction starts. For keys 10, 20, 20, 30 and "greater than 20", the
// last 20 is at 2, so above is 3 and both directions start at 3. For "less than 20" the first 20
// is at 1, so both start at 0.
bool TZEMBTreeLeafController::Search(std::int32_t sessionId, bool forward, TZEMKeyPath& path,
                                     std::uint8_t searchOperator, const std::uint8_t* key,
                                     std::uint8_t* foundRef) {
    const std::int32_t count = Page->EntryCount();
    std::int32_t outcome = fpNotFound;
    auto find = [&](std::int32_t mode) {
        return FindPosition(true, sessionId, key, nullptr, 0, outcome, mode);
    };
    std::int32_t entry = -1;
    bool ok = false;
    switch (searchOperator) {
        case scoNone:
            entry = forward ? 0 : count - 1;
            ok = count > 0;
            break;
        case scoEqual:
            return SearchEqual(sessionId, forward, path, key, foundRef, entry);
        case scoLess: {
            const std::int32_t first = find(fpmFirst);
            entry = forward ? 0 : first - 1;
            ok = first - 1 >= 0;
            break;
        }
        case scoGreater: {
            const std::int32_t last = find(fpmLast);
            const std::int32_t above = outcome == fpFound ? last + 1 : last;
            entry = forward ? above : count - 1;
            ok = above < count;
            break;
        }
        case scoLessOrEqual:
            if (forward) {
                const std::int32_t first = find(fpmFirst);
                entry = 0;
                // A forward scan starts at entry 0 whatever the key, so the lookup only proves
                // that entry 0 qualifies: an absent key with insertion place 0 gives -1 and fails.
                ok = (outcome == fpFound ? first : first - 1) >= 0;
            } else {
                const std::int32_t last = find(fpmLast);
                entry = outcome == fpFound ? last : last - 1;
                ok = entry >= 0;
            }
            break;
        case scoGreaterOrEqual:
            if (forward) {
                entry = find(fpmFirst);
                ok = entry < count;
            } else {
                // Which of several equal entries is hit does not matter: any position below count
                // shows that the last entry is at or above the key.
                ok = find(fpmAny) < count;
                entry = count - 1;
            }
            break;
        default:
            break;
    }
    if (!ok) return false;
    Reach(path, entry, foundRef);
    return true;
}

bool TZEMBTreeLeafController::SearchEqual(std::int32_t sessionId, bool forward, TZEMKeyPath& path,
                                          const std::uint8_t* key, std::uint8_t* foundRef,
                                          std::int32_t& at) {
    std::int32_t outcome = fpNotFound;
    at = FindPosition(true, sessionId, key, nullptr, 0, outcome, forward ? fpmFirst : fpmLast);
    if (outcome != fpFound) return false;
    Reach(path, at, foundRef);
    return true;
}

// foundRef must have room for RefSize bytes; a null pointer means the caller wants only the path.
void TZEMBTreeLeafController::Reach(TZEMKeyPath& path, std::int32_t entry, std::uint8_t* foundRef) {
    path.Push(Page->GetPageNo(), entry, Page->EntryCount());
    if (foundRef != nullptr) std::memcpy(foundRef, Page->RefAt(entry), Page->RefSize());
}

}  // namespace orlo::engine
