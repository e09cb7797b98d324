#include "engine/storage/file/page_manager.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/memory/memory_manager.h"
#include "engine/storage/file/page_handles.h"
#include "engine/storage/file/sorted_page_list.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/support/memory_page_store.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

// A store of 64-byte pages (40-byte header) in a map, logging what the cache asks of it.
class MapStore : public TZEMPageManager {
  public:
    MapStore() {
        PageSize = 64;
        HeaderSize = 40;
        DataSize = 24;
    }
    void AllocatePage(TZEMPage* page) override {
        page->PageNo = next_++;
        page->AllocateBuffer();
        log.push_back("alloc " + std::to_string(page->PageNo));
    }
    void FreePageNo(std::int32_t pageNo) override {
        log.push_back("free " + std::to_string(pageNo));
        pages.erase(pageNo);
    }
    bool ReadPage(TZEMPage* page) override {
        ++reads;
        if (page->Buffer == nullptr) page->AllocateBuffer();
        auto it = pages.find(page->PageNo);
        if (it == pages.end()) return false;
        std::memcpy(page->Buffer, it->second.data(), PageSize);
        page->Reloaded = true;
        return true;
    }
    void WritePage(TZEMPage* page) override {
        log.push_back("write " + std::to_string(page->PageNo));
        pages[page->PageNo].assign(page->Buffer, page->Buffer + PageSize);
    }

    // Puts a committed page of the given type and first body byte into the store.
    void Seed(std::int32_t pageNo, std::uint16_t type, std::uint8_t value) {
        TZEMPage page(this);
        page.PageNo = pageNo;
        page.AllocateBuffer();
        page.SetPageType(type);
        page.GetData()[0] = value;
        pages[pageNo].assign(page.Buffer, page.Buffer + PageSize);
        next_ = std::max(next_, pageNo + 1);
    }

    std::map<std::int32_t, std::vector<std::uint8_t>> pages;
    std::vector<std::string> log;
    int reads = 0;

  private:
    std::int32_t next_ = 0;
};

constexpr std::uint16_t kType = 10;

std::uint8_t ValueSeenBy(MapStore& store, std::int32_t session, std::int32_t pageNo) {
    PageGuard page(store, store.GetPage(session, pageNo, kType, false));
    return page->GetData()[0];
}

void Change(MapStore& store, std::int32_t session, std::int32_t pageNo, std::uint8_t value) {
    PageGuard page(store, store.GetPage(session, pageNo, kType, false));
    page->GetData()[0] = value;
    page->Modified = true;
}

TEST(PageManager, ASessionSeesItsOwnChangesAndOthersSeeTheCommittedPage) {
    MapStore store;
    store.Seed(0, kType, 1);
    EXPECT_EQ(ValueSeenBy(store, 1, 0), 1);  // now cached
    Change(store, 0, 0, 2);
    EXPECT_EQ(ValueSeenBy(store, 0, 0), 2);
    EXPECT_EQ(ValueSeenBy(store, 1, 0), 1) << "B reads the committed page anew";
    store.Commit(0);
    EXPECT_EQ(ValueSeenBy(store, 1, 0), 2) << "the commit replaced B's cached copy";
    EXPECT_EQ(store.pages[0][40], 2);
    EXPECT_EQ(store.CachedPageCount(), 1);
    EXPECT_ENGINE_ERROR(20186, store.GetPage(-1, 0, kType, false));
}

TEST(PageManager, ACommitReplacesACopyThatAnotherSessionStillHolds) {
    MapStore store;
    store.Seed(0, kType, 1);
    Change(store, 0, 0, 2);
    TZEMPage* stale = store.GetPage(1, 0, kType, false);  // B reads and keeps it
    store.Commit(0);
    EXPECT_EQ(stale->GetData()[0], 1);
    store.ReleasePage(stale);  // the replaced copy goes away with its last use
    EXPECT_EQ(ValueSeenBy(store, 1, 0), 2);
    EXPECT_EQ(store.CachedPageCount(), 1);
}

TEST(PageManager, TypeChecksAndFailedReadsNeverLeaveAPageInTheCache) {
    MapStore store;
    store.Seed(3, 11, 9);
    EXPECT_ENGINE_ERROR(20153, store.GetPage(0, 3, kType, false));
    // A page that cannot be read is an error, also when any type is accepted.
    EXPECT_ENGINE_ERROR(20153, store.GetPage(0, 7, TZEMPageManager::kAnyPageType, false));
    EXPECT_EQ(store.CachedPageCount(), 0);
    PageGuard any(store, store.GetPage(0, 3, TZEMPageManager::kAnyPageType, false));
    EXPECT_EQ(any->GetData()[0], 9);
    EXPECT_EQ(any->PageType(), 11);
}

TEST(PageManager, EvictionDropsTheLeastRecentlyReleasedUnusedPage) {
    MapStore store;
    store.Capacity = 3;
    for (int n = 0; n < 5; ++n) store.Seed(n, kType, static_cast<std::uint8_t>(n));
    for (int n : {0, 1, 2, 0, 3}) ValueSeenBy(store, 0, n);  // 1 is now the oldest
    EXPECT_EQ(store.CachedPageCount(), 3);
    const int before = store.reads;
    ValueSeenBy(store, 0, 0);
    ValueSeenBy(store, 0, 2);
    EXPECT_EQ(store.reads, before) << "0 and 2 stayed cached";
    ValueSeenBy(store, 0, 1);
    EXPECT_EQ(store.reads, before + 1) << "1 was evicted";

    // A page held for long does not stop eviction of the others.
    TZEMPage* held = store.GetPage(0, 4, kType, false);
    for (int round = 0; round < 3; ++round) {
        for (int n = 0; n < 4; ++n) ValueSeenBy(store, 0, n);
    }
    EXPECT_LE(store.CachedPageCount(), 3);
    store.ReleasePage(held);
}

TEST(PageManager, CacheSizeIsBoundedAndShrinkingEvictsAtOnce) {
    const std::int32_t byDefault = TZEMPageManager::DefaultCacheSize(4096);
    EXPECT_GE(byDefault, TZEMPageManager::kMinDefaultCacheBytes / 4096);
    EXPECT_LE(byDefault, TZEMPageManager::kMaxDefaultCacheBytes / 4096);
    EXPECT_NEAR(TZEMPageManager::DefaultCacheSize(65536) * 65536.0, byDefault * 4096.0, 65536)
        << "the default is a budget of bytes";
    const struct {
        std::int32_t asked, kept;
        const char* shows;
    } cases[] = {
        {100, 100, "a size within the bounds is kept"},
        {1, TZEMPageManager::kMinCacheSize, "too small a cache is raised to the minimum"},
        {INT32_MAX, TZEMPageManager::kMaxCacheSize, "too large a cache is cut to the maximum"},
        {0, TZEMPageManager::DefaultCacheSize(64), "0 takes the default for the page size"},
        {-5, TZEMPageManager::DefaultCacheSize(64), "so does a negative size"},
    };
    for (const auto& c : cases) {
        MapStore store;
        store.SetCacheSize(c.asked);
        EXPECT_EQ(store.Capacity, c.kept) << c.shows;
    }
    MapStore store;
    for (int n = 0; n < 40; ++n) store.Seed(n, kType, static_cast<std::uint8_t>(n));
    for (int n = 0; n < 40; ++n) ValueSeenBy(store, 0, n);
    TZEMPage* held = store.GetPage(0, 39, kType, false);
    store.SetCacheSize(TZEMPageManager::kMinCacheSize);
    EXPECT_EQ(store.CachedPageCount(), TZEMPageManager::kMinCacheSize);
    EXPECT_EQ(held->GetData()[0], 39) << "a page in use stays";
    store.ReleasePage(held);
    const int before = store.reads;
    ValueSeenBy(store, 0, 39);
    EXPECT_EQ(store.reads, before) << "the most recently used pages stayed";
}

TEST(PageManager, AReadIntoAFullCacheTakesTheBufferOfThePageItEvicts) {
    MapStore store;
    store.Capacity = 3;
    for (int n = 0; n < 8; ++n) store.Seed(n, kType, static_cast<std::uint8_t>(n));
    const std::uint8_t* oldest = PageGuard(store, store.GetPage(0, 0, kType, false))->Buffer;
    ValueSeenBy(store, 0, 1);
    ValueSeenBy(store, 0, 2);
    const std::int64_t allocated = MemoryManager().AllocatedSize();
    {
        PageGuard fourth(store, store.GetPage(0, 3, kType, false));
        EXPECT_EQ(fourth->Buffer, oldest) << "page 0 left and lent its buffer";
        EXPECT_EQ(fourth->GetData()[0], 3);
    }
    for (int round = 0; round < 2; ++round) {
        for (int n = 0; n < 8; ++n) ASSERT_EQ(ValueSeenBy(store, 0, n), n) << "round " << round;
    }
    EXPECT_EQ(MemoryManager().AllocatedSize(), allocated) << "no page buffer was allocated";
    EXPECT_EQ(store.CachedPageCount(), 3);
}

TEST(PageManager, ARefusedCommitWritesNothing) {
    MapStore store;
    store.Seed(0, kType, 1);
    store.Seed(1, kType, 1);
    Change(store, 0, 0, 5);
    {
        PageGuard held(store, store.GetPage(0, 1, kType, false));
        EXPECT_ENGINE_ERROR(20152, store.Commit(0));
    }
    TZEMPage* own = store.GetPage(0, 0, kType, false);
    Change(store, 0, 1, 6);
    EXPECT_ENGINE_ERROR(20086, store.Commit(0));
    EXPECT_TRUE(store.log.empty()) << store.log.front();
    store.ReleasePage(own);
    store.Commit(0);
    EXPECT_EQ((std::vector<std::string>{"write 0", "write 1"}), store.log);
}

TEST(PageManager, NumbersComeBackAtRollbackOfNewPagesAndAfterTheWritesOfACommit) {
    MapStore store;
    store.Seed(0, kType, 1);
    store.Seed(1, kType, 1);
    {
        PageGuard fresh(store, store.AddNewPage(0, kType));
        EXPECT_EQ(fresh->PageNo, 2);
        EXPECT_EQ(fresh->PageType(), kType);
        EXPECT_TRUE(fresh->Modified);
    }
    EXPECT_TRUE(store.SessionHasChanges(0));
    store.Rollback(0);
    EXPECT_FALSE(store.SessionHasChanges(0));
    EXPECT_EQ(store.log.back(), "free 2");
    EXPECT_EQ(store.CachedPageCount(), 0);

    store.log.clear();
    ValueSeenBy(store, 1, 1);  // another session has page 1 cached
    store.RemovePage(0, 1);
    store.RemovePage(0, 1);  // scheduled once
    Change(store, 0, 0, 7);
    store.Commit(0);
    EXPECT_EQ((std::vector<std::string>{"write 0", "free 1"}), store.log);
    EXPECT_EQ(store.CachedPageCount(), 1) << "the freed page left the cache";
}

TEST(PageManager, PendingPagesAndBufferResizing) {
    MapStore store;
    store.Seed(0, kType, 1);
    Change(store, 0, 0, 1);
    EXPECT_ENGINE_ERROR(20097, store.CheckNoPendingPages());
    PageGuard page(store, store.GetPage(0, 0, kType, false));
    EXPECT_ENGINE_ERROR(20039, page->ResizeBuffer(63));
    page->ResizeBuffer(200);
    EXPECT_EQ(page->GetData()[0], 1);
}

// The cache against a model: committed pages plus one overlay per session, under random
// reads, changes, new pages, commits and rollbacks, with a cache small enough to evict.
TEST(PageManager, MatchesAModelOfCommittedPagesAndSessionOverlays) {
    const unsigned seed = 7321;
    std::mt19937 rng(seed);
    MapStore store;
    store.Capacity = 4;
    std::map<std::int32_t, std::uint8_t> committed;
    std::map<std::int32_t, std::map<std::int32_t, std::uint8_t>> overlay;
    std::map<std::int32_t, std::set<std::int32_t>> created;
    for (int n = 0; n < 12; ++n) {
        store.Seed(n, kType, static_cast<std::uint8_t>(n));
        committed[n] = static_cast<std::uint8_t>(n);
    }
    auto visible = [&](std::int32_t session) {
        auto pages = committed;
        for (auto [no, value] : overlay[session]) pages[no] = value;
        return pages;
    };
    for (int step = 0; step < 3000; ++step) {
        const std::int32_t session = static_cast<std::int32_t>(rng() % 3);
        auto pages = visible(session);
        auto it = pages.begin();
        std::advance(it, rng() % pages.size());
        const std::int32_t no = it->first;
        const std::uint8_t value = static_cast<std::uint8_t>(rng());
        switch (rng() % 10) {
            case 0:
            case 1:
            case 2:
                ASSERT_EQ(ValueSeenBy(store, session, no), it->second)
                    << "seed " << seed << " step " << step;
                break;
            case 3:
            case 4:
            case 5:
                // Another session's uncommitted change is never overwritten by this model.
                if (std::any_of(overlay.begin(), overlay.end(), [&](auto& o) {
                        return o.first != session && o.second.count(no);
                    })) {
                    break;
                }
                Change(store, session, no, value);
                overlay[session][no] = value;
                break;
            case 6: {
                PageGuard fresh(store, store.AddNewPage(session, kType));
                fresh->GetData()[0] = value;
                overlay[session][fresh->PageNo] = value;
                created[session].insert(fresh->PageNo);
                break;
            }
            case 7:
            case 8:
                store.Commit(session);
                for (auto [n, v] : overlay[session]) committed[n] = v;
                overlay.erase(session);
                created.erase(session);
                break;
            default:
                store.Rollback(session);
                for (std::int32_t n : created[session]) committed.erase(n);
                overlay.erase(session);
                created.erase(session);
                break;
        }
        ASSERT_LE(store.CachedPageCount(), store.Capacity) << "seed " << seed;
    }
    for (std::int32_t s = 0; s < 3; ++s) {
        store.Commit(s);
        for (auto [n, v] : overlay[s]) committed[n] = v;
    }
    for (auto [no, value] : committed) {
        ASSERT_EQ(store.pages.at(no)[40], value) << "seed " << seed << " page " << no;
    }
}

// The cache's shortcuts against the paths they replace: pages handed out through the handles
// of earlier lookups against lookups every time, the evicted page's object made the page read
// against a new object for every read, the hash node of the number let go of kept for the next
// against a node each time. Three sessions read, change, hold, add and remove pages of a store
// that reuses freed numbers, with more numbers than handle slots and a cache of four pages,
// mark some changed pages to be written unenciphered (a page read again from the store is
// enciphered), damage stored pages (a read that misses the cache raises, a cached copy is
// served), and commit (refused while a page is held) and roll back. Every page handed out is the
// object a lookup hands out next, and shows what the session sees in a model of committed pages and
// overlays; the transcript of values, errors, which pages are enciphered and the cache's page
// counts and the stored bytes are the same with the shortcut off. The handles' slots that grow
// with the pages cached run the script over a cache of a hundred pages, through which the
// handles grow past the numbers' slots of the start, forgetting every handle each time.
struct HandleScript {
    std::vector<std::string> transcript;
    std::vector<std::vector<std::uint8_t>> stored;
    std::size_t handleSlots = 0;  // at the end
};

HandleScript RunHandleScript(unsigned seed, std::int32_t capacity) {
    std::mt19937 rng(seed);
    test::MemoryPageStore store(64);
    store.Capacity = capacity;
    HandleScript script;
    std::map<std::int32_t, std::uint8_t> committed;
    std::map<std::int32_t, std::map<std::int32_t, std::uint8_t>> overlay;
    std::map<std::int32_t, std::set<std::int32_t>> created, removed;
    std::map<std::int32_t, TZEMPage*> held;
    auto log = [&](std::string line) { script.transcript.push_back(std::move(line)); };
    // Runs an operation; an engine error is logged by its code and ends it.
    auto attempt = [&](const std::string& what, const std::function<void()>& operation) {
        try {
            operation();
            return true;
        } catch (const EZEMException& e) {
            log(what + " raised " + std::to_string(e.NativeError()));
            return false;
        }
    };
    for (std::int32_t n = 0; n < 150; ++n) {
        PageGuard fresh(store, store.AddNewPage(0, kType));
        fresh->GetData()[0] = static_cast<std::uint8_t>(n);
        committed[fresh->PageNo] = static_cast<std::uint8_t>(n);
    }
    store.Commit(0);
    for (int step = 0; step < 4000; ++step) {
        const std::int32_t session = static_cast<std::int32_t>(rng() % 3);
        std::map<std::int32_t, std::uint8_t> seen = committed;
        for (auto [no, value] : overlay[session]) seen[no] = value;
        for (std::int32_t no : removed[session]) seen.erase(no);
        for (const auto& [other, numbers] : created) {
            if (other != session) {
                for (std::int32_t no : numbers) seen.erase(no);
            }
        }
        auto it = seen.begin();
        std::advance(it, rng() % seen.size());
        const std::int32_t no = it->first;
        const auto value = static_cast<std::uint8_t>(rng());
        const std::string at = "step " + std::to_string(step) + " session " +
                               std::to_string(session) + " page " + std::to_string(no);
        const unsigned op = rng() % 21;
        if (op < 8) {
            TZEMPage* page = nullptr;
            if (!attempt(at + " read", [&] { page = store.GetPage(session, no, kType, false); })) {
                continue;
            }
            TZEMPage* looked = nullptr;
            {
                const test::ScopedSwitch lookUp(TZEMPageManager::KnownHandlesAllowed, false);
                looked = store.GetPage(session, no, kType, false);
            }
            const std::uint8_t shown = page->GetData()[0];
            const bool enciphered = page->Encrypt;
            store.ReleasePage(looked);
            store.ReleasePage(page);
            EXPECT_EQ(page, looked) << at << ": not the page a lookup finds";
            EXPECT_EQ(shown, it->second) << at;
            log(at + " shows " + std::to_string(shown) + (enciphered ? "" : " unenciphered") +
                ", cached " + std::to_string(store.CachedPageCount()) + ", held " +
                std::to_string(store.HeldPageCount()));
        } else if (op < 12) {
            // Another session's uncommitted change is never overwritten by this model, and a
            // session changes nothing while it holds a page (a change to a held page stays in
            // the cache until its last use ends, past a rollback).
            if (held.count(session) != 0 ||
                std::any_of(overlay.begin(), overlay.end(), [&](const auto& o) {
                    return o.first != session && o.second.count(no) != 0;
                })) {
                continue;
            }
            const bool changed = attempt(at + " change", [&] {
                PageGuard page(store, store.GetPage(session, no, kType, false));
                page->GetData()[0] = value;
                page->Modified = true;
                // As the pages of internal files are written; a page read again from the
                // store is enciphered as any other.
                if (value % 4 == 0) page->Encrypt = false;
            });
            if (changed) overlay[session][no] = value;
        } else if (op < 14) {
            if (held.count(session) != 0) {
                store.ReleasePage(held[session]);
                held.erase(session);
            } else {
                attempt(at + " hold",
                        [&] { held[session] = store.GetPage(session, no, kType, false); });
            }
        } else if (op < 15) {
            PageGuard fresh(store, store.AddNewPage(session, kType));
            fresh->GetData()[0] = value;
            overlay[session][fresh->PageNo] = value;
            created[session].insert(fresh->PageNo);
            log(at + " new page " + std::to_string(fresh->PageNo));
        } else if (op < 16) {
            if (created[session].count(no) == 0 || held.count(session) != 0) continue;
            store.RemovePage(session, no);
            removed[session].insert(no);
        } else if (op < 19) {
            if (!attempt(at + " commit", [&] { store.Commit(session); })) continue;
            for (auto [n, v] : overlay[session]) committed[n] = v;
            for (std::int32_t n : removed[session]) committed.erase(n);
            overlay.erase(session);
            created.erase(session);
            removed.erase(session);
        } else if (op < 20) {
            if (!attempt(at + " rollback", [&] { store.Rollback(session); })) continue;
            for (std::int32_t n : created[session]) committed.erase(n);
            overlay.erase(session);
            created.erase(session);
            removed.erase(session);
        } else if (std::vector<std::uint8_t>& bytes = store.Stored(no); !bytes.empty()) {
            // Another page type: read from the store, the page raises 20153.
            StoreLE<std::uint16_t>(bytes.data() + page_header::kPageType,
                                   static_cast<std::uint16_t>(kType + 1));
            log(at + " damaged");
        }
    }
    for (auto [session, page] : held) store.ReleasePage(page);
    for (std::int32_t s = 0; s < 3; ++s) store.Commit(s);
    // Page versions start at random values; the rest of every page is compared.
    for (std::int32_t n = 0; n < store.GetPageCount(); ++n) {
        std::vector<std::uint8_t> bytes = store.Stored(n);
        if (!bytes.empty()) std::fill_n(bytes.begin() + page_header::kVersion, 4, 0);
        script.stored.push_back(std::move(bytes));
    }
    script.handleSlots = store.HandleSlotCount();
    return script;
}

// Pages read in turn through a cache of a hundred pages, past the numbers' slots the handles
// start with: the handles grow with the pages cached, and the pages read first leave the
// cache (their objects made the pages read after them). Read again, each is its own page with
// its own bytes, with the slots grown and kept few, never the object that took its place.
TEST(PageManager, PagesEvictedAfterTheHandlesGrewAreReadAgainNotTakenFromTheirHandles) {
    for (const bool grown : {true, false}) {
        SCOPED_TRACE(grown ? "slots grown" : "slots kept few");
        const test::ScopedSwitch slots(TZEMPageManager::HandlesFitCacheAllowed, grown);
        test::MemoryPageStore store(64);
        store.Capacity = 100;
        constexpr std::int32_t kPages = 200;
        for (std::int32_t n = 0; n < kPages; ++n) {
            PageGuard fresh(store, store.AddNewPage(0, kType));
            fresh->GetData()[0] = static_cast<std::uint8_t>(fresh->PageNo);
        }
        store.Commit(0);
        for (std::int32_t n = 0; n < kPages; ++n) {
            PageGuard page(store, store.GetPage(0, n, kType, false));
        }
        EXPECT_EQ(store.HandleSlotCount() > TZEMPageHandles::kFewSlots, grown);
        for (std::int32_t n = 0; n < kPages; ++n) {
            PageGuard page(store, store.GetPage(0, n, kType, false));
            ASSERT_EQ(page->PageNo, n);
            ASSERT_EQ(page->GetData()[0], static_cast<std::uint8_t>(n));
        }
    }
}

TEST(PageManager, ShortcutsOfTheCacheHandOutWhatThePathsTheyReplaceDo) {
    const struct {
        const char* name;
        bool* allowed;
        std::int32_t capacity;  // of the cache, in pages
    } shortcuts[] = {
        {"handles of earlier lookups", &TZEMPageManager::KnownHandlesAllowed, 4},
        {"evicted page objects made the pages read", &TZEMPageManager::RecycledPageObjectsAllowed,
         4},
        {"the hash node of the last number let go of", &TZEMSortedPageList::KeptHashNodeAllowed, 4},
        {"the cache's places in an open-addressed table",
         &TZEMSortedPageList::OpenAddressedPlacesAllowed, 4},
        {"that table asked alone", &TZEMSortedPageList::TableFindsAloneAllowed, 4},
        {"a session without modified pages passed over",
         &TZEMPageManager::ModifiedCountsFirstAllowed, 4},
        {"handle slots grown with the pages cached", &TZEMPageManager::HandlesFitCacheAllowed, 100},
    };
    for (const auto& shortcut : shortcuts) {
        for (const unsigned seed : {20261215u, 3u, 4u}) {
            SCOPED_TRACE(::testing::Message() << shortcut.name << ", seed " << seed);
            HandleScript on, off;
            {
                SCOPED_TRACE("on");
                on = RunHandleScript(seed, shortcut.capacity);
            }
            {
                SCOPED_TRACE("off");
                const test::ScopedSwitch pathReplaced(*shortcut.allowed, false);
                off = RunHandleScript(seed, shortcut.capacity);
            }
            if (shortcut.allowed == &TZEMPageManager::HandlesFitCacheAllowed) {
                EXPECT_GT(on.handleSlots, TZEMPageHandles::kFewSlots);
                EXPECT_EQ(off.handleSlots, TZEMPageHandles::kFewSlots);
            }
            ASSERT_EQ(on.transcript.size(), off.transcript.size());
            for (std::size_t i = 0; i < on.transcript.size(); ++i) {
                ASSERT_EQ(on.transcript[i], off.transcript[i]);
            }
            ASSERT_EQ(on.stored.size(), off.stored.size());
            for (std::size_t n = 0; n < on.stored.size(); ++n) {
                ASSERT_EQ(on.stored[n], off.stored[n]) << "page " << n;
            }
        }
    }
}

}  // namespace
}  // namespace orlo::engine
