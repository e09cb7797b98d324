// TZEMBTreePage: a short-lived view of one B+-tree node page (page type 12) of a page
// manager. The view holds one use of the page and releases it when destroyed. Body layout,
// little-endian, from the start of the page's data:
//   0 IsRoot u8 | 1 IsLeaf u8 | 2 PrevPageNo i32 | 6 NextPageNo i32 | 10 RootInitFlag u8 |
//   11 ExtraRefFlag u8 | 12 KeySize u16 | 14 EntryCount u16 | 16 HeaderExtension u16 |
//   18 entries: key (KeySize bytes) then reference (leaf: the tree's RefSize; inner: i32
//   child page number).
// Rules: (1) all leaves are at the same depth and every level is a doubly linked list in
// key order; (2) only the root may be empty, and only while it is a leaf; (3) a page read
// from the store is checked (flags, key size, entry count, links) before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/memory/thread_block_cache.h"
#include "engine/storage/file/page.h"
#include "engine/storage/index/btree_key_ref.h"
#include "engine/storage/index/btree_leaf_controller.h"
#include "engine/storage/index/btree_node_controller.h"

namespace orlo::engine {

class TZEMPageManager;
class TZEMKeyPath;

class TZEMBTreePage : public TZEMPageController, public TZEMBlocksKeptPerThread<TZEMBTreePage> {
  public:
    static constexpr std::uint16_t kPageType = 12;
    static constexpr std::int32_t kHeaderSize = 18;
    static constexpr std::int32_t kChildRefSize = 4;

    TZEMBTreePage(TZEMPageManager* pageManager, TZEMBTreeKeyRef* keyRef);
    // Releases the page, if any.
    ~TZEMBTreePage();
    TZEMBTreePage(const TZEMBTreePage&) = delete;
    TZEMBTreePage& operator=(const TZEMBTreePage&) = delete;

    // A new page of the session, set up by InitNode.
    static std::unique_ptr<TZEMBTreePage> NewPage(TZEMPageManager* pageManager,
                                                  TZEMBTreeKeyRef* keyRef, std::int32_t sessionId);
    // An existing page, checked; a damaged one raises 20061.
    static std::unique_ptr<TZEMBTreePage> OpenPage(TZEMPageManager* pageManager,
                                                   TZEMBTreeKeyRef* keyRef, std::int32_t sessionId,
                                                   std::int32_t pageNo);
    // Has a view that holds no page view the existing page of the number, checked as
    // OpenPage checks it; a page that fails the check is let go of before it raises.
    void Open(std::int32_t sessionId, std::int32_t pageNo);
    std::unique_ptr<TZEMBTreePage> NewPage(std::int32_t sessionId) const;
    std::unique_ptr<TZEMBTreePage> OpenPage(std::int32_t sessionId, std::int32_t pageNo) const;
    // The number is freed at the session's commit.
    void FreePage(std::int32_t sessionId, std::int32_t pageNo) const;

    bool IsRoot() const { return GetData()[0] != 0; }
    void SetIsRoot(bool value) { GetData()[0] = value ? 1 : 0; }
    bool IsLeaf() const { return GetData()[1] != 0; }
    void SetIsLeaf(bool value) { GetData()[1] = value ? 1 : 0; }
    // The header fields, read at every step of every descent: inline.
    std::int32_t PrevPageNo() const { return LoadLE<std::int32_t>(GetData() + kPrevPageNo); }
    void SetPrevPageNo(std::int32_t pageNo) {
        StoreLE<std::int32_t>(GetData() + kPrevPageNo, pageNo);
    }
    std::int32_t NextPageNo() const { return LoadLE<std::int32_t>(GetData() + kNextPageNo); }
    void SetNextPageNo(std::int32_t pageNo) {
        StoreLE<std::int32_t>(GetData() + kNextPageNo, pageNo);
    }
    std::uint16_t KeySize() const { return LoadLE<std::uint16_t>(GetData() + kKeySize); }
    void SetKeySize(std::uint16_t size) { StoreLE<std::uint16_t>(GetData() + kKeySize, size); }
    std::int32_t EntryCount() const { return LoadLE<std::uint16_t>(GetData() + kEntryCount); }
    void SetEntryCount(std::int32_t count) {
        StoreLE<std::uint16_t>(GetData() + kEntryCount, static_cast<std::uint16_t>(count));
    }

    std::int32_t RefSize() const { return IsLeaf() ? KeyRef->RefSize : kChildRefSize; }
    std::int32_t EntrySize() const { return KeyRef->KeySize + RefSize(); }
    std::uint8_t* KeyAt(std::int32_t index) const {
        return GetData() + kHeaderSize + index * EntrySize();
    }
    std::uint8_t* RefAt(std::int32_t index) const { return KeyAt(index) + KeyRef->KeySize; }
    void SetKey(std::int32_t index, const std::uint8_t* key);
    void SetRef(std::int32_t index, const std::uint8_t* ref);
    // The child page number of an inner entry; a number that cannot be a page raises 20061.
    std::int32_t ChildAt(std::int32_t index) const;

    bool CanTakeOne() const;
    bool IsOverfull() const;
    bool IsUnderfull() const;

    void InitNode();
    void InitRootLeaf();
    void CopyFrom(const TZEMBTreePage& source, std::int32_t first, std::int32_t count);
    void AppendFrom(const TZEMBTreePage& source, std::int32_t first, std::int32_t count);
    void PrependFrom(const TZEMBTreePage& source, std::int32_t first, std::int32_t count);
    void MarkModified() { SetModified(true); }
    // Raises 20061 for a page whose header rule (3) rejects; OpenPage checks every page.
    void CheckLoaded() const;

    // Forwarders to the controller of this page's kind.
    void InsertEntry(std::int32_t sessionId, const std::uint8_t* key, TZEMKeyPath& path,
                     const std::uint8_t* ref);
    bool DeleteEntry(std::int32_t sessionId, const std::uint8_t* key, TZEMKeyPath& path,
                     const std::uint8_t* ref);
    bool FindEntry(std::int32_t sessionId, const std::uint8_t* key, TZEMKeyPath& path,
                   const std::uint8_t* ref);
    bool GoFirst(std::int32_t sessionId, TZEMKeyPath& path);
    bool GoLast(std::int32_t sessionId, TZEMKeyPath& path);
    // foundRef, when given, receives the ref of the entry the path ends on (RefSize bytes)
    // while its leaf is open.
    bool Search(std::int32_t sessionId, bool forward, TZEMKeyPath& path,
                std::uint8_t searchOperator, const std::uint8_t* key,
                std::uint8_t* foundRef = nullptr);
    void FreePages(std::int32_t sessionId, bool keepRoot, std::int32_t depth = 0);
    void CheckIntegrity(std::int32_t sessionId, TZEMKeyPath& path);
    void GetFirstKey(std::int32_t sessionId, std::uint8_t* destKey);
    void GetLastKey(std::int32_t sessionId, std::uint8_t* destKey);
    void GetFirstEntry(std::int32_t sessionId, std::uint8_t* destKey, std::uint8_t* destRef);
    void GetLastEntry(std::int32_t sessionId, std::uint8_t* destKey, std::uint8_t* destRef);
    void InsertChild(std::int32_t sessionId, const std::uint8_t* key, TZEMKeyPath& path,
                     std::int32_t childPageNo);
    void DeleteChild(std::int32_t sessionId, TZEMKeyPath& path, bool mergedLeft,
                     const std::uint8_t* movedFirstKey);

    TZEMBTreePageController& Controller() {
        return IsLeaf() ? static_cast<TZEMBTreePageController&>(LeafController) : NodeController;
    }

    TZEMBTreeKeyRef* KeyRef;
    TZEMPageManager* PageManager;
    TZEMBTreeLeafController LeafController{this};
    TZEMBTreeNodeController NodeController{this};

  private:
    // Body offsets of the header fields above.
    static constexpr int kPrevPageNo = 2;
    static constexpr int kNextPageNo = 6;
    static constexpr int kKeySize = 12;
    static constexpr int kEntryCount = 14;

    // The first or last entry of the subtree under this page.
    void EdgeEntry(std::int32_t sessionId, bool last, std::uint8_t* destKey, std::uint8_t* destRef);
};

// Moves along the leaf level of a tree by the sibling links (Next and Prior of the
// indexes, each with its own error codes); false at the end, with the path unchanged.
bool BTreeStepNext(TZEMPageManager* pageManager, TZEMBTreeKeyRef* keyRef, std::int32_t sessionId,
                   TZEMKeyPath& path, std::int32_t codeInvalidPosition,
                   std::int32_t codeInvalidPage);
bool BTreeStepPrior(TZEMPageManager* pageManager, TZEMBTreeKeyRef* keyRef, std::int32_t sessionId,
                    TZEMKeyPath& path, std::int32_t codeInvalidPosition,
                    std::int32_t codeInvalidPage);

// Detects a cycle in a walk along page links (Brent's method), so that a damaged chain
// raises 20061 instead of looping forever.
class TZEMPageChainGuard {
  public:
    explicit TZEMPageChainGuard(std::int32_t startPageNo) : saved_(startPageNo) {}
    void Visit(std::int32_t pageNo);

  private:
    std::int32_t saved_;
    std::int64_t power_ = 1;
    std::int64_t steps_ = 0;
};

[[noreturn]] void RaiseDamagedIndexPage(std::int32_t pageNo);

}  // namespace orlo::engine
