/*
 * Gives the controllers one bounded way to read and change a B+-tree page held by a view, and
 * moves a recorded path along a level. A view gets its page from the page manager and checks an
 * existing one before anything reads its entries, then gives it back when destroyed. Tree
 * operations pass through the view to the leaf or node controller, which calls back for entry
 * arithmetic, bulk copies and neighbouring pages. Descents, sibling steps and chain walks treat
 * impossible links as damage and raise.
 */
#include "engine/storage/index/btree_page.h"

#include <cstring>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/search/key_path.h"
#include "engine/storage/file/page_manager.h"

namespace orlo::engine {

namespace {

// Body offsets of the node header.
constexpr int kRootInitFlag = 10;
// CheckLoaded accepts a page only while this byte and the header extension are zero.
constexpr int kExtraRefFlag = 11;
constexpr int kHeaderExtension = 16;

}  // namespace

void RaiseDamagedIndexPage(std::int32_t pageNo) {
    throw EZEMException::CreateFmt(20061, "Index error: damaged index page. PageNo=%d", pageNo);
}

TZEMBTreePage::TZEMBTreePage(TZEMPageManager* pageManager, TZEMBTreeKeyRef* keyRef)
    : KeyRef(keyRef), PageManager(pageManager) {}

// Page is null in a view whose Open failed, because Open has already given the page back.
TZEMBTreePage::~TZEMBTreePage() {
    if (Page != nullptr) PageManager->ReleasePage(Page);
}

// InitNode leaves key size and entry count at zero, which CheckLoaded rejects. The caller must
// fill the page, by InitRootLeaf or CopyFrom for instance, before it is opened again.
std::unique_ptr<TZEMBTreePage> TZEMBTreePage::NewPage(TZEMPageManager* pageManager,
                                                      TZEMBTreeKeyRef* keyRef,
                                                      std::int32_t sessionId) {
    auto view = std::make_unique<TZEMBTreePage>(pageManager, keyRef);
    view->Page = pageManager->AddNewPage(sessionId, kPageType);
    view->InitNode();
    return view;
}

std::unique_ptr<TZEMBTreePage> TZEMBTreePage::OpenPage(TZEMPageManager* pageManager,
                                                       TZEMBTreeKeyRef* keyRef,
                                                       std::int32_t sessionId,
                                                       std::int32_t pageNo) {
    if (pageNo < 0) RaiseDamagedIndexPage(pageNo);
    auto view = std::make_unique<TZEMBTreePage>(pageManager, keyRef);
    view->Open(sessionId, pageNo);
    return view;
}

void TZEMBTreePage::Open(std::int32_t sessionId, std::int32_t pageNo) {
    if (pageNo < 0) RaiseDamagedIndexPage(pageNo);
    Page = PageManager->GetPage(sessionId, pageNo, kPageType, true);
    try {
        CheckLoaded();
    } catch (...) {
        // The pointer is cleared after the release so that the destructor does not release the
        // same page a second time.
        PageManager->ReleasePage(Page);
        Page = nullptr;
        throw;
    }
}

std::unique_ptr<TZEMBTreePage> TZEMBTreePage::NewPage(std::int32_t sessionId) const {
    return NewPage(PageManager, KeyRef, sessionId);
}

std::unique_ptr<TZEMBTreePage> TZEMBTreePage::OpenPage(std::int32_t sessionId,
                                                       std::int32_t pageNo) const {
    return OpenPage(PageManager, KeyRef, sessionId, pageNo);
}

void TZEMBTreePage::FreePage(std::int32_t sessionId, std::int32_t pageNo) const {
    PageManager->RemovePage(sessionId, pageNo);
}

void TZEMBTreePage::CheckLoaded() const {
    const std::uint8_t* data = GetData();
    // Computed in 64 bits, since the count comes from the page itself. With 9-byte keys and 4-byte
    // child numbers, 100 entries use 100 * 13 + 18 = 1318 bytes.
    const std::int64_t used = std::int64_t{EntryCount()} * EntrySize() + kHeaderSize;
    const bool sound = data[0] <= 1 && data[1] <= 1 && data[kExtraRefFlag] == 0 &&
                       LoadLE<std::uint16_t>(data + kHeaderExtension) == 0 &&
                       KeySize() == KeyRef->KeySize && used <= GetDataSize() &&
                       PrevPageNo() >= -1 && NextPageNo() >= -1 &&
                       (EntryCount() > 0 || (IsRoot() && IsLeaf()));
    if (!sound) RaiseDamagedIndexPage(GetPageNo());
}

// Copies exactly KeySize bytes and, like SetRef, does not mark the page modified; that is left to
// the caller.
void TZEMBTreePage::SetKey(std::int32_t index, const std::uint8_t* key) {
    std::memcpy(KeyAt(index), key, static_cast<std::size_t>(KeyRef->KeySize));
}

void TZEMBTreePage::SetRef(std::int32_t index, const std::uint8_t* ref) {
    std::memcpy(RefAt(index), ref, static_cast<std::size_t>(RefSize()));
}

// Refuses a node that names itself as its child. Longer loops pass here and are stopped by the
// depth limits in EdgeEntry and FreePages.
std::int32_t TZEMBTreePage::ChildAt(std::int32_t index) const {
    if (index < 0 || index >= EntryCount()) RaiseDamagedIndexPage(GetPageNo());
    const std::int32_t child = LoadLE<std::int32_t>(RefAt(index));
    if (child < 0 || child == GetPageNo()) RaiseDamagedIndexPage(GetPageNo());
    return child;
}

// With 1000 data bytes and 13-byte entries, 75 entries take 993 bytes and 76 take 1006. So this is
// true at 74 entries and false at 75, where InsertAt enlarges the buffer first.
bool TZEMBTreePage::CanTakeOne() const {
    return (EntryCount() + 1) * EntrySize() + kHeaderSize <= GetDataSize();
}

// An exact fit is not overfull. In the same example 75 entries pass and 76 are too many.
bool TZEMBTreePage::IsOverfull() const {
    return EntryCount() * EntrySize() + kHeaderSize > GetDataSize();
}

// Compares entry bytes with half the room behind the header: (1000 - 18) / 2 = 491, so 37 entries
// (481 bytes) are underfull and 38 (494) are not.
bool TZEMBTreePage::IsUnderfull() const {
    return EntryCount() * EntrySize() < (GetDataSize() - kHeaderSize) / 2;
}

// Zeroed flags mean a non-root inner node. The links need -1 for "no sibling" because 0 is
// accepted as a page number.
void TZEMBTreePage::InitNode() {
    std::uint8_t* data = GetData();
    std::memset(data, 0, kHeaderSize);
    SetPrevPageNo(-1);
    SetNextPageNo(-1);
}

// Produces the one kind of page that CheckLoaded lets through without entries.
void TZEMBTreePage::InitRootLeaf() {
    InitNode();
    SetIsRoot(true);
    SetIsLeaf(true);
    GetData()[kRootInitFlag] = 1;
    SetKeySize(static_cast<std::uint16_t>(KeyRef->KeySize));
}

void TZEMBTreePage::CopyFrom(const TZEMBTreePage& source, std::int32_t first, std::int32_t count) {
    // The header goes first because KeyAt and EntrySize depend on the leaf flag it carries. It
    // also brings the source's root flag and sibling links, which the caller must correct, as
    // Split does.
    std::memcpy(GetData(), source.GetData(), kHeaderSize);
    std::memcpy(KeyAt(0), source.KeyAt(first),
                static_cast<std::size_t>(count) * static_cast<std::size_t>(EntrySize()));
    SetEntryCount(count);
}

// Both pages must be of the same kind, as one entry size serves for both. Room is not checked
// here; TryMerge compares the sizes beforehand.
void TZEMBTreePage::AppendFrom(const TZEMBTreePage& source, std::int32_t first,
                               std::int32_t count) {
    const std::int32_t n = EntryCount();
    std::memcpy(KeyAt(n), source.KeyAt(first),
                static_cast<std::size_t>(count) * static_cast<std::size_t>(EntrySize()));
    SetEntryCount(n + count);
}

void TZEMBTreePage::PrependFrom(const TZEMBTreePage& source, std::int32_t first,
                                std::int32_t count) {
    const std::int32_t n = EntryCount();
    const auto entrySize = static_cast<std::size_t>(EntrySize());
    // The ranges can overlap, hence memmove. With 5 entries here and 2 to prepend, entries 0 to 4
    // move to 2 to 6 before slots 0 and 1 are filled.
    std::memmove(KeyAt(count), KeyAt(0), static_cast<std::size_t>(n) * entrySize);
    std::memcpy(KeyAt(0), source.KeyAt(first), static_cast<std::size_t>(count) * entrySize);
    SetEntryCount(n + count);
}

// Controller() reads the leaf flag at each call, so after Split turns a root leaf into an inner
// node, the same view forwards to the node controller.
void TZEMBTreePage::InsertEntry(std::int32_t sessionId, const std::uint8_t* key, TZEMKeyPath& path,
                                const std::uint8_t* ref) {
    Controller().InsertEntry(sessionId, key, path, ref);
}

bool TZEMBTreePage::DeleteEntry(std::int32_t sessionId, const std::uint8_t* key, TZEMKeyPath& path,
                                const std::uint8_t* ref) {
    return Controller().DeleteEntry(sessionId, key, path, ref);
}

bool TZEMBTreePage::FindEntry(std::int32_t sessionId, const std::uint8_t* key, TZEMKeyPath& path,
                              const std::uint8_t* ref) {
    return Controller().FindEntry(sessionId, key, path, ref);
}

bool TZEMBTreePage::GoFirst(std::int32_t sessionId, TZEMKeyPath& path) {
    return Controller().GoFirst(sessionId, path);
}

bool TZEMBTreePage::GoLast(std::int32_t sessionId, TZEMKeyPath& path) {
    return Controller().GoLast(sessionId, path);
}

bool TZEMBTreePage::Search(std::int32_t sessionId, bool forward, TZEMKeyPath& path,
                           std::uint8_t searchOperator, const std::uint8_t* key,
                           std::uint8_t* foundRef) {
    // An empty page that passed the load check is a root leaf, so there is nothing to find; path
    // and foundRef stay untouched.
    if (EntryCount() == 0) return false;
    return Controller().Search(sessionId, forward, path, searchOperator, key, foundRef);
}

void TZEMBTreePage::FreePages(std::int32_t sessionId, bool keepRoot, std::int32_t depth) {
    // Bounds the recursion when damaged child links form a loop, provided the depth passed grows
    // with each level.
    if (depth >= TZEMKeyPath::kMaxLevels) RaiseDamagedIndexPage(GetPageNo());
    Controller().FreePages(sessionId, keepRoot, depth);
}

void TZEMBTreePage::CheckIntegrity(std::int32_t sessionId, TZEMKeyPath& path) {
    Controller().CheckIntegrity(sessionId, path);
}

// Walks down to a leaf because entry 0 of an inner node need not hold a real key: Split stores
// zeros there. TryMerge uses this to turn such an entry into a true separator.
void TZEMBTreePage::EdgeEntry(std::int32_t sessionId, bool last, std::uint8_t* destKey,
                              std::uint8_t* destRef) {
    std::unique_ptr<TZEMBTreePage> child;
    TZEMBTreePage* page = this;
    for (std::int32_t depth = 0; !page->IsLeaf(); ++depth) {
        if (depth >= TZEMKeyPath::kMaxLevels) RaiseDamagedIndexPage(page->GetPageNo());
        const std::int32_t n = page->EntryCount();
        // The next page is opened through the current one before the assignment releases it, so
        // page stays valid during the call.
        child = page->OpenPage(sessionId, page->ChildAt(last ? n - 1 : 0));
        page = child.get();
    }
    const std::int32_t n = page->EntryCount();
    // Leaves both destinations unwritten, so a caller cannot tell an empty tree from the result.
    if (n == 0) return;
    const std::int32_t index = last ? n - 1 : 0;
    if (destKey != nullptr) std::memcpy(destKey, page->KeyAt(index), KeyRef->KeySize);
    if (destRef != nullptr) std::memcpy(destRef, page->RefAt(index), KeyRef->RefSize);
}

void TZEMBTreePage::GetFirstKey(std::int32_t sessionId, std::uint8_t* destKey) {
    EdgeEntry(sessionId, false, destKey, nullptr);
}

void TZEMBTreePage::GetLastKey(std::int32_t sessionId, std::uint8_t* destKey) {
    EdgeEntry(sessionId, true, destKey, nullptr);
}

void TZEMBTreePage::GetFirstEntry(std::int32_t sessionId, std::uint8_t* destKey,
                                  std::uint8_t* destRef) {
    EdgeEntry(sessionId, false, destKey, destRef);
}

void TZEMBTreePage::GetLastEntry(std::int32_t sessionId, std::uint8_t* destKey,
                                 std::uint8_t* destRef) {
    EdgeEntry(sessionId, true, destKey, destRef);
}

// Goes straight to the node controller, as only inner nodes have children. The path must already
// stand at this node's level; Split calls LevelUp before and LevelDown after.
void TZEMBTreePage::InsertChild(std::int32_t sessionId, const std::uint8_t* key, TZEMKeyPath& path,
                                std::int32_t childPageNo) {
    if (IsLeaf()) throw EZEMException(20020, "Internal index error");
    NodeController.InsertChild(sessionId, key, path, childPageNo);
}

void TZEMBTreePage::DeleteChild(std::int32_t sessionId, TZEMKeyPath& path, bool mergedLeft,
                                const std::uint8_t* movedFirstKey) {
    if (IsLeaf()) throw EZEMException(20024, "Internal index error");
    NodeController.DeleteChild(sessionId, path, mergedLeft, movedFirstKey);
}

// Call it for each page reached after the start page, since the start is already saved and would
// raise at once. Starting at 5 with links 7, 9, 7: the first 7 is saved, 9 passes, and the second
// 7 raises.
void TZEMPageChainGuard::Visit(std::int32_t pageNo) {
    if (pageNo == saved_) RaiseDamagedIndexPage(pageNo);
    if (++steps_ == power_) {
        // Doubling the interval moves the saved page into the loop at some point and leaves enough
        // steps to come round to it again, without a list of visited pages.
        saved_ = pageNo;
        power_ *= 2;
        steps_ = 0;
    }
}

namespace {

// Works like a carry in counting: the deepest level with room moves by one and the levels below
// restart at their near edge. Going forward from position 1 of 3 above position 4 of 5, the upper
// becomes 2 and the lower becomes 0 on the next page. The entry counts are those recorded in the
// path, so a step within a leaf reads no page.
bool Step(TZEMPageManager* pageManager, TZEMBTreeKeyRef* keyRef, std::int32_t sessionId,
          TZEMKeyPath& path, bool forward, std::int32_t codeInvalidPosition,
          std::int32_t codeInvalidPage) {
    if (path.Count == 0) throw EZEMException(codeInvalidPosition, "Index error: invalid position");
    std::int32_t i = path.Count - 1;
    while (i >= 0 && (forward ? path.Levels[i].Position >= path.Levels[i].EntryCount - 1
                              : path.Levels[i].Position <= 0)) {
        --i;
    }
    // Nothing has been changed yet, which keeps the path intact at either end of the tree.
    if (i < 0) return false;
    path.Levels[i].Position += forward ? 1 : -1;
    for (std::int32_t j = i + 1; j < path.Count; ++j) {
        std::int32_t sibling;
        {
            // The inner scope releases this page before its sibling is opened.
            auto page =
                TZEMBTreePage::OpenPage(pageManager, keyRef, sessionId, path.Levels[j].PageNo);
            sibling = forward ? page->NextPageNo() : page->PrevPageNo();
        }
        // A level above still had room, so a sibling must exist here; its absence means that the
        // path and the links disagree.
        if (sibling == -1) {
            throw EZEMException(codeInvalidPage, "Index error: invalid page number");
        }
        auto page = TZEMBTreePage::OpenPage(pageManager, keyRef, sessionId, sibling);
        const std::int32_t n = page->EntryCount();
        path.Levels[j] = {sibling, forward ? 0 : n - 1, n};
    }
    return true;
}

}  // namespace

bool BTreeStepNext(TZEMPageManager* pageManager, TZEMBTreeKeyRef* keyRef, std::int32_t sessionId,
                   TZEMKeyPath& path, std::int32_t codeInvalidPosition,
                   std::int32_t codeInvalidPage) {
    return Step(pageManager, keyRef, sessionId, path, true, codeInvalidPosition, codeInvalidPage);
}

bool BTreeStepPrior(TZEMPageManager* pageManager, TZEMBTreeKeyRef* keyRef, std::int32_t sessionId,
                    TZEMKeyPath& path, std::int32_t codeInvalidPosition,
                    std::int32_t codeInvalidPage) {
    return Step(pageManager, keyRef, sessionId, path, false, codeInvalidPosition, codeInvalidPage);
}

}  // namespace orlo::engine
