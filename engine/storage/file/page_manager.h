// TZEMPageManager: the page cache over which every page store is built. Rules:
// (1) a page object is on exactly one list, the shared cache or the modified list of
//     one session, or on none after a commit replaced it while a session still used it;
// (2) a page on a session's list is modified and seen by no other session, which reads
//     the last committed content from the store instead;
// (3) a page in use (UseCount > 0) is used by the session in its SessionID only;
// (4) a commit writes every page of the session before any page number is freed, and
//     changes the cache only once all writes succeeded; then its pages replace any
//     copy of the same number in the cache;
// (5) page numbers allocated by a session are given back at its rollback, numbers it
//     removed at its commit;
// (6) the cache holds at most CleanPageBudget() pages beside those in use; a page read
//     while it is full takes the buffer of the least recently used unused page, which
//     leaves;
// (7) a store that writes a session's modified pages early (spills them) serves them
//     back to that session only: GetPage reads them again from the store for it.
// No lock of its own: callers hold the lock of the database object that owns the store.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/file/page.h"
#include "engine/storage/file/page_handles.h"
#include "engine/storage/file/page_number_runs.h"
#include "engine/storage/file/sorted_page_list.h"

namespace orlo::engine {

class TZEMPageManager : public TZEMPageGeometry {
  public:
    // Session ids of the storage layer: sessions count from 0; -2 works on internal files.
    static constexpr std::int32_t kInternalSession = -2;
    static constexpr std::int32_t kNoSession = -1;
    // Page type that GetPage accepts whatever the stored type.
    static constexpr std::uint16_t kAnyPageType = 255;

    // Bounds of the cache size, in pages, and of the default's share of free memory.
    static constexpr std::int32_t kMinCacheSize = 16;
    static constexpr std::int32_t kMaxCacheSize = 1 << 20;
    static constexpr std::int64_t kMinDefaultCacheBytes = std::int64_t{4} << 20;
    static constexpr std::int64_t kMaxDefaultCacheBytes = std::int64_t{8} << 20;
    // Test-only: false lists the cache's pages in number order, as every page list is; a
    // page manager made after the change keeps it. Nothing walks the cache in order, and
    // the order moves entries at every page the cache takes in or lets go of.
    static inline bool UnorderedCacheAllowed = true;
    // Test-only: false counts the modified pages by summing the sessions' lists, as before
    // a running total was kept beside them; a store asks at every page it releases.
    static inline bool RunningModifiedCountAllowed = true;
    // Test-only: false asks a store whether it may spill before the page counts, at every
    // page handed out and released; true lets the counts answer first where they settle it.
    static inline bool CountsFirstAllowed = true;
    // Test-only: false looks every page up in the session's list, its spilled pages and the
    // cache; true first takes the handle of the page last handed out under its number to
    // the same session (TZEMPageHandles), on a store no other process writes.
    static inline bool KnownHandlesAllowed = true;
    // Test-only: false keeps TZEMPageHandles::kFewSlots handles; true lets their slots grow
    // with the pages the cache holds (TZEMPageHandles::FitPages), so that the pages below
    // the inner nodes of a tree keep theirs as well.
    static inline bool HandlesFitCacheAllowed = true;
    // Test-only: false makes a new page object for every page read into a full cache and
    // destroys the evicted page's; true makes the evicted page's object the page read.
    static inline bool RecycledPageObjectsAllowed = true;
    // Test-only: false looks a page without a handle up in its session's list of modified
    // pages, and asks a spilling store for the session's count, at every page handed out;
    // true lets an empty list, and the count of every session's modified pages, answer
    // first where they settle it.
    static inline bool ModifiedCountsFirstAllowed = true;
    // Test-only: false has the store check every number GetPage is asked for
    // (CheckPageNumber); true skips the check for a number a handle holds, which passed it
    // when its page was handed out.
    static inline bool HandledNumbersUncheckedAllowed = true;
    // Test-only: false asks the store at every page handed out and added whether it spills
    // (BeforeSessionGrows); true lets the count of every session's modified pages answer
    // first, inline, where it is below the spill size of a store that spills, and skips the
    // question for a store that never spills.
    static inline bool SpillAskedFromSpillSizeAllowed = true;

    TZEMPageManager();
    virtual ~TZEMPageManager();
    TZEMPageManager(const TZEMPageManager&) = delete;
    TZEMPageManager& operator=(const TZEMPageManager&) = delete;

    virtual std::int32_t GetPageCount() { return PageCount; }
    virtual bool IsPageValidForSession(std::int32_t sessionId, TZEMPage* page);
    virtual void RememberPageForSession(std::int32_t sessionId, TZEMPage* page);
    // Gives the page object a free page number and a fresh buffer.
    virtual void AllocatePage(TZEMPage* page) = 0;
    virtual void FreePageNo(std::int32_t pageNo) = 0;
    // Fills the page's buffer from the store; false when it could not be read.
    virtual bool ReadPage(TZEMPage* page) = 0;
    virtual void WritePage(TZEMPage* page) = 0;
    // Schedules the number to be freed at the session's commit.
    virtual void RemovePage(std::int32_t sessionId, std::int32_t pageNo);
    virtual TZEMPage* GetPage(std::int32_t sessionId, std::int32_t pageNo, std::uint16_t pageType,
                              bool revalidate);
    virtual void Commit(std::int32_t sessionId);
    virtual void Rollback(std::int32_t sessionId);
    // Rereads a cached page that another process may have changed; nothing by default.
    virtual void RefreshIfChanged(TZEMPage* page);

    // 1/2048 of the free physical memory, within 4 and 8 MB, in pages of pageSize bytes.
    static std::int32_t DefaultCacheSize(std::int32_t pageSize);
    // Capacity := pages within [kMinCacheSize, kMaxCacheSize], or the default for the
    // store's page size when pages is 0 or less; unused pages beyond it leave at once.
    void SetCacheSize(std::int32_t pages);

    TZEMPage* AddNewPage(std::int32_t sessionId, std::uint16_t pageType);
    // Ends one use of the page. Never throws.
    void ReleasePage(TZEMPage* page) noexcept;

    // Raises 20097 when a session still holds uncommitted pages (call before destroying).
    void CheckNoPendingPages() const;
    // Whether the session has anything for a commit to do.
    bool SessionHasChanges(std::int32_t sessionId) const;
    std::int32_t CachedPageCount() const { return cache_.Count(); }
    // Advances whenever a page number may come to hold another page or an older state: a
    // page allocated or scheduled for freeing, every commit and every rollback, a store
    // loaded anew. A position inside a page structure kept between operations (the last
    // insert's leaf of a record index) holds only while it is unchanged and the store is
    // not shared with other processes.
    std::uint64_t LayoutVersion() const { return layoutVersion_; }
    // Pages held in memory: the cache's and the modified pages of every session.
    std::int32_t HeldPageCount() const { return cache_.Count() + ModifiedPageCount(); }
    // How many slots the handles of earlier lookups have (TZEMPageHandles::FitPages).
    std::size_t HandleSlotCount() const { return handles_.SlotCount(); }

    std::int32_t Capacity;
    std::int32_t PageCount = 0;
    bool MultiUser = false;

  protected:
    struct SessionRecord {
        std::int32_t sessionId;
        TZEMSortedPageList pages;              // modified pages, ascending
        PageNumberRuns newPages;               // allocated since the last commit or rollback
        std::vector<std::int32_t> freedPages;  // to free at commit, in order of scheduling
    };
    // Raises for a number GetPage must not hand out, before anything else GetPage does. A
    // store whose answers change (another file opened) calls ForgetHandles first.
    virtual void CheckPageNumber(std::int32_t /*pageNo*/) const {}
    void ForgetHandles() { handles_.ForgetAll(); }

    // The two halves of a commit: check and write the session's pages and free its
    // removed numbers (the cache is not touched, so a failure can still be rolled
    // back); then hand the written pages to the cache and clear the session's lists.
    void WriteSessionPages(std::int32_t sessionId);
    void PublishSessionPages(std::int32_t sessionId);
    static bool IsScheduledForFreeing(const SessionRecord& session, std::int32_t pageNo);

    std::int32_t ModifiedPageCount() const {
        return RunningModifiedCountAllowed ? modifiedPages_ : SummedModifiedPageCount();
    }
    // How many unused pages the cache keeps; a store that spills may lower it by the
    // modified pages it holds, so that both together stay within Capacity, never below that.
    virtual std::int32_t CleanPageBudget() const { return Capacity; }
    // Called before a session is given a page: a store may spill its modified pages. One
    // that does sets spillsSessions_, and spills nothing while every session together
    // holds fewer modified pages than SpillSize().
    virtual void BeforeSessionGrows(std::int32_t /*sessionId*/) {}
    // The count of a session's modified pages from which a store that spills spills it.
    std::int32_t SpillSize() const { return std::max(Capacity * 5 / 8, 1); }
    bool spillsSessions_ = false;
    // Whether the store wrote the session's modified page early and no longer holds it.
    virtual bool IsSpilled(std::int32_t /*sessionId*/, std::int32_t /*pageNo*/) const {
        return false;
    }
    // Reads the page from the store; raises 20153 when it is unreadable or of another type.
    void ReadCheckedPage(TZEMPage& page, std::uint16_t pageType);
    // The session's own spilled page, read from the store onto its list as modified.
    TZEMPage* ReadBackSpilled(SessionRecord& session, std::int32_t pageNo, std::uint16_t pageType);

    // Frees the numbers every session allocated since its last commit or rollback: its
    // transaction ends without them (the file is being closed).
    void GiveBackUncommittedPages();

    const SessionRecord* FindSession(std::int32_t sessionId) const;
    SessionRecord* FindSession(std::int32_t sessionId);
    SessionRecord& FindOrCreateSession(std::int32_t sessionId);

    // Takes the cache's copy of the number out: destroyed when unused, else left to its
    // user, who lets go of it with ReleasePage.
    void DropCachedCopy(std::int32_t pageNo);
    static void Destroy(TZEMPage* page) { delete page; }
    void AdvanceLayoutVersion() { ++layoutVersion_; }

  private:
    // BeforeSessionGrows where it may spill: the counts answer first, inline.
    void BeforeSessionGrowsUnlessBelowSpillSize(std::int32_t sessionId) {
        if (SpillAskedFromSpillSizeAllowed &&
            (!spillsSessions_ || (ModifiedCountsFirstAllowed && CountsFirstAllowed &&
                                  ModifiedPageCount() < SpillSize()))) {
            return;
        }
        BeforeSessionGrows(sessionId);
    }
    std::int32_t SummedModifiedPageCount() const;
    // The page GetPage hands out: the session's own, its spilled page read back, the
    // cache's, or one read into the cache.
    TZEMPage* FindOrReadPage(std::int32_t sessionId, std::int32_t pageNo, std::uint16_t pageType,
                             bool revalidate);
    void PutInCache(TZEMPage* page);
    // At every page released: the counts answer first, inline.
    void EvictUnusedBeyondCapacity() {
        // No budget is below Capacity less the modified pages.
        if (CountsFirstAllowed && cache_.Count() <= Capacity - ModifiedPageCount()) return;
        EvictUnused();
    }
    void EvictUnused();
    // A page object of the number for the session, about to be read: with the cache full,
    // the least recently used unused page leaves and gives it its buffer.
    std::unique_ptr<TZEMPage> PageToRead(std::int32_t sessionId, std::int32_t pageNo);

    TZEMPageHandles handles_;  // told of every change of the lists below
    TZEMSortedPageList cache_{!UnorderedCacheAllowed};
    std::vector<std::unique_ptr<SessionRecord>> sessions_;  // never shrinks
    mutable SessionRecord* lastSession_ = nullptr;          // the last FindSession found
    std::int32_t pagesInUse_ = 0;                           // pages of any list with UseCount > 0
    std::int32_t modifiedPages_ = 0;                        // pages of every session's list
    std::uint64_t layoutVersion_ = 0;
};

// Holds one use of a page and releases it on every path.
class PageGuard {
  public:
    PageGuard(TZEMPageManager& manager, TZEMPage* page) : manager_(&manager), page_(page) {}
    PageGuard(const PageGuard&) = delete;
    PageGuard& operator=(const PageGuard&) = delete;
    ~PageGuard() {
        if (page_ != nullptr) manager_->ReleasePage(page_);
    }
    TZEMPage* operator->() const { return page_; }
    TZEMPage* get() const { return page_; }

  private:
    TZEMPageManager* manager_;
    TZEMPage* page_;
};

}  // namespace orlo::engine
