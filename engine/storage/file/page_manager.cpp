#include "engine/storage/file/page_manager.h"

#include <algorithm>
#include <memory>
#include <random>
#include <utility>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/memory_manager.h"
#include "platform/os/secure_random.h"

namespace orlo::engine {

namespace {

// Initial page versions need to differ between pages, runs and processes, not to be
// secret: on a shared file a cached copy of a page that another process freed and
// allocated again is told from the new page by its version alone. A child made by fork
// would go on with its parent's sequence and give the pages it allocates the versions
// its parent gave its own (a parent's stale copy would then pass for current), so a
// thread draws a new seed after each fork.
struct VersionSource {
    std::mt19937 generator;
    std::uint64_t seededAfterForks = 0;
    bool seeded = false;
};

std::int32_t RandomInitialVersion() {
    thread_local VersionSource source;
    const std::uint64_t forked = platform::ForkGeneration();
    if (!source.seeded || source.seededAfterForks != forked) {
        std::uint32_t seed = 0;
        platform::FillRandom(&seed, sizeof seed);
        source.generator.seed(seed);
        source.seededAfterForks = forked;
        source.seeded = true;
    }
    return static_cast<std::int32_t>(source.generator() % 0x3FFFFFFFu);
}

}  // namespace

TZEMPageManager::TZEMPageManager() : Capacity(DefaultCacheSize(4096)) {
    cache_.ReportChangesTo(handles_);
}

std::int32_t TZEMPageManager::DefaultCacheSize(std::int32_t pageSize) {
    const std::int64_t bytes = std::clamp(MemoryManager().GetAvailableMemory() / 2048,
                                          kMinDefaultCacheBytes, kMaxDefaultCacheBytes);
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(bytes / std::max(pageSize, 512), kMinCacheSize, kMaxCacheSize));
}

void TZEMPageManager::SetCacheSize(std::int32_t pages) {
    Capacity = pages > 0 ? std::clamp(pages, kMinCacheSize, kMaxCacheSize)
                         : DefaultCacheSize(PageSize > 0 ? PageSize : 4096);
    EvictUnusedBeyondCapacity();
}

TZEMPageManager::~TZEMPageManager() {
    for (auto& session : sessions_) {
        for (std::int32_t i = 0; i < session->pages.Count(); ++i) Destroy(session->pages.At(i));
    }
    for (std::int32_t i = 0; i < cache_.Count(); ++i) Destroy(cache_.At(i));
}

bool TZEMPageManager::IsPageValidForSession(std::int32_t, TZEMPage*) {
    return false;
}
void TZEMPageManager::RememberPageForSession(std::int32_t, TZEMPage*) {}
void TZEMPageManager::RefreshIfChanged(TZEMPage*) {}

const TZEMPageManager::SessionRecord* TZEMPageManager::FindSession(std::int32_t sessionId) const {
    // Records are never removed, so the last one found stays valid; one session asks
    // several times per page.
    if (lastSession_ != nullptr && lastSession_->sessionId == sessionId) return lastSession_;
    for (const auto& session : sessions_) {
        if (session->sessionId == sessionId) {
            lastSession_ = session.get();
            return lastSession_;
        }
    }
    return nullptr;
}

TZEMPageManager::SessionRecord* TZEMPageManager::FindSession(std::int32_t sessionId) {
    return const_cast<SessionRecord*>(std::as_const(*this).FindSession(sessionId));
}

TZEMPageManager::SessionRecord& TZEMPageManager::FindOrCreateSession(std::int32_t sessionId) {
    if (SessionRecord* found = FindSession(sessionId)) return *found;
    sessions_.push_back(std::make_unique<SessionRecord>());
    sessions_.back()->sessionId = sessionId;
    sessions_.back()->pages.ShareCountWith(modifiedPages_);
    sessions_.back()->pages.ReportChangesTo(handles_);
    return *sessions_.back();
}

bool TZEMPageManager::SessionHasChanges(std::int32_t sessionId) const {
    const SessionRecord* session = FindSession(sessionId);
    return session != nullptr && (session->pages.Count() > 0 || !session->newPages.Empty() ||
                                  !session->freedPages.empty());
}

TZEMPage* TZEMPageManager::GetPage(std::int32_t sessionId, std::int32_t pageNo,
                                   std::uint16_t pageType, bool revalidate) {
    if (!HandledNumbersUncheckedAllowed || !handles_.Holds(pageNo)) CheckPageNumber(pageNo);
    if (sessionId == kNoSession) throw EZEMException(20186, "Invalid Session ID");
    BeforeSessionGrowsUnlessBelowSpillSize(sessionId);
    // A shared store's cached pages are checked against the other processes' changes.
    const bool known = KnownHandlesAllowed && !MultiUser;
    TZEMPage* page = known ? handles_.Find(sessionId, pageNo) : nullptr;
    if (page == nullptr) {
        page = FindOrReadPage(sessionId, pageNo, pageType, revalidate);
        if (known) handles_.Remember(sessionId, pageNo, page);
    }
    if (page->UseCount > 0 && page->SessionID != sessionId) {
        throw EZEMException(20090, "Page is used by other session");
    }
    page->SessionID = sessionId;
    if (page->UseCount++ == 0) ++pagesInUse_;
    return page;
}

TZEMPage* TZEMPageManager::FindOrReadPage(std::int32_t sessionId, std::int32_t pageNo,
                                          std::uint16_t pageType, bool revalidate) {
    SessionRecord& session = FindOrCreateSession(sessionId);
    TZEMPage* page = ModifiedCountsFirstAllowed && session.pages.Count() == 0
                         ? nullptr
                         : session.pages.FindPage(pageNo);
    if (page == nullptr && IsSpilled(sessionId, pageNo)) {
        page = ReadBackSpilled(session, pageNo, pageType);
    } else if (page == nullptr) {
        page = cache_.FindPage(pageNo);
        if (page != nullptr) {
            if (revalidate && !IsPageValidForSession(sessionId, page)) {
                try {
                    page->RefreshIfChanged();
                } catch (...) {
                    DropCachedCopy(pageNo);  // a page that failed to reload is not served
                    throw;
                }
                RememberPageForSession(sessionId, page);
            }
        } else {
            // A page enters the cache only once it was read whole and has the expected
            // type; a failed or damaged read is never served later.
            std::unique_ptr<TZEMPage> fresh = PageToRead(sessionId, pageNo);
            ReadCheckedPage(*fresh, pageType);
            RememberPageForSession(sessionId, fresh.get());
            page = fresh.release();
            cache_.Add(page);
            page->List = &cache_;
        }
    }
    return page;
}

void TZEMPageManager::ReadCheckedPage(TZEMPage& page, std::uint16_t pageType) {
    const bool read = ReadPage(&page);
    if (!read || (HeaderSize > 0 && pageType != kAnyPageType && page.PageType() != pageType)) {
        throw EZEMException::CreateFmt(
            20153, "Invalid page type. Possible data corruption. Expecting type %d, but found %d",
            pageType, HeaderSize > 0 && page.Buffer ? page.PageType() : 0);
    }
}

TZEMPage* TZEMPageManager::ReadBackSpilled(SessionRecord& session, std::int32_t pageNo,
                                           std::uint16_t pageType) {
    std::unique_ptr<TZEMPage> page = PageToRead(session.sessionId, pageNo);
    ReadCheckedPage(*page, pageType);
    // It differs from the stored state the other sessions see: it stays the session's
    // and goes with its commit again.
    page->Modified = true;
    page->List = &session.pages;
    session.pages.Add(page.get());
    return page.release();
}

std::int32_t TZEMPageManager::SummedModifiedPageCount() const {
    std::int32_t count = 0;
    for (const auto& session : sessions_) count += session->pages.Count();
    return count;
}

TZEMPage* TZEMPageManager::AddNewPage(std::int32_t sessionId, std::uint16_t pageType) {
    AdvanceLayoutVersion();
    BeforeSessionGrowsUnlessBelowSpillSize(sessionId);
    SessionRecord& session = FindOrCreateSession(sessionId);
    auto page = std::make_unique<TZEMPage>(this);
    AllocatePage(page.get());
    if (page->PageNo == -1) throw EZEMException(20064, "Invalid page number");
    page->UseCount = 1;
    ++pagesInUse_;
    page->Modified = true;
    page->Reloaded = false;
    if (HeaderSize > 0) {
        page->SetPageType(pageType);
        page->SetVersion(RandomInitialVersion());
    }
    page->List = &session.pages;
    page->SessionID = sessionId;
    DropCachedCopy(page->PageNo);
    session.newPages.PushBack(page->PageNo);
    session.pages.Add(page.get());
    return page.release();
}

void TZEMPageManager::ReleasePage(TZEMPage* page) noexcept {
    if (--page->UseCount > 0) {
        EvictUnusedBeyondCapacity();
        return;
    }
    --pagesInUse_;
    page->Reloaded = false;
    if (page->List == &cache_ || page->List == nullptr) {
        if (page->Modified) {
            if (page->List == &cache_) cache_.Delete(page->PageNo);
            SessionRecord& session = FindOrCreateSession(page->SessionID);
            session.pages.Add(page);
            page->List = &session.pages;
        } else if (page->List == nullptr) {
            Destroy(page);  // a stale copy that a commit replaced
            return;
        } else {
            cache_.Touch(page);
        }
    } else {
        page->List->Touch(page);  // a session's modified page: the last it spills
    }
    EvictUnusedBeyondCapacity();
}

void TZEMPageManager::EvictUnused() {
    // The least recently used page that nobody holds goes first; pages in use are
    // passed over, so the cache stays bounded while some are held.
    while (cache_.Count() > CleanPageBudget()) {
        TZEMPage* victim = cache_.FindOldestUnused();
        if (victim == nullptr) return;
        cache_.Delete(victim->PageNo);
        Destroy(victim);
    }
}

std::unique_ptr<TZEMPage> TZEMPageManager::PageToRead(std::int32_t sessionId, std::int32_t pageNo) {
    // The handles grow with the pages held as the pages are read, out of the way of a page
    // found in the cache; a shared store hands out none.
    if (HandlesFitCacheAllowed && !MultiUser) handles_.FitPages(cache_.Count() + 1);
    std::unique_ptr<TZEMPage> page;
    std::uint8_t* buffer = nullptr;
    if (cache_.Count() >= CleanPageBudget()) {
        if (TZEMPage* victim = cache_.FindOldestUnused()) {
            cache_.Delete(victim->PageNo);
            // Only a buffer of the page size the store hands out fits every page.
            if (victim->OwnsBuffer && victim->Buffer != nullptr &&
                MemoryManager().GetMemSize(victim->Buffer) == PageSize) {
                buffer = std::exchange(victim->Buffer, nullptr);
            }
            if (RecycledPageObjectsAllowed) {
                // Made a new page in place: nothing of the evicted page stays on it, and
                // no object is allocated and freed at every read.
                std::destroy_at(victim);
                page.reset(std::construct_at(victim, this));
            } else {
                Destroy(victim);
            }
        }
    }
    if (page == nullptr) page = std::make_unique<TZEMPage>(this);
    if (buffer != nullptr) {
        page->Buffer = buffer;
        page->OwnsBuffer = true;
    }
    page->PageNo = pageNo;
    page->SessionID = sessionId;
    return page;
}

void TZEMPageManager::DropCachedCopy(std::int32_t pageNo) {
    TZEMPage* stale = cache_.FindPage(pageNo);
    if (stale == nullptr) return;
    cache_.Delete(pageNo);
    if (stale->UseCount == 0) {
        Destroy(stale);
    } else {
        stale->List = nullptr;
    }
}

void TZEMPageManager::PutInCache(TZEMPage* page) {
    DropCachedCopy(page->PageNo);
    if (cache_.Count() >= Capacity) {
        Destroy(page);
        return;
    }
    cache_.Add(page);
    page->List = &cache_;
}

void TZEMPageManager::RemovePage(std::int32_t sessionId, std::int32_t pageNo) {
    AdvanceLayoutVersion();
    auto& freed = FindOrCreateSession(sessionId).freedPages;
    if (std::find(freed.begin(), freed.end(), pageNo) == freed.end()) freed.push_back(pageNo);
}

void TZEMPageManager::Commit(std::int32_t sessionId) {
    WriteSessionPages(sessionId);
    PublishSessionPages(sessionId);
}

bool TZEMPageManager::IsScheduledForFreeing(const SessionRecord& session, std::int32_t pageNo) {
    return std::find(session.freedPages.begin(), session.freedPages.end(), pageNo) !=
           session.freedPages.end();
}

void TZEMPageManager::WriteSessionPages(std::int32_t sessionId) {
    AdvanceLayoutVersion();
    for (std::int32_t i = 0; pagesInUse_ > 0 && i < cache_.Count(); ++i) {
        const TZEMPage* page = cache_.At(i);
        if (page->SessionID == sessionId && page->UseCount > 0) {
            throw EZEMException(20152, "Some session pages not released");
        }
    }
    SessionRecord* session = FindSession(sessionId);
    if (session == nullptr) return;
    // Everything is checked before the first write, so a refused commit writes nothing.
    for (std::int32_t i = 0; i < session->pages.Count(); ++i) {
        const TZEMPage* page = session->pages.At(i);
        if (!page->Modified) throw EZEMException(20085, "Invalid page");
        if (page->UseCount > 0) throw EZEMException(20086, "Cannot write used page");
    }
    for (std::int32_t i = 0; i < session->pages.Count(); ++i) {
        TZEMPage* page = session->pages.At(i);
        if (!IsScheduledForFreeing(*session, page->PageNo)) WritePage(page);
    }
    // Numbers are freed only once the pages that pointed to them are written.
    for (std::int32_t pageNo : session->freedPages) FreePageNo(pageNo);
}

void TZEMPageManager::PublishSessionPages(std::int32_t sessionId) {
    AdvanceLayoutVersion();
    SessionRecord* session = FindSession(sessionId);
    if (session == nullptr) return;
    for (std::int32_t i = 0; i < session->pages.Count(); ++i) {
        TZEMPage* page = session->pages.At(i);
        if (IsScheduledForFreeing(*session, page->PageNo)) {
            Destroy(page);
            continue;
        }
        page->Modified = false;
        PutInCache(page);
    }
    for (std::int32_t pageNo : session->freedPages) DropCachedCopy(pageNo);
    session->pages.Clear();
    session->freedPages.clear();
    session->newPages.Clear();
}

void TZEMPageManager::Rollback(std::int32_t sessionId) {
    AdvanceLayoutVersion();
    SessionRecord* session = FindSession(sessionId);
    if (session == nullptr) return;
    for (std::int32_t i = 0; i < session->pages.Count(); ++i) {
        const TZEMPage* page = session->pages.At(i);
        if (!page->Modified) throw EZEMException(20087, "Invalid index page");
        if (page->UseCount > 0) throw EZEMException(20088, "Cannot remove used page");
    }
    for (std::int32_t i = 0; i < session->pages.Count(); ++i) Destroy(session->pages.At(i));
    session->pages.Clear();
    session->freedPages.clear();
    // Numbers already given back leave the list even when a later one fails, so that
    // the rollback can be retried.
    PageNumberRuns& numbers = session->newPages;
    std::size_t done = 0;
    try {
        numbers.ForEach([&](std::int32_t pageNo) {
            FreePageNo(pageNo);
            ++done;
        });
    } catch (...) {
        numbers.EraseFront(done);
        throw;
    }
    numbers.Clear();
}

void TZEMPageManager::GiveBackUncommittedPages() {
    AdvanceLayoutVersion();
    for (auto& session : sessions_) {
        PageNumberRuns& numbers = session->newPages;
        while (!numbers.Empty()) {
            FreePageNo(numbers.Back());
            numbers.PopBack();
        }
    }
}

void TZEMPageManager::CheckNoPendingPages() const {
    for (const auto& session : sessions_) {
        if (session->pages.Count() > 0) {
            throw EZEMException(20097, "Cannot free non-commited pages");
        }
    }
}

}  // namespace orlo::engine
