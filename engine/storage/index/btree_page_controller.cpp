#include "engine/storage/index/btree_page_controller.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/search/key_path.h"
#include "engine/storage/index/btree_page.h"
#include "engine/storage/index/leading_text.h"

namespace orlo::engine {

namespace {

// The key's order against the page's entries where its compared part is one integer column
// that is not null: the key's integer read once, each entry's read in place. An entry null
// there is left to CompareEntryKey.
class TInPlaceIntegerOrder {
  public:
    TInPlaceIntegerOrder(const TZEMBTreePage& page, const std::uint8_t* key) {
        const TZEMBTreeKeyRef& keyRef = *page.KeyRef;
        const std::int32_t count = std::min(keyRef.CompareColumnCount, keyRef.GetColumnCount());
        if (!TZEMBTreePageController::InPlaceIntegerOrdersAllowed || count != 1 ||
            keyRef.IntegerColumns < 1) {
            return;
        }
        const TZEMKeyColumn& column = keyRef.Columns.front();
        if (key[column.KeyOffset] != 0) return;
        column_ = &column;
        wanted_ = LoadIntegerPart(column, key + column.KeyOffset);
        parts_ = page.KeyAt(0) + column.KeyOffset;
        entrySize_ = page.EntrySize();
    }

    // False where it does not answer.
    bool Order(std::int32_t index, std::int32_t& order) const {
        if (column_ == nullptr) return false;
        const std::uint8_t* part = parts_ + static_cast<std::ptrdiff_t>(index) * entrySize_;
        if (part[0] != 0) return false;
        const std::int64_t value = LoadIntegerPart(*column_, part);
        order = value == wanted_ ? 0 : (wanted_ < value) != column_->Descending ? -1 : 1;
        return true;
    }

    // The column's IntegerWidth; 0 where Order never answers.
    std::uint8_t Width() const { return column_ != nullptr ? column_->IntegerWidth : 0; }

    // Order for integers stored as T, the width known beforehand; an entry null there is
    // ordered by other.
    template <typename T, typename Other>
    class TTyped {
      public:
        TTyped(const TInPlaceIntegerOrder& order, const Other& other)
            : wanted_(order.wanted_),
              parts_(order.parts_),
              entrySize_(order.entrySize_),
              descending_(order.column_->Descending),
              other_(other) {}
        std::int32_t operator()(std::int32_t index) const {
            const std::uint8_t* part = parts_ + static_cast<std::ptrdiff_t>(index) * entrySize_;
            if (part[0] != 0) return other_(index);
            const std::int64_t value = LoadLE<T>(part + 1);
            return value == wanted_ ? 0 : (wanted_ < value) != descending_ ? -1 : 1;
        }

      private:
        std::int64_t wanted_;
        const std::uint8_t* parts_;
        std::ptrdiff_t entrySize_;
        bool descending_;
        const Other& other_;
    };

  private:
    const TZEMKeyColumn* column_ = nullptr;  // nil: no answers
    std::int64_t wanted_ = 0;
    const std::uint8_t* parts_ = nullptr;  // the column's part of entry 0
    std::int32_t entrySize_ = 0;
};

// Calls run with a value of the type integers of the width are stored as (an IntegerWidth
// other than 0). Inlined wherever it is called, so that each typed loop is part of its caller.
template <typename Run>
[[gnu::always_inline]] inline std::int32_t WithStoredType(std::uint8_t width, const Run& run) {
    switch (width) {
        case 2:
            return run(std::int16_t{});
        case 4:
            return run(std::int32_t{});
        default:
            return run(std::int64_t{});
    }
}

// FindPosition's search from lowBound by order (an entry's order against the key), with tie
// (the tie-break of equal entries) where tieBreak and the hint tried first. The same probes
// whichever order answers, so that the answers agree even on a page whose entries are out of order.
template <typename Order, typename Tie>
std::int32_t SearchEntries(const Order& order, bool tieBreak, const Tie& tie, std::int32_t lowBound,
                           std::int32_t count, std::int32_t mode, std::int32_t hint,
                           std::int32_t& outcome) {
    // Equal keys are left to the search: their order needs the tie-break.
    if (mode == fpmAny && hint >= lowBound && hint <= count &&
        (hint == lowBound || order(hint - 1) > 0) && (hint == count || order(hint) < 0)) {
        outcome = fpNotFound;
        return hint;
    }
    std::int32_t lo = lowBound;
    std::int32_t hi = count - 1;
    while (lo <= hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        std::int32_t c = order(mid);
        if (c == 0 && tieBreak) c = tie(mid);
        if (c < 0) {
            hi = mid - 1;
        } else if (c > 0) {
            lo = mid + 1;
        } else {
            outcome = fpFound;
            std::int32_t at = mid;
            if (mode == fpmFirst) {
                while (at - 1 >= lowBound && order(at - 1) == 0) {
                    --at;
                }
            } else if (mode == fpmLast) {
                while (at + 1 < count && order(at + 1) == 0) {
                    ++at;
                }
            }
            return at;
        }
    }
    outcome = fpNotFound;
    return lo;
}

// The search of a key whose compared part is one integer column that is not null, without a
// tie-break or a hint to try: the integers alone answer unless an entry is null there. False
// where it does not answer (or not tried); the general search then runs, probing the same
// entries. Inlined into its callers, whose frames are small enough for its loop's values.
[[gnu::always_inline]] inline bool SearchIntegersDirectly(bool tried, const TZEMBTreePage& page,
                                                          const std::uint8_t* key,
                                                          const std::uint8_t* recordId,
                                                          std::int32_t lowBound, std::int32_t count,
                                                          std::int32_t mode, std::int32_t hint,
                                                          std::int32_t& outcome, std::int32_t& at) {
    if (!tried || !TZEMBTreePageController::DirectIntegerSearchesAllowed ||
        !TZEMBTreePageController::TypedIntegerSearchesAllowed || recordId != nullptr ||
        (mode == fpmAny && hint >= lowBound && hint <= count)) {
        return false;
    }
    const TInPlaceIntegerOrder integer(page, key);
    if (integer.Width() == 0) return false;
    bool nullMet = false;
    const auto metNull = [&](std::int32_t) {
        nullMet = true;
        return 0;
    };
    using TMetNull = decltype(metNull);
    std::int32_t direct = fpNotFound;
    at = WithStoredType(integer.Width(), [&](auto stored) {
        const TInPlaceIntegerOrder::TTyped<decltype(stored), TMetNull> order(integer, metNull);
        return SearchEntries(order, false, metNull, lowBound, count, mode, -1, direct);
    });
    if (nullMet) return false;
    outcome = direct;
    return true;
}

// FindPosition past the direct integer search, which it tries first where tryDirect: the
// leading text, then the chain of comparisons. Kept out of line, so that a search the
// integers answer does not pay for this one's frame.
[[gnu::noinline]] std::int32_t SearchGenerally(TZEMBTreePageController& controller,
                                               bool fullCompare, std::int32_t sessionId,
                                               const std::uint8_t* key,
                                               const std::uint8_t* recordId, std::int32_t lowBound,
                                               std::int32_t count, std::int32_t& outcome,
                                               std::int32_t mode, std::int32_t hint,
                                               bool tryDirect) {
    const TZEMBTreePage& page = *controller.Page;
    std::int32_t at;
    if (SearchIntegersDirectly(tryDirect, page, key, recordId, lowBound, count, mode, hint, outcome,
                               at)) {
        return at;
    }
    const TInPlaceIntegerOrder integer(page, key);
    const std::uint8_t width =
        TZEMBTreePageController::TypedIntegerSearchesAllowed ? integer.Width() : 0;
    const TZEMLeadingText* leading = TZEMBTreePageController::LeadingTextPerSearchAllowed
                                         ? page.KeyRef->LeadingTextOf(key)
                                         : nullptr;
    // The page's buffer stays put while the page is held: nothing here inserts into it.
    const std::uint8_t* const entries = page.KeyAt(0);
    const std::ptrdiff_t entrySize = page.EntrySize();
    const auto compare = [&](std::int32_t index) {
        std::int32_t order;
        if (integer.Order(index, order)) return order;
        if (leading != nullptr && leading->Order(entries + index * entrySize, order)) return order;
        return controller.CompareEntryKey(fullCompare, sessionId, index, key);
    };
    const auto tie = [&](std::int32_t index) {
        return controller.CompareTie(fullCompare, sessionId, index, recordId, key);
    };
    const auto search = [&](const auto& order) {
        return SearchEntries(order, recordId != nullptr, tie, lowBound, count, mode, hint, outcome);
    };
    if (width == 0) return search(compare);
    using TCompare = decltype(compare);
    return WithStoredType(width, [&](auto stored) {
        return search(TInPlaceIntegerOrder::TTyped<decltype(stored), TCompare>(integer, compare));
    });
}

}  // namespace

std::int32_t TZEMBTreePageController::CompareEntryKey(bool fullCompare, std::int32_t sessionId,
                                                      std::int32_t index, const std::uint8_t* key) {
    const std::uint8_t* entry = Page->KeyAt(index);
    std::int32_t order;
    if (Page->KeyRef->CompareIntegerKeys(key, entry, order)) return order;
    return Page->KeyRef->CompareKeys(key, entry, fullCompare, sessionId, nullptr,
                                     entry + Page->KeyRef->KeySize);
}

std::int32_t TZEMBTreePageController::FindPosition(bool fullCompare, std::int32_t sessionId,
                                                   const std::uint8_t* key,
                                                   const std::uint8_t* recordId,
                                                   std::int32_t lowBound, std::int32_t& outcome,
                                                   std::int32_t mode, std::int32_t hint) {
    const std::int32_t count = Page->EntryCount();
    if (count == 0) {
        outcome = fpEmptyPage;
        return 0;
    }
    if (!IntegerSearchesOutOfLineAllowed) {
        return SearchGenerally(*this, fullCompare, sessionId, key, recordId, lowBound, count,
                               outcome, mode, hint, true);
    }
    std::int32_t at;
    if (SearchIntegersDirectly(true, *Page, key, recordId, lowBound, count, mode, hint, outcome,
                               at)) {
        return at;
    }
    return SearchGenerally(*this, fullCompare, sessionId, key, recordId, lowBound, count, outcome,
                           mode, hint, false);
}

std::int32_t TZEMBTreePageController::SeededPosition(const TZEMKeyPath& path) const {
    if (path.Level < 0 || path.Level >= TZEMKeyPath::kMaxLevels) return -1;
    const TZEMKeyPath::TLevel& seed = path.Levels[path.Level];
    return seed.PageNo == Page->GetPageNo() ? seed.Position + 1 : -1;
}

void TZEMBTreePageController::InsertAt(const std::uint8_t* key, const std::uint8_t* ref,
                                       std::int32_t index) {
    if (!Page->CanTakeOne()) Page->ResizeBuffer(Page->GetPageSize() + Page->EntrySize());
    const std::int32_t count = Page->EntryCount();
    const auto entrySize = static_cast<std::size_t>(Page->EntrySize());
    std::memmove(Page->KeyAt(index + 1), Page->KeyAt(index),
                 static_cast<std::size_t>(count - index) * entrySize);
    std::uint8_t* at = Page->KeyAt(index);
    if (key != nullptr) {
        std::memcpy(at, key, static_cast<std::size_t>(Page->KeyRef->KeySize));
    } else {
        std::memset(at, 0, static_cast<std::size_t>(Page->KeyRef->KeySize));
    }
    Page->SetEntryCount(count + 1);
    Page->SetRef(index, ref);
}

void TZEMBTreePageController::DeleteAt(std::int32_t index) {
    const std::int32_t count = Page->EntryCount();
    if (count < 1) throw EZEMException(20025, "Index error: page is empty");
    const auto entrySize = static_cast<std::size_t>(Page->EntrySize());
    std::memmove(Page->KeyAt(index), Page->KeyAt(index + 1),
                 static_cast<std::size_t>(count - index - 1) * entrySize);
    Page->SetEntryCount(count - 1);
}

void TZEMBTreePageController::Split(std::int32_t sessionId, TZEMKeyPath& path) {
    const std::int32_t count = Page->EntryCount();
    const std::int32_t half = count / 2;
    if (Page->IsRoot()) {
        // The root keeps its number and becomes the parent of its two halves.
        auto left = Page->NewPage(sessionId);
        auto right = Page->NewPage(sessionId);
        left->CopyFrom(*Page, 0, half);
        right->CopyFrom(*Page, half, count - half);
        left->SetIsRoot(false);
        right->SetIsRoot(false);
        left->SetNextPageNo(right->GetPageNo());
        right->SetPrevPageNo(left->GetPageNo());
        left->MarkModified();
        right->MarkModified();
        Page->SetIsLeaf(false);
        Page->SetEntryCount(0);
        std::uint8_t child[TZEMBTreePage::kChildRefSize];
        StoreLE<std::int32_t>(child, left->GetPageNo());
        InsertAt(nullptr, child, 0);
        StoreLE<std::int32_t>(child, right->GetPageNo());
        InsertAt(right->KeyAt(0), child, 1);
        Page->MarkModified();
        return;
    }
    auto upper = Page->NewPage(sessionId);
    upper->CopyFrom(*Page, half, count - half);
    upper->SetNextPageNo(Page->NextPageNo());
    upper->SetPrevPageNo(Page->GetPageNo());
    if (upper->NextPageNo() != -1) {
        auto next = Page->OpenPage(sessionId, upper->NextPageNo());
        next->SetPrevPageNo(upper->GetPageNo());
        next->MarkModified();
    }
    Page->SetNextPageNo(upper->GetPageNo());
    Page->SetEntryCount(half);
    Page->MarkModified();
    upper->MarkModified();
    path.LevelUp();
    {
        auto parent = Page->OpenPage(sessionId, path.GetLevelPageNo());
        parent->InsertChild(sessionId, upper->KeyAt(0), path, upper->GetPageNo());
    }
    path.LevelDown();
}

bool TZEMBTreePageController::TryMerge(std::int32_t sessionId, TZEMKeyPath& path) {
    if (Page->IsRoot()) return false;
    const std::int32_t count = Page->EntryCount();
    for (const bool left : {true, false}) {
        const std::int32_t neighbourNo = left ? Page->PrevPageNo() : Page->NextPageNo();
        if (neighbourNo == -1) continue;
        auto neighbour = Page->OpenPage(sessionId, neighbourNo);
        // An empty page always leaves the tree: it moves nothing into its neighbour.
        if (count > 0 &&
            (count + neighbour->EntryCount()) * Page->EntrySize() + TZEMBTreePage::kHeaderSize >=
                neighbour->GetDataSize()) {
            continue;
        }
        const std::int32_t farNo = left ? Page->NextPageNo() : Page->PrevPageNo();
        if (farNo != -1) {
            auto far = Page->OpenPage(sessionId, farNo);
            if (left) {
                far->SetPrevPageNo(neighbourNo);
            } else {
                far->SetNextPageNo(neighbourNo);
            }
            far->MarkModified();
        }
        // The lowest key that moves, for the separator of a right neighbour.
        TZEMKeyBuffer movedFirstKey(*Page->KeyRef);
        if (!left && count > 0) Page->GetFirstKey(sessionId, movedFirstKey.get());
        path.LevelUp();
        {
            auto parent = Page->OpenPage(sessionId, path.GetLevelPageNo());
            if (left) {
                // This page's entry 0 becomes a real separator inside the neighbour.
                if (!Page->IsLeaf() && count > 0) Page->GetFirstKey(sessionId, Page->KeyAt(0));
                neighbour->AppendFrom(*Page, 0, count);
                neighbour->SetNextPageNo(Page->NextPageNo());
            } else {
                if (!neighbour->IsLeaf()) neighbour->GetFirstKey(sessionId, neighbour->KeyAt(0));
                neighbour->PrependFrom(*Page, 0, count);
                neighbour->SetPrevPageNo(Page->PrevPageNo());
            }
            neighbour->MarkModified();
            neighbour.reset();
            parent->DeleteChild(sessionId, path, left,
                                left || count == 0 ? nullptr : movedFirstKey.get());
        }
        path.LevelDown();
        Page->FreePage(sessionId, Page->GetPageNo());
        return true;
    }
    return false;
}

}  // namespace orlo::engine
