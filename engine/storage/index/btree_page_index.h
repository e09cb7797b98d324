// The two page indexes of a disk table: ordered lists of its record pages (with the number
// of records each holds) and of its BLOB pages (with the bytes used in each), kept as
// B+-trees of node pages keyed by page number with a 16-bit amount as the leaf value.
// Rules: (1) a page has an entry exactly while its amount is not 0; (2) an amount never
// goes below 0 or above 65535 (both raise); (3) the owner stores RootPageNo and hands it
// back with SetRootPageNo when the table is opened.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/storage/index/btree_key_ref.h"

namespace orlo::engine {

class TZEMPageManager;
class TZEMKeyPath;
class TZEMBTreePage;

class TZEMBTreePageIndex {
  public:
    explicit TZEMBTreePageIndex(TZEMPageManager* pageManager) : PageManager(pageManager) {}
    virtual ~TZEMBTreePageIndex() = default;
    TZEMBTreePageIndex(const TZEMBTreePageIndex&) = delete;
    TZEMBTreePageIndex& operator=(const TZEMBTreePageIndex&) = delete;

    // Values below this can take amount more.
    virtual std::int32_t ValueLimit(std::int32_t amount) const = 0;
    // Whether a page holding value can take amount more.
    bool CanAdd(std::int32_t value, std::int32_t amount) const {
        return value < ValueLimit(amount);
    }
    // Whether an entry holding value can take amount more: the page has room and the count
    // stays within what an entry stores.
    bool Takes(std::int32_t value, std::int32_t amount) const;

    void CreateTree(std::int32_t sessionId);
    void FreeTree(std::int32_t sessionId);
    void ClearTree(std::int32_t sessionId);
    void SetRootPageNo(std::int32_t pageNo) { RootPageNo = pageNo; }

    bool First(std::int32_t sessionId, TZEMKeyPath& path);
    bool Last(std::int32_t sessionId, TZEMKeyPath& path);
    bool Next(std::int32_t sessionId, TZEMKeyPath& path);
    bool Prior(std::int32_t sessionId, TZEMKeyPath& path);
    bool FindKey(std::int32_t sessionId, std::int32_t pageNo, TZEMKeyPath& path);
    std::int32_t GetValue(std::int32_t sessionId, const TZEMKeyPath& path);
    void SetValue(std::int32_t sessionId, const TZEMKeyPath& path, std::int32_t value);
    std::int32_t GetKey(std::int32_t sessionId, const TZEMKeyPath& path);

    // Where a page's entry was found: AddAmount changes it there when it still names the
    // page, without a search from the root.
    struct TEntryHint {
        std::int32_t LeafPageNo = -1;
        std::int32_t Position = -1;
    };

    // A page that can take amount more: the entries of the last leaf from its end, then
    // those of the first leaf from its start; never more than two leaves are read. hint,
    // when given, receives where the page's entry is; heldLeaf, when given with it, receives
    // that leaf still open (HeldLeavesAllowed), for an AddAmount made before anything else
    // changes the index (a page held open cannot be freed).
    bool FindPageWithRoom(std::int32_t sessionId, std::int32_t amount, std::int32_t& pageNo,
                          TEntryHint* hint = nullptr,
                          std::unique_ptr<TZEMBTreePage>* heldLeaf = nullptr);
    // heldLeaf: nil, or the leaf FindPageWithRoom held open with the hint, taken over and
    // released here; it stands for the hinted leaf without opening that page again. A hint
    // FindPageWithRoom gave, for the owing session, makes its entry the owed one (below).
    void AddAmount(std::int32_t sessionId, std::int32_t amount, std::int32_t pageNo,
                   const TEntryHint* hint = nullptr,
                   std::unique_ptr<TZEMBTreePage>* heldLeaf = nullptr);
    // newValue >= 0 becomes the value; otherwise amount is subtracted. 0 removes the entry.
    void SubtractAmount(std::int32_t sessionId, std::int32_t amount, std::int32_t newValue,
                        std::int32_t pageNo);
    // Checks the tree's structure (raises the integrity errors of the node pages).
    void CheckIntegrity(std::int32_t sessionId);

    // Owed amounts, for a run of appends of one session on a store no other process changes:
    // while it owes, the entry FindPageWithRoom found and AddAmount changed last stays the
    // owed one, and adds to it that it can take (FindOwedRoom, then OweAmount) are counted
    // in memory instead of written to its leaf. FindPageWithRoom would find that entry again:
    // the entries it passes over were full then and stay so, as nothing else changes the
    // tree meanwhile. Every other call here writes what is owed first (and forgets the
    // entry), as does EndOwing; WriteOwed writes it and keeps the entry; DropOwed forgets
    // it, for a rollback that drops the changes it counts.
    void BeginOwing(std::int32_t sessionId);
    void EndOwing();
    void WriteOwed(std::int32_t sessionId);
    void DropOwed(std::int32_t sessionId) noexcept;
    // The owed entry's page when the session owes and it can take amount more.
    bool FindOwedRoom(std::int32_t sessionId, std::int32_t amount, std::int32_t& pageNo) const;
    // Adds amount to the entry FindOwedRoom has just answered.
    void OweAmount(std::int32_t amount) noexcept { owed_->Owed += amount; }

    std::int32_t RootPageNo = -1;
    TZEMPageKeyRef KeyRef;
    TZEMPageManager* PageManager;

    // Test-only: false makes every SubtractAmount search its entry from the root.
    static inline bool KeptRemovalsAllowed = true;
    // Test-only: false makes every FindPageWithRoom descend to the last leaf from the root.
    static inline bool KeptLastLeafAllowed = true;
    // Test-only: false makes FindPageWithRoom hand no leaf over, so AddAmount opens it again.
    static inline bool HeldLeavesAllowed = true;
    // Test-only: false makes BeginOwing owe nothing, so every add is written to its leaf.
    static inline bool OwedAmountsAllowed = true;

  private:
    // Where SubtractAmount last found an entry: a walk deleting records takes them from one
    // page after another, so the next removal mostly names the same entry. Used only in
    // the page layout it was found in (no page allocated or freed, no commit or rollback
    // since), by the same session under the same root, on a store no other process
    // changes, and only when the leaf still holds the page's entry at that place.
    struct TKeptEntry {
        std::uint64_t Layout;
        std::int32_t SessionID;
        std::int32_t RootPageNo;
        TEntryHint At;
    };
    std::optional<TKeptEntry> keptRemoval_;
    // The last leaf FindPageWithRoom descended to, under the same conditions: no page
    // allocated or freed since, the same session and root, a store no other process changes.
    struct TKeptLeaf {
        std::uint64_t Layout;
        std::int32_t SessionID;
        std::int32_t RootPageNo;
        std::int32_t LeafPageNo;
    };
    std::optional<TKeptLeaf> keptLastLeaf_;
    // The owing session (-1: none) and the owed entry: the leaf holds Stored, the page holds
    // Stored + Owed. An entry whose write failed when owing ended stays until a later call
    // writes it or a rollback drops it, but takes no more adds.
    struct TOwedEntry {
        std::int32_t SessionID;
        std::int32_t RootPageNo;
        TEntryHint At;
        std::int32_t PageNo;
        std::int32_t Stored;
        std::int32_t Owed;
    };
    std::int32_t owingSession_ = -1;
    std::optional<TOwedEntry> owed_;
    // Writes what is owed and forgets the entry, before a call that may change the tree.
    void Settle() {
        if (owed_) SettleOwed();
    }
    void SettleOwed();

    // The hinted leaf when it is a leaf holding the page's entry at the hinted place, else
    // none. held, when it is the hinted page, is taken instead of opening it.
    std::unique_ptr<TZEMBTreePage> OpenHintedLeaf(std::int32_t sessionId, const TEntryHint& hint,
                                                  std::int32_t pageNo,
                                                  std::unique_ptr<TZEMBTreePage> held = nullptr);
    const TEntryHint* KeptRemovalFor(std::int32_t sessionId) const;
    // The last leaf when it has entries: the kept one where it stands, else the one a
    // descent from the root finds (then kept); none for a tree without entries.
    std::unique_ptr<TZEMBTreePage> OpenLastLeaf(std::int32_t sessionId);
    // The leaf of the path's last level, its position checked; code is the caller's error.
    std::unique_ptr<TZEMBTreePage> OpenEntryLeaf(std::int32_t sessionId, const TZEMKeyPath& path,
                                                 std::int32_t code);
    void RemoveEntry(std::int32_t sessionId, std::int32_t pageNo, std::int32_t value);
};

class TZEMBTreeRecordPageIndex : public TZEMBTreePageIndex {
  public:
    using TZEMBTreePageIndex::TZEMBTreePageIndex;

    std::int32_t ValueLimit(std::int32_t amount) const override;

    bool FindPageWithFreeSlot(std::int32_t sessionId, std::int32_t& pageNo,
                              TEntryHint* hint = nullptr,
                              std::unique_ptr<TZEMBTreePage>* heldLeaf = nullptr) {
        return FindPageWithRoom(sessionId, 1, pageNo, hint, heldLeaf);
    }
    void AddRecords(std::int32_t sessionId, std::int32_t pageNo, std::int32_t count,
                    const TEntryHint* hint = nullptr,
                    std::unique_ptr<TZEMBTreePage>* heldLeaf = nullptr) {
        AddAmount(sessionId, count, pageNo, hint, heldLeaf);
    }
    // recordCount is the page's count after the removal (negative: subtract one).
    void RemoveRecord(std::int32_t sessionId, std::int32_t pageNo, std::int32_t recordCount) {
        SubtractAmount(sessionId, 1, recordCount, pageNo);
    }
    bool GetFirstPage(std::int32_t sessionId, std::int32_t& pageNo);
    bool GetLastPage(std::int32_t sessionId, std::int32_t& pageNo);
    bool GetNextPage(std::int32_t sessionId, std::int32_t pageNo, std::int32_t& otherPageNo);
    bool GetPriorPage(std::int32_t sessionId, std::int32_t pageNo, std::int32_t& otherPageNo);
    // recNo is 0-based in physical order.
    void FindRecordByNumber(std::int32_t sessionId, std::int32_t& pageNo, std::int32_t& offset,
                            std::int64_t recNo);
    void GetRecordNumber(std::int32_t sessionId, std::int32_t pageNo, std::int64_t& recNo,
                         std::int32_t offset);
    void CheckRecordCount(std::int32_t sessionId, std::int32_t expected);

    std::int32_t RecordsPerPage = 0;

  private:
    bool GetNeighbourPage(std::int32_t sessionId, std::int32_t pageNo, std::int32_t& otherPageNo,
                          bool next);
};

class TZEMBTreeBlobPageIndex : public TZEMBTreePageIndex {
  public:
    using TZEMBTreePageIndex::TZEMBTreePageIndex;

    std::int32_t ValueLimit(std::int32_t amount) const override;

    void AddUsedBytes(std::int32_t sessionId, std::int32_t amount, std::int32_t pageNo,
                      const TEntryHint* hint = nullptr,
                      std::unique_ptr<TZEMBTreePage>* heldLeaf = nullptr) {
        AddAmount(sessionId, amount, pageNo, hint, heldLeaf);
    }
    void RemoveUsedBytes(std::int32_t sessionId, std::int32_t amount, std::int32_t pageNo) {
        SubtractAmount(sessionId, amount, -1, pageNo);
    }
    // -1 when the page has no entry.
    std::int32_t GetUsedBytes(std::int32_t sessionId, std::int32_t pageNo);
};

}  // namespace orlo::engine
