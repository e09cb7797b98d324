/*
 * Keeps a B+-tree from page number to a 16-bit amount: records on the page for the record index,
 * bytes used for the blob index. A tree operation opens the root, lets the page code fill a key
 * path, and reads or changes the entry at the path's last level. Searches are saved by remembered
 * places (the last leaf, the entry last subtracted from, an owed entry, a caller's hint), which
 * are checked before use, with a search from the root behind the leaf and removal shortcuts and
 * the hint. Callers use FindPageWithRoom and then AddAmount to fill pages, and SubtractAmount to
 * empty them; an entry that reaches zero there is deleted. The record index also turns record
 * numbers into page and offset, and back, by summing amounts along the leaf chain.
 */
#include "engine/storage/index/btree_page_index.h"

#include <utility>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/search/key_path.h"
#include "engine/storage/file/page_manager.h"
#include "engine/storage/index/btree_page.h"

namespace orlo::engine {

namespace {

// Largest amount an entry can hold, as the value is stored in two bytes; 65536 would be cut to 0.
constexpr std::int32_t kMaxAmount = 0xFFFF;

[[noreturn]] void RaiseInvalidPage(std::int32_t code) {
    throw EZEMException(code, "Index error: invalid page number");
}

// Calls visit(leaf) for every leaf from the first one on until it answers false.
template <typename Visit>
void ForEachLeaf(TZEMBTreePageIndex& index, std::int32_t sessionId, Visit visit) {
    TZEMKeyPath path;
    // An empty tree ends the walk without a single call of visit, so callers need a result that
    // stands for "nothing seen".
    if (!index.First(sessionId, path)) return;
    std::int32_t pageNo = path.Levels[path.Count - 1].PageNo;
    TZEMPageChainGuard guard(pageNo);
    while (pageNo != -1) {
        auto leaf = TZEMBTreePage::OpenPage(index.PageManager, &index.KeyRef, sessionId, pageNo);
        // A next link may lead to a page that is no leaf, whose entries must not be read as page
        // numbers and amounts.
        if (!leaf->IsLeaf()) RaiseDamagedIndexPage(pageNo);
        if (!visit(*leaf)) return;
        pageNo = leaf->NextPageNo();
        // The guard gets the number before the page is opened, so the chain is checked ahead of
        // each step.
        if (pageNo != -1) guard.Visit(pageNo);
    }
}

std::int32_t ValueAt(const TZEMBTreePage& leaf, std::int32_t index) {
    return LoadLE<std::uint16_t>(leaf.RefAt(index));
}

std::int32_t KeyAt(const TZEMBTreePage& leaf, std::int32_t index) {
    return LoadLE<std::int32_t>(leaf.KeyAt(index));
}

// The first entry of the leaf, walking from its end or from its start, whose page can
// take amount more, or -1. A new page of a growing table walks a whole leaf or two of full
// pages: the entries are read in place, one stride apart.
std::int32_t EntryWithRoom(const TZEMBTreePageIndex& index, const TZEMBTreePage& leaf,
                           std::int32_t amount, bool fromEnd) {
    const std::int32_t count = leaf.EntryCount();
    const std::int32_t stride = leaf.EntrySize();
    // The value lies directly behind the key in an entry, so one base pointer plus a multiple of
    // the stride reaches each of them.
    const std::uint8_t* values = leaf.KeyAt(0) + index.KeyRef.KeySize;
    // Computed once for the whole leaf, which works because the limit depends on the amount and
    // not on the entry.
    const std::int32_t limit = index.ValueLimit(amount);
    for (std::int32_t n = 0; n < count; ++n) {
        // With 5 entries, n = 0..4 gives i = 4, 3, 2, 1, 0 from the end and 0..4 from the start.
        const std::int32_t i = fromEnd ? count - 1 - n : n;
        if (LoadLE<std::uint16_t>(values + std::ptrdiff_t{i} * stride) < limit) return i;
    }
    return -1;
}

}  // namespace

// The index's own rule is not enough, since the sum must also fit the two stored bytes: 65000 +
// 535 passes this part, 65000 + 536 does not.
bool TZEMBTreePageIndex::Takes(std::int32_t value, std::int32_t amount) const {
    return CanAdd(value, amount) && value + amount <= kMaxAmount;
}

void TZEMBTreePageIndex::CreateTree(std::int32_t sessionId) {
    Settle();
    auto root = TZEMBTreePage::NewPage(PageManager, &KeyRef, sessionId);
    RootPageNo = root->GetPageNo();
    root->InitRootLeaf();
    root->MarkModified();
}

// Gives back the root as well, then sets RootPageNo to -1, the value on which First, Last,
// FindKey, AddAmount and SubtractAmount raise until CreateTree sets a new root.
void TZEMBTreePageIndex::FreeTree(std::int32_t sessionId) {
    Settle();
    TZEMBTreePage::OpenPage(PageManager, &KeyRef, sessionId, RootPageNo)
        ->FreePages(sessionId, false);
    RootPageNo = -1;
}

// Unlike FreeTree this keeps the root page, so RootPageNo stays valid for whoever has stored it;
// the page is then set up again as an empty leaf.
void TZEMBTreePageIndex::ClearTree(std::int32_t sessionId) {
    Settle();
    auto root = TZEMBTreePage::OpenPage(PageManager, &KeyRef, sessionId, RootPageNo);
    root->FreePages(sessionId, true);
    root->InitRootLeaf();
    root->MarkModified();
}

// Places path on the lowest entry, or answers false when there is none. The path is cleared first,
// so whatever it held from earlier use does not matter. Each entry point raises its own code for a
// missing root, which tells the callers apart.
bool TZEMBTreePageIndex::First(std::int32_t sessionId, TZEMKeyPath& path) {
    Settle();
    if (RootPageNo == -1) RaiseInvalidPage(20115);
    path.Clear();
    return TZEMBTreePage::OpenPage(PageManager, &KeyRef, sessionId, RootPageNo)
        ->GoFirst(sessionId, path);
}

bool TZEMBTreePageIndex::Last(std::int32_t sessionId, TZEMKeyPath& path) {
    Settle();
    if (RootPageNo == -1) RaiseInvalidPage(20116);
    path.Clear();
    return TZEMBTreePage::OpenPage(PageManager, &KeyRef, sessionId, RootPageNo)
        ->GoLast(sessionId, path);
}

// Steps on from where path stands, so it is not cleared here: First, Last or FindKey must have
// placed it before.
bool TZEMBTreePageIndex::Next(std::int32_t sessionId, TZEMKeyPath& path) {
    Settle();
    return BTreeStepNext(PageManager, &KeyRef, sessionId, path, 20099, 20100);
}

bool TZEMBTreePageIndex::Prior(std::int32_t sessionId, TZEMKeyPath& path) {
    Settle();
    return BTreeStepPrior(PageManager, &KeyRef, sessionId, path, 20101, 20102);
}

bool TZEMBTreePageIndex::FindKey(std::int32_t sessionId, std::int32_t pageNo, TZEMKeyPath& path) {
    Settle();
    if (RootPageNo == -1) RaiseInvalidPage(20117);
    std::uint8_t key[4];
    // The key must have the byte form of the stored ones, which KeyAt reads back as a
    // little-endian 32-bit integer.
    StoreLE<std::int32_t>(key, pageNo);
    path.Clear();
    return TZEMBTreePage::OpenPage(PageManager, &KeyRef, sessionId, RootPageNo)
        ->Search(sessionId, true, path, scoEqual, key);
}

// Opens the leaf that path ends on and checks that the position names an existing entry, so
// callers may read or write there without further tests. A path may have outlived a change of the
// tree; code lets the error name the calling operation.
std::unique_ptr<TZEMBTreePage> TZEMBTreePageIndex::OpenEntryLeaf(std::int32_t sessionId,
                                                                 const TZEMKeyPath& path,
                                                                 std::int32_t code) {
    if (path.Count == 0) throw EZEMException(code, "Index error: invalid position");
    const TZEMKeyPath::TLevel& level = path.Levels[path.Count - 1];
    auto leaf = TZEMBTreePage::OpenPage(PageManager, &KeyRef, sessionId, level.PageNo);
    if (!leaf->IsLeaf() || level.Position < 0 || level.Position >= leaf->EntryCount()) {
        throw EZEMException(code, "Index error: invalid position");
    }
    return leaf;
}

std::int32_t TZEMBTreePageIndex::GetValue(std::int32_t sessionId, const TZEMKeyPath& path) {
    Settle();
    return ValueAt(*OpenEntryLeaf(sessionId, path, 20107), path.Levels[path.Count - 1].Position);
}

// Overwrites the amount in place. The key stays as it is, so neither the entry order nor the tree
// shape changes. Zero is stored as such here, whereas SubtractAmount deletes the entry.
void TZEMBTreePageIndex::SetValue(std::int32_t sessionId, const TZEMKeyPath& path,
                                  std::int32_t value) {
    Settle();
    // Checked before the leaf is opened, because the cast below would silently drop the high bits.
    if (value < 0 || value > kMaxAmount) {
        throw EZEMException(20109, "Index error: page amount out of range");
    }
    auto leaf = OpenEntryLeaf(sessionId, path, 20108);
    StoreLE<std::uint16_t>(leaf->RefAt(path.Levels[path.Count - 1].Position),
                           static_cast<std::uint16_t>(value));
    leaf->MarkModified();
}

std::int32_t TZEMBTreePageIndex::GetKey(std::int32_t sessionId, const TZEMKeyPath& path) {
    Settle();
    return KeyAt(*OpenEntryLeaf(sessionId, path, 20103), path.Levels[path.Count - 1].Position);
}

// Opens the leaf with the highest page numbers, or answers null for an empty tree. The number of
// the leaf found last is reused while the layout version, the session and the root are the same
// and the file is not in multi-user mode; otherwise Last descends from the root again.
std::unique_ptr<TZEMBTreePage> TZEMBTreePageIndex::OpenLastLeaf(std::int32_t sessionId) {
    if (KeptLastLeafAllowed && keptLastLeaf_ && !PageManager->MultiUser &&
        keptLastLeaf_->Layout == PageManager->LayoutVersion() &&
        keptLastLeaf_->SessionID == sessionId && keptLastLeaf_->RootPageNo == RootPageNo) {
        auto leaf =
            TZEMBTreePage::OpenPage(PageManager, &KeyRef, sessionId, keptLastLeaf_->LeafPageNo);
        // Callers count on a leaf with at least one entry, so a remembered page that no longer is
        // one falls through to the search.
        if (leaf->IsLeaf() && leaf->EntryCount() > 0) return leaf;
    }
    // Forgotten before the search, so that an exception or an empty tree leaves no outdated leaf
    // behind.
    keptLastLeaf_.reset();
    TZEMKeyPath path;
    if (!Last(sessionId, path)) return nullptr;
    const std::int32_t leafNo = path.Levels[path.Count - 1].PageNo;
    keptLastLeaf_ = TKeptLeaf{PageManager->LayoutVersion(), sessionId, RootPageNo, leafNo};
    return TZEMBTreePage::OpenPage(PageManager, &KeyRef, sessionId, leafNo);
}

// Looks for a page that can take amount more, in the last leaf from its end and then in the first
// leaf from its start. Leaves between them are not read, so false means "none found there", not
// that every page is full. On success hint and heldLeaf let AddAmount change the same entry
// without a new search.
bool TZEMBTreePageIndex::FindPageWithRoom(std::int32_t sessionId, std::int32_t amount,
                                          std::int32_t& pageNo, TEntryHint* hint,
                                          std::unique_ptr<TZEMBTreePage>* heldLeaf) {
    Settle();
    auto found = [&](std::unique_ptr<TZEMBTreePage>& leaf, std::int32_t leafNo, std::int32_t at) {
        // Read before the leaf is moved to the caller below, after which this pointer is empty.
        pageNo = KeyAt(*leaf, at);
        if (hint != nullptr) {
            *hint = {leafNo, at};
            // The leaf is handed over only along with a hint, since AddAmount uses a held leaf
            // only through the hint that names it.
            if (heldLeaf != nullptr && HeldLeavesAllowed) *heldLeaf = std::move(leaf);
        }
        return true;
    };
    // Kept outside the block, whose end releases the last leaf before the first one is looked up.
    std::int32_t lastLeafNo;
    {
        auto leaf = OpenLastLeaf(sessionId);
        if (leaf == nullptr) return false;
        lastLeafNo = leaf->GetPageNo();
        const std::int32_t at = EntryWithRoom(*this, *leaf, amount, true);
        if (at >= 0) return found(leaf, lastLeafNo, at);
    }
    TZEMKeyPath path;
    First(sessionId, path);
    const std::int32_t firstLeafNo = path.Levels[path.Count - 1].PageNo;
    // A tree of one leaf has been read completely by now.
    if (firstLeafNo == lastLeafNo) return false;
    auto leaf = TZEMBTreePage::OpenPage(PageManager, &KeyRef, sessionId, firstLeafNo);
    const std::int32_t at = EntryWithRoom(*this, *leaf, amount, false);
    if (at < 0) return false;
    return found(leaf, firstLeafNo, at);
}

// Adds amount to the page's entry, or inserts an entry when the page has none. Any held leaf is
// taken from the caller, even if this raises. A hint is optional and may be outdated:
// OpenHintedLeaf checks it, and a search from the root replaces it when it fails.
void TZEMBTreePageIndex::AddAmount(std::int32_t sessionId, std::int32_t amount, std::int32_t pageNo,
                                   const TEntryHint* hint,
                                   std::unique_ptr<TZEMBTreePage>* heldLeaf) {
    // Released here whatever the outcome, as a leaf opened here would be.
    std::unique_ptr<TZEMBTreePage> held = heldLeaf != nullptr ? std::move(*heldLeaf) : nullptr;
    Settle();
    if (RootPageNo == -1) RaiseInvalidPage(20118);
    if (amount < 0 || amount > kMaxAmount) {
        throw EZEMException(20109, "Index error: page amount out of range");
    }
    // The entry's leaf is opened once to read and to change the amount: the hinted one
    // when its entry still names the page, else the one a search from the root finds.
    std::unique_ptr<TZEMBTreePage> leaf;
    std::int32_t position = -1;
    // The condition also assigns leaf: with no hint, or one that no longer fits, leaf stays null
    // and the search below fills it.
    const bool hinted = hint != nullptr && (leaf = OpenHintedLeaf(sessionId, *hint, pageNo,
                                                                  std::move(held))) != nullptr;
    if (hinted) {
        position = hint->Position;
    } else {
        TZEMKeyPath path;
        if (!FindKey(sessionId, pageNo, path)) {
            // Adding nothing to an unlisted page must not create an entry with amount zero.
            if (amount == 0) return;
            std::uint8_t key[4], value[2];
            StoreLE<std::int32_t>(key, pageNo);
            StoreLE<std::uint16_t>(value, static_cast<std::uint16_t>(amount));
            // The failed search has used this path, and the insert descends from the root again.
            path.Clear();
            TZEMBTreePage::OpenPage(PageManager, &KeyRef, sessionId, RootPageNo)
                ->InsertEntry(sessionId, key, path, value);
            return;
        }
        leaf = OpenEntryLeaf(sessionId, path, 20107);
        position = path.Levels[path.Count - 1].Position;
    }
    std::uint8_t* const ref = leaf->RefAt(position);
    const std::int32_t value = LoadLE<std::uint16_t>(ref);
    // Tested before the store, so a refused amount leaves the entry and the page unmodified.
    if (!Takes(value, amount)) {
        throw EZEMException(20106, "Cannot add data item to page. Page is full");
    }
    StoreLE<std::uint16_t>(ref, static_cast<std::uint16_t>(value + amount));
    leaf->MarkModified();
    // Only an add through a valid hint, in the session between BeginOwing and EndOwing, sets up
    // the owed entry. It starts with the value just stored and nothing owed, so FindOwedRoom can
    // judge this page from memory.
    if (hinted && sessionId == owingSession_) {
        owed_ = TOwedEntry{sessionId, RootPageNo, *hint, pageNo, value + amount, 0};
    }
}

// Lets one session owe amounts. In multi-user mode, or when switched off, this does nothing, so
// callers need not ask first. Settle runs before the session is changed.
void TZEMBTreePageIndex::BeginOwing(std::int32_t sessionId) {
    if (!OwedAmountsAllowed || PageManager->MultiUser) return;
    Settle();
    owingSession_ = sessionId;
}

void TZEMBTreePageIndex::EndOwing() {
    // Cleared before Settle, so owing has ended even if Settle raises.
    owingSession_ = -1;
    Settle();
}

// Writes the session's owed amount into its entry. With Stored 40 and Owed 3 it stores 43, then
// keeps Stored 43 and Owed 0, so a second call writes nothing. The sum comes from memory and not
// from the page, which requires that nothing else has changed the entry since Stored was noted.
void TZEMBTreePageIndex::WriteOwed(std::int32_t sessionId) {
    if (!owed_ || owed_->SessionID != sessionId || owed_->Owed == 0) return;
    auto leaf = OpenHintedLeaf(sessionId, owed_->At, owed_->PageNo);
    // There is no fallback search here: if the entry has moved, raising is preferred to writing
    // into another page's amount.
    if (leaf == nullptr) throw EZEMException(20107, "Index error: invalid position");
    const std::int32_t value = owed_->Stored + owed_->Owed;
    StoreLE<std::uint16_t>(leaf->RefAt(owed_->At.Position), static_cast<std::uint16_t>(value));
    leaf->MarkModified();
    // Updated only after the page has been changed, so if opening the leaf raises, the amount is
    // still owed.
    owed_->Stored = value;
    owed_->Owed = 0;
}

// Needs an owed entry to exist, since it is read without a test. The entry is forgotten only after
// the write, so an exception keeps it.
void TZEMBTreePageIndex::SettleOwed() {
    WriteOwed(owed_->SessionID);
    owed_.reset();
}

// Forgets the session's owed amount without writing it, leaving the entry at the value last
// stored. Another session's owed entry is not touched.
void TZEMBTreePageIndex::DropOwed(std::int32_t sessionId) noexcept {
    if (owed_ && owed_->SessionID == sessionId) owed_.reset();
}

// Answers from the owed entry alone, without opening a page. What is owed counts as used: Stored
// 40 and Owed 3 leave room only for what a page at 43 can take. Nothing is booked here, and false
// only means that this entry cannot serve.
bool TZEMBTreePageIndex::FindOwedRoom(std::int32_t sessionId, std::int32_t amount,
                                      std::int32_t& pageNo) const {
    if (!owed_ || sessionId != owingSession_ || owed_->SessionID != sessionId ||
        owed_->RootPageNo != RootPageNo) {
        return false;
    }
    const std::int32_t value = owed_->Stored + owed_->Owed;
    if (!Takes(value, amount)) return false;
    pageNo = owed_->PageNo;
    return true;
}

// Lowers a page's amount in one of two ways: a negative newValue means "take amount off the stored
// value", any other newValue is stored as given and amount is ignored. From 12, amount 5 leaves 7,
// amount 12 deletes the entry and amount 13 raises.
void TZEMBTreePageIndex::SubtractAmount(std::int32_t sessionId, std::int32_t amount,
                                        std::int32_t newValue, std::int32_t pageNo) {
    Settle();
    if (RootPageNo == -1) throw EZEMException(20110, "Invalid page number");
    // The entry's leaf is opened once to read and to change the amount.
    std::unique_ptr<TZEMBTreePage> leaf;
    TEntryHint at;
    // Repeated removals from one page find its entry here without a descent.
    const TEntryHint* kept = KeptRemovalFor(sessionId);
    if (kept != nullptr && (leaf = OpenHintedLeaf(sessionId, *kept, pageNo)) != nullptr) {
        at = *kept;
    } else {
        // Ends the life of what kept points to, so kept must not be read from here on; a failing
        // search also leaves nothing remembered.
        keptRemoval_.reset();
        TZEMKeyPath path;
        if (!FindKey(sessionId, pageNo, path)) throw EZEMException(20111, "Invalid page number");
        leaf = OpenEntryLeaf(sessionId, path, 20107);
        at = {path.Levels[path.Count - 1].PageNo, path.Levels[path.Count - 1].Position};
    }
    std::uint8_t* const ref = leaf->RefAt(at.Position);
    const std::int32_t value = LoadLE<std::uint16_t>(ref);
    if (newValue < 0) {
        if (value == 0) throw EZEMException(20112, "Index error: page is empty");
        if (amount < 0 || amount > value) {
            throw EZEMException(20109, "Index error: page amount out of range");
        }
        newValue = value - amount;
    }
    if (newValue == 0) {
        // The deletion opens the pages itself and may reshape the tree, so the leaf is released
        // and the remembered position dropped first. ref is dead after this, which is why the old
        // value was copied.
        leaf.reset();
        keptRemoval_.reset();
        RemoveEntry(sessionId, pageNo, value);
        return;
    }
    // Only a newValue given by the caller can be this large; a computed one is at most the old
    // value.
    if (newValue > kMaxAmount) throw EZEMException(20109, "Index error: page amount out of range");
    StoreLE<std::uint16_t>(ref, static_cast<std::uint16_t>(newValue));
    leaf->MarkModified();
    // Remembered only after a store that kept the entry, and stamped with the layout version on
    // which KeptRemovalFor tests it.
    keptRemoval_ = TKeptEntry{PageManager->LayoutVersion(), sessionId, RootPageNo, at};
}

// The pointer leads into keptRemoval_ and is valid until that is reset or replaced. A match does
// not prove that the entry is still the wanted page's; OpenHintedLeaf has to confirm that.
const TZEMBTreePageIndex::TEntryHint* TZEMBTreePageIndex::KeptRemovalFor(
    std::int32_t sessionId) const {
    if (!KeptRemovalsAllowed || !keptRemoval_ || PageManager->MultiUser ||
        keptRemoval_->Layout != PageManager->LayoutVersion() ||
        keptRemoval_->SessionID != sessionId || keptRemoval_->RootPageNo != RootPageNo) {
        return nullptr;
    }
    return &keptRemoval_->At;
}

// Turns a remembered place into an open leaf, or null when the entry there is not pageNo's. A held
// leaf saves the opening if it is the hinted page; otherwise it is released on return.
std::unique_ptr<TZEMBTreePage> TZEMBTreePageIndex::OpenHintedLeaf(
    std::int32_t sessionId, const TEntryHint& hint, std::int32_t pageNo,
    std::unique_ptr<TZEMBTreePage> held) {
    if (hint.LeafPageNo == -1) return nullptr;
    auto hinted = held != nullptr && held->GetPageNo() == hint.LeafPageNo
                      ? std::move(held)
                      : TZEMBTreePage::OpenPage(PageManager, &KeyRef, sessionId, hint.LeafPageNo);
    // The order matters: the key may be read only once the page is known to be a leaf and the
    // position lies inside it.
    if (!hinted->IsLeaf() || hint.Position < 0 || hint.Position >= hinted->EntryCount() ||
        KeyAt(*hinted, hint.Position) != pageNo) {
        return nullptr;
    }
    return hinted;
}

// Deletes by key and ref together, so value must be the amount still stored in the entry, not the
// new one.
void TZEMBTreePageIndex::RemoveEntry(std::int32_t sessionId, std::int32_t pageNo,
                                     std::int32_t value) {
    std::uint8_t key[4], ref[2];
    StoreLE<std::int32_t>(key, pageNo);
    StoreLE<std::uint16_t>(ref, static_cast<std::uint16_t>(value));
    TZEMKeyPath path;
    TZEMBTreePage::OpenPage(PageManager, &KeyRef, sessionId, RootPageNo)
        ->DeleteEntry(sessionId, key, path, ref);
}

void TZEMBTreePageIndex::CheckIntegrity(std::int32_t sessionId) {
    Settle();
    TZEMKeyPath path;
    TZEMBTreePage::OpenPage(PageManager, &KeyRef, sessionId, RootPageNo)
        ->CheckIntegrity(sessionId, path);
}

// The amount plays no part: a page qualifies while it holds fewer than RecordsPerPage records.
// With 10 per page, 9 passes and 10 does not.
std::int32_t TZEMBTreeRecordPageIndex::ValueLimit(std::int32_t) const {
    return RecordsPerPage;
}

// When the tree is empty pageNo is left as it was, so callers must test the result; GetLastPage
// does the same.
bool TZEMBTreeRecordPageIndex::GetFirstPage(std::int32_t sessionId, std::int32_t& pageNo) {
    TZEMKeyPath path;
    if (!First(sessionId, path)) return false;
    pageNo = GetKey(sessionId, path);
    return true;
}

bool TZEMBTreeRecordPageIndex::GetLastPage(std::int32_t sessionId, std::int32_t& pageNo) {
    TZEMKeyPath path;
    if (!Last(sessionId, path)) return false;
    pageNo = GetKey(sessionId, path);
    return true;
}

bool TZEMBTreeRecordPageIndex::GetNextPage(std::int32_t sessionId, std::int32_t pageNo,
                                           std::int32_t& otherPageNo) {
    return GetNeighbourPage(sessionId, pageNo, otherPageNo, true);
}

bool TZEMBTreeRecordPageIndex::GetPriorPage(std::int32_t sessionId, std::int32_t pageNo,
                                            std::int32_t& otherPageNo) {
    return GetNeighbourPage(sessionId, pageNo, otherPageNo, false);
}

// Finds the listed page next to pageNo in key order. An unlisted pageNo raises, while reaching
// either end of the tree answers false and leaves otherPageNo alone.
bool TZEMBTreeRecordPageIndex::GetNeighbourPage(std::int32_t sessionId, std::int32_t pageNo,
                                                std::int32_t& otherPageNo, bool next) {
    TZEMKeyPath path;
    if (!FindKey(sessionId, pageNo, path)) {
        throw EZEMException(next ? 20104 : 20105, "Invalid page number");
    }
    if (!(next ? Next(sessionId, path) : Prior(sessionId, path))) return false;
    otherPageNo = GetKey(sessionId, path);
    return true;
}

// Turns a record number counted from 0 into a page and an offset in it. With amounts 3, 0 and 5,
// recNo 3 skips the first two pages and gives offset 0 on the third.
void TZEMBTreeRecordPageIndex::FindRecordByNumber(std::int32_t sessionId, std::int32_t& pageNo,
                                                  std::int32_t& offset, std::int64_t recNo) {
    std::int64_t total = 0;
    bool found = false;
    // A negative number would pass the test below at the first entry and give a negative offset,
    // so it goes straight to the error.
    if (recNo >= 0) {
        ForEachLeaf(*this, sessionId, [&](const TZEMBTreePage& leaf) {
            for (std::int32_t i = 0; i < leaf.EntryCount(); ++i) {
                const std::int32_t value = ValueAt(leaf, i);
                // Strictly greater, so pages with amount zero are passed over and the offset stays
                // below the page's amount.
                if (total + value > recNo) {
                    pageNo = KeyAt(leaf, i);
                    offset = static_cast<std::int32_t>(recNo - total);
                    found = true;
                    return false;
                }
                total += value;
            }
            return true;
        });
    }
    if (!found) throw EZEMException(20113, "Cannot set RecNo greater than RecordCount");
}

// The reverse of FindRecordByNumber: sums the amounts of the pages before pageNo and adds offset.
// With pages 4, 7 and 9 holding 3, 2 and 5 records, page 9 and offset 1 give 6. The offset is not
// compared with the page's amount.
void TZEMBTreeRecordPageIndex::GetRecordNumber(std::int32_t sessionId, std::int32_t pageNo,
                                               std::int64_t& recNo, std::int32_t offset) {
    std::int64_t total = 0;
    bool found = false;
    ForEachLeaf(*this, sessionId, [&](const TZEMBTreePage& leaf) {
        for (std::int32_t i = 0; i < leaf.EntryCount(); ++i) {
            const std::int32_t key = KeyAt(leaf, i);
            // Keys ascend along the leaves, so a greater key proves that pageNo is not listed and
            // the walk can stop.
            if (key >= pageNo) {
                found = key == pageNo;
                return false;
            }
            total += ValueAt(leaf, i);
        }
        return true;
    });
    if (!found) throw EZEMException(20114, "Invalid page number");
    recNo = total + offset;
}

// Compares the sum of all amounts with the count kept elsewhere and raises when they differ. An
// empty tree sums to 0.
void TZEMBTreeRecordPageIndex::CheckRecordCount(std::int32_t sessionId, std::int32_t expected) {
    std::int32_t total = 0;
    ForEachLeaf(*this, sessionId, [&](const TZEMBTreePage& leaf) {
        for (std::int32_t i = 0; i < leaf.EntryCount(); ++i) {
            // The sum has the 32-bit type of expected; without this test an overflow could wrap
            // round to a matching number.
            if (__builtin_add_overflow(total, ValueAt(leaf, i), &total)) {
                throw EZEMException(20292, "Invalid table RecordPageIndex: record count overflow");
            }
        }
        return true;
    });
    if (total != expected) {
        throw EZEMException::CreateFmt(20292,
                                       "Invalid table RecordPageIndex or MostUpdated. "
                                       "RecordPageIndex.RecordCount=%d, "
                                       "MostUpdated.RecordCount=%d",
                                       total, expected);
    }
}

// Here the limit shrinks with the amount. For a page of 4096 bytes, a header of 24 and amount 100
// it is 3970, so a page with 3969 bytes used qualifies and one with 3970 does not.
std::int32_t TZEMBTreeBlobPageIndex::ValueLimit(std::int32_t amount) const {
    return PageManager->PageSize - PageManager->HeaderSize - 2 - amount;
}

// Answers -1 for an unlisted page, which no stored amount can equal, as those are read unsigned.
std::int32_t TZEMBTreeBlobPageIndex::GetUsedBytes(std::int32_t sessionId, std::int32_t pageNo) {
    TZEMKeyPath path;
    if (!FindKey(sessionId, pageNo, path)) return -1;
    return GetValue(sessionId, path);
}

}  // namespace orlo::engine
