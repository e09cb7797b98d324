/*
 * Keeps a table's BLOB values in pages of its file and, while record buffers use them, in memory
 * caches. A column's slot in a buffer holds the stored reference and a cache handle; LoadedCache
 * fills the cache from the pages on first use, and ReplaceCache puts a changed value there, marked
 * Modified. SaveBlob later writes that value, deletes the one it replaces and sets the new
 * reference. Small values share pages whose used bytes PageIndex counts; a large value has pages
 * of its own, found through a page list.
 */
#include "engine/storage/records/disk_blob_manager.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/bits_array.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/streams/stream_fields.h"
#include "engine/foundation/streams/temporary_stream.h"
#include "engine/storage/file/page.h"
#include "engine/storage/file/page_manager.h"
#include "engine/storage/index/btree_page.h"
#include "engine/storage/records/base_record_manager.h"
#include "engine/storage/records/blob_cache_stream.h"
#include "engine/storage/records/field_manager.h"
#include "engine/storage/records/small_blob_page.h"
#include "engine/storage/session/local_blob_stream.h"
#include "engine/storage/tables/table_data.h"

namespace orlo::engine {

namespace {

// Body offsets of a large value's first page, after its entry header.
constexpr std::int32_t kPackedSizeAt = 6;
// The list fields fill bytes 22 to 31 of the head: a 4-byte page number, a 2-byte offset and a
// 4-byte count. The value's bytes follow directly at 32, so these offsets cannot shift without
// making stored values unreadable.
constexpr std::int32_t kListPageAt = 22;
constexpr std::int32_t kListOffsetAt = 26;
constexpr std::int32_t kListCountAt = 28;
constexpr std::int32_t kListEntrySize = 4;

// Index root codes of the table's metadata stream.
constexpr std::int32_t kLoadRootCode = 20174;
constexpr std::int32_t kSaveRootCode = 20175;

[[noreturn]] void RaiseDamaged(std::int32_t pageNo) {
    throw EZEMException::CreateFmt(
        20173, "Invalid blob page. Possible data corruption. Page number: %d", pageNo);
}

}  // namespace

TZEMDiskBlobManager::TZEMDiskBlobManager(TZEMPageManager* pageManager)
    : PageManager(pageManager), PageIndex(pageManager) {}

// The spare cache is not listed and so does not count here; a cache still listed under a handle
// raises the error.
void TZEMDiskBlobManager::CheckNoCaches() const {
    if (CacheCount() > 0) throw EZEMException(20150, "Blob cache not released");
}

// Reads at the stream's current position the four bytes that SaveIndexRoot writes, so both must be
// called at the same point of the metadata stream.
void TZEMDiskBlobManager::LoadIndexRoot(TStream& stream) {
    PageIndex.SetRootPageNo(ReadFieldChecked<std::int32_t>(stream, kLoadRootCode));
}

void TZEMDiskBlobManager::SaveIndexRoot(TStream& stream) {
    WriteFieldChecked<std::int32_t>(stream, PageIndex.RootPageNo, kSaveRootCode);
}

void TZEMDiskBlobManager::CreatePageIndex() {
    PageIndex.CreateTree(TZEMPageManager::kInternalSession);
}

std::int32_t TZEMDiskBlobManager::BodySize() const {
    return PageManager->DataSize;
}

// The bound is strict: with a body of 1000 bytes a packed size of 975 is small, and 976 goes to
// pages of its own. The unpacked size plays no part, so a long value that packs well may still be
// small.
bool TZEMDiskBlobManager::IsSmall(std::int64_t packedSize) const {
    return packedSize + 24 < BodySize();
}

// Lists a cache and gives back its handle, which is its index in caches_ plus 1, so that 0 in a
// slot can mean none. Freed handles are used again before the list grows. Growing may move the
// elements, so a pointer got from ListedCache holds only until the next cache is made.
TZEMBlobCache& TZEMDiskBlobManager::NewCache(const std::uint8_t* buffer, std::int32_t fieldNo,
                                             std::uint32_t& handle, bool forRead) {
    // The spare is taken only where no stream still reads it: its Data is then written over.
    std::shared_ptr<TZEMBlobCache> cache;
    // A reused spare still has its old Data, which ReadLarge frees before it sets its own.
    // ReplaceCache assigns Data without looking at an old block, so it needs a cache that starts
    // with nil. A use count of 1 means that spare_ is the sole owner.
    if (SpareCacheAllowed && forRead && spare_ != nullptr && spare_.use_count() == 1) {
        cache = std::move(spare_);
        cache->BlockCount = 0;
        cache->Size = 0;
        cache->Modified = false;
    } else {
        cache = std::make_shared<TZEMBlobCache>();
    }
    cache->Buffer = buffer;
    cache->FieldNo = fieldNo;
    if (freeHandles_.empty()) {
        caches_.push_back(std::move(cache));
        handle = static_cast<std::uint32_t>(caches_.size());
    } else {
        handle = freeHandles_.back();
        caches_[handle - 1] = std::move(cache);
        freeHandles_.pop_back();
    }
    return *caches_[handle - 1];
}

// A slot's bytes can be copied along with a record buffer, and a freed handle can come to name
// another value. So a handle counts only when the cache was made for this very buffer address and
// column; otherwise the answer is null, as for a slot without a cache.
const std::shared_ptr<TZEMBlobCache>* TZEMDiskBlobManager::ListedCache(std::uint32_t handle,
                                                                       const std::uint8_t* buffer,
                                                                       std::int32_t fieldNo) const {
    if (handle == 0 || handle > caches_.size()) return nullptr;
    const std::shared_ptr<TZEMBlobCache>& cache = caches_[handle - 1];
    if (cache == nullptr || cache->Buffer != buffer || cache->FieldNo != fieldNo) return nullptr;
    return &cache;
}

TZEMBlobCache* TZEMDiskBlobManager::FindCache(std::uint32_t handle, const std::uint8_t* buffer,
                                              std::int32_t fieldNo) const {
    const std::shared_ptr<TZEMBlobCache>* cache = ListedCache(handle, buffer, fieldNo);
    return cache == nullptr ? nullptr : cache->get();
}

// Empties the list entry and offers the handle for reuse. A stream that shares the cache goes on
// reading it, since just the manager's share is given up. The handle bytes in the record buffer
// are not touched here; FreeBlobCache zeroes them.
void TZEMDiskBlobManager::FreeCache(std::uint32_t handle) noexcept {
    if (handle == 0 || handle > caches_.size() || !caches_[handle - 1]) return;
    std::shared_ptr<TZEMBlobCache>& cache = caches_[handle - 1];
    bool small = false;
    try {
        // The spare holds at most one page body of packed bytes, so a large value's block is not
        // kept for it. If the size cannot be read, small stays false and the cache is let go.
        small = cache->Data == nullptr || cache->PackedSize() <= BodySize();
    } catch (...) {  // a damaged block is not kept
    }
    if (SpareCacheAllowed && small) {
        // The move leaves the list entry null, which ListedCache and CacheCount take as empty. The
        // manager's share in an earlier spare ends here.
        spare_ = std::move(cache);
    } else {
        cache.reset();
    }
    try {
        freeHandles_.push_back(handle);
    } catch (...) {  // the slot stays empty and is simply not reused
    }
}

std::int32_t TZEMDiskBlobManager::CacheCount() const {
    return static_cast<std::int32_t>(
        std::count_if(caches_.begin(), caches_.end(), [](const auto& c) { return c != nullptr; }));
}

// Fills ref with the place of the new value. The arguments replaced and place serve the small path
// alone: a large value gets new pages and so never joins the page of the entry it replaces.
void TZEMDiskBlobManager::WriteBlob(std::int32_t sessionId, const TZEMBlobCache& cache,
                                    TZEMBlobRef& ref, const TZEMBlobRef* replaced,
                                    TZEMSmallBlobPage::EntryPlace* place) {
    if (IsSmall(cache.PackedSize())) {
        WriteSmall(sessionId, cache, ref, replaced, place);
    } else {
        WriteLarge(sessionId, cache, ref);
    }
}

// Puts the value into a page that PageIndex reports as having room, or into a new one, and then
// counts its bytes. The entry header is part of needed, and the same number goes to the search and
// to the count.
void TZEMDiskBlobManager::WriteSmall(std::int32_t sessionId, const TZEMBlobCache& cache,
                                     TZEMBlobRef& ref, const TZEMBlobRef* replaced,
                                     TZEMSmallBlobPage::EntryPlace* place) {
    const auto needed =
        static_cast<std::int32_t>(cache.PackedSize() + TZEMSmallBlobPage::kEntryHeaderSize);
    std::int32_t pageNo = -1;
    // Adding the value changes no index page, so the entry found for the page still names it
    // when its used bytes are added (AddAmount checks that it does).
    TZEMBTreePageIndex::TEntryHint entry;
    std::unique_ptr<TZEMBTreePage> leaf;
    const bool counted = FoundEntryCountedAllowed;
    const bool found =
        PageIndex.FindPageWithRoom(sessionId, needed, pageNo, counted ? &entry : nullptr, &leaf);
    TZEMPage* page = found ? PageManager->GetPage(sessionId, pageNo, kBlobPageType, true)
                           : PageManager->AddNewPage(sessionId, kBlobPageType);
    // Only a small value's id names an entry (0x00FF may name a large value).
    const bool notes = place != nullptr && replaced != nullptr && found &&
                       replaced->PageNo == pageNo &&
                       replaced->BlobID != TZEMBlobRef::kLargeBlobID &&
                       replaced->BlobID != TZEMBlobRef::kAmbiguousBlobID;
    {
        PageGuard guard(*PageManager, page);
        // The used bytes are passed as a function, so the index is searched for them only if
        // AddBlob asks; a new page has none. When the replaced entry lies on this same page, its
        // id goes along so that its place is noted for the delete SaveBlob does next.
        TZEMSmallBlobPage(page).AddBlob(
            cache, ref, [&] { return found ? PageIndex.GetUsedBytes(sessionId, pageNo) : 0; },
            notes ? replaced->BlobID : 0, notes ? place : nullptr);
    }
    // AddBlob has filled ref.PageNo, which is right for a found page and for a new one alike,
    // while pageNo names only a found page.
    PageIndex.AddUsedBytes(sessionId, needed, ref.PageNo, counted ? &entry : nullptr, &leaf);
}

// Spreads the packed bytes over new pages, then writes the list of those pages. With a body of
// 1000 bytes and 2500 packed, the first page takes 968 behind its 32-byte head, the second 1000
// and the third 532; the list of 3 numbers then starts at offset 532 of the third page. These
// pages are not entered in PageIndex, so the search for room does not offer them to small values.
void TZEMDiskBlobManager::WriteLarge(std::int32_t sessionId, const TZEMBlobCache& cache,
                                     TZEMBlobRef& ref) {
    const std::int32_t body = BodySize();
    const std::int64_t packed = cache.PackedSize();
    const auto* source = static_cast<const std::uint8_t*>(cache.Data);

    // The first page stays held to the end, because the list's place and count go into its head
    // after the data has been laid out.
    PageGuard first(*PageManager, PageManager->AddNewPage(sessionId, kBlobPageType));
    std::uint8_t* head = first->GetData();
    TZEMBlobEntryHeader{TZEMBlobRef::kLargeBlobID, cache.BlockCount, packed, cache.Size}.Store(
        head);
    ref = {first->PageNo, TZEMBlobRef::kLargeBlobID};

    // Data: from 32 on the first page, then whole pages.
    std::vector<std::int32_t> dataPages{first->PageNo};
    std::int64_t done = 0;
    std::int32_t position = kLargeDataStart;
    std::unique_ptr<PageGuard> current;
    TZEMPage* page = first.get();
    for (;;) {
        const auto take =
            static_cast<std::int32_t>(std::min<std::int64_t>(packed - done, body - position));
        std::memcpy(page->GetData() + position, source + done, static_cast<std::size_t>(take));
        page->Modified = true;
        done += take;
        position += take;
        if (done == packed) break;
        current = std::make_unique<PageGuard>(*PageManager,
                                              PageManager->AddNewPage(sessionId, kBlobPageType));
        page = current->get();
        dataPages.push_back(page->PageNo);
        position = 0;
    }

    // The page list: after the data when room is left, else from a page of its own.
    if (position == body) {
        // With a body of 1000 and 1968 packed bytes, the data ends exactly at a page's end (968 +
        // 1000). The list then starts on a third page, which is not itself one of the listed data
        // pages.
        current = std::make_unique<PageGuard>(*PageManager,
                                              PageManager->AddNewPage(sessionId, kBlobPageType));
        page = current->get();
        position = 0;
    }
    // The place noted here can have fewer than 4 bytes left: 1966 packed bytes end at offset 998
    // of a 1000-byte body. The loop below then puts the first number on a following page, and
    // ReadLargeLayout steps over the same gap.
    StoreLE<std::int32_t>(head + kListPageAt, page->PageNo);
    StoreLE<std::uint16_t>(head + kListOffsetAt, static_cast<std::uint16_t>(position));
    StoreLE<std::int32_t>(head + kListCountAt, static_cast<std::int32_t>(dataPages.size()));
    for (std::int32_t number : dataPages) {
        if (position + kListEntrySize > body) {
            // The new page gets a guard of its own until the old one has its link: assigning to
            // current at once would let go of a page that is still to be changed.
            auto next = std::make_unique<PageGuard>(
                *PageManager, PageManager->AddNewPage(sessionId, kBlobPageType));
            page->SetNextPage(next->get()->PageNo);
            page->Modified = true;
            current = std::move(next);
            page = current->get();
            position = 0;
        }
        StoreLE<std::int32_t>(page->GetData() + position, number);
        page->Modified = true;
        position += kListEntrySize;
    }
    first->Modified = true;
}

// Reads the head and walks the page list without reading the data, for ReadLarge and DeleteLarge.
// The head's sizes and count are checked before they serve as an allocation size or a loop bound.
TZEMDiskBlobManager::LargeLayout TZEMDiskBlobManager::ReadLargeLayout(std::int32_t sessionId,
                                                                      const TZEMBlobRef& ref) {
    const std::int32_t body = BodySize();
    LargeLayout layout;
    std::int32_t listPage, listOffset, listCount;
    {
        PageGuard first(*PageManager,
                        PageManager->GetPage(sessionId, ref.PageNo, kBlobPageType, true));
        const std::uint8_t* head = first->GetData();
        const auto header = TZEMBlobEntryHeader::Load(head);
        layout.blockCount = header.BlockCount;
        layout.packedSize = header.PackedSize;
        layout.size = header.Size;
        listPage = LoadLE<std::int32_t>(head + kListPageAt);
        listOffset = LoadLE<std::uint16_t>(head + kListOffsetAt);
        listCount = LoadLE<std::int32_t>(head + kListCountAt);
    }
    // The writer takes exactly the pages the packed size needs: n pages hold n x body - 32.
    const std::int64_t packed = layout.packedSize;
    // The packed size is held to kMaxBlockSize because ReadLarge gathers the value in one memory
    // block. An offset equal to the body passes, and the walk then goes on to the next page.
    if (packed < 0 || packed > TZEMMemoryManager::kMaxBlockSize || listCount < 1 ||
        listOffset > body || layout.size < 0) {
        RaiseDamaged(ref.PageNo);
    }
    // Rounds the head and the packed bytes up to whole pages: 2500 bytes with a body of 1000 give
    // (2500 + 32 + 999) / 1000 = 3. As the stored count must match, the reserve below is bounded
    // by the checked packed size.
    const std::int64_t needed = (packed + kLargeDataStart + body - 1) / body;
    if (listCount != std::max<std::int64_t>(needed, 1)) RaiseDamaged(ref.PageNo);

    layout.dataPages.reserve(static_cast<std::size_t>(listCount));
    std::int32_t pageNo = listPage;
    std::int32_t position = listOffset;
    std::unique_ptr<PageGuard> page;
    // Each list page holds at least one entry, so a chain longer than the list is a loop.
    while (static_cast<std::int32_t>(layout.dataPages.size()) < listCount) {
        // The first pass loads the page named in the head and keeps its offset; later passes
        // follow NextPage and start at 0. After a load the loop tests again, as the start page may
        // have no room for even one number.
        if (!page || position + kListEntrySize > body) {
            if (page) {
                pageNo = page->get()->NextPage();
                position = 0;
            }
            // Lets in one list page more than there are entries, since the start page may have
            // under 4 bytes left and hold none. A longer chain, or a page number below 0 before
            // the list is full, counts as damage.
            if (pageNo < 0 || static_cast<std::int32_t>(layout.listPages.size()) > listCount) {
                RaiseDamaged(ref.PageNo);
            }
            page = std::make_unique<PageGuard>(
                *PageManager, PageManager->GetPage(sessionId, pageNo, kBlobPageType, true));
            layout.listPages.push_back(pageNo);
            continue;
        }
        layout.dataPages.push_back(LoadLE<std::int32_t>(page->get()->GetData() + position));
        position += kListEntrySize;
    }
    // WriteLarge puts the head page's own number first, so another number here means that ref does
    // not name the head of this list.
    if (layout.dataPages.front() != ref.PageNo) RaiseDamaged(ref.PageNo);
    return layout;
}

// Gathers the value in a separate block and touches the cache only after the last page is read. If
// a page fails, the block frees itself and the cache is as it was, so ReadBlob can still try the
// small reading with it.
void TZEMDiskBlobManager::ReadLarge(std::int32_t sessionId, TZEMBlobCache& cache,
                                    const TZEMBlobRef& ref) {
    const LargeLayout layout = ReadLargeLayout(sessionId, ref);
    const std::int32_t body = BodySize();
    TZEMMemoryBlock data(std::max<std::int64_t>(layout.packedSize, 1));
    std::int64_t done = 0;
    std::int32_t position = kLargeDataStart;
    for (std::int32_t pageNo : layout.dataPages) {
        PageGuard page(*PageManager, PageManager->GetPage(sessionId, pageNo, kBlobPageType, true));
        // The page count was checked against the packed size, so the parts add up to it, as in 968
        // + 1000 + 532 = 2500.
        const auto take = static_cast<std::int32_t>(
            std::min<std::int64_t>(layout.packedSize - done, body - position));
        std::memcpy(data.bytes() + done, page->GetData() + position,
                    static_cast<std::size_t>(take));
        done += take;
        position = 0;
    }
    cache.FreeData();
    // The block has at least 1 byte, so for an empty value it is not handed over: the cache would
    // report a packed size of 1. After the release the cache owns the block.
    if (layout.packedSize > 0) cache.Data = data.release();
    cache.BlockCount = layout.blockCount;
    cache.Size = layout.size;
    cache.Modified = false;
}

void TZEMDiskBlobManager::ReadSmall(std::int32_t sessionId, TZEMBlobCache& cache,
                                    const TZEMBlobRef& ref) {
    PageGuard page(*PageManager, PageManager->GetPage(sessionId, ref.PageNo, kBlobPageType, true));
    TZEMSmallBlobPage(page.get()).ReadBlob(cache, ref);
}

// Tells whether the packed size and the page count in the head fit together as a large value's do:
// for 3 pages of 1000 bytes, a size above 1000 and below 3000, such as 2500. This is a likeness
// and no proof, since a small entry's bytes may fit by chance. A page that cannot be read counts
// as not large.
bool TZEMDiskBlobManager::LooksLarge(std::int32_t sessionId, const TZEMBlobRef& ref) noexcept {
    try {
        PageGuard first(*PageManager,
                        PageManager->GetPage(sessionId, ref.PageNo, kBlobPageType, true));
        const std::uint8_t* head = first->GetData();
        const auto packed = LoadLE<std::int64_t>(head + kPackedSizeAt);
        const std::int64_t count = LoadLE<std::int32_t>(head + kListCountAt);
        const std::int64_t body = BodySize();
        return (count - 2) * body < packed && packed < count * body;
    } catch (...) {
        return false;
    }
}

// A page that cannot be read counts as holding no such entry. DeleteBlob asks this before it takes
// an ambiguous reference as a small one.
bool TZEMDiskBlobManager::HoldsSmallEntry(std::int32_t sessionId, const TZEMBlobRef& ref) noexcept {
    try {
        PageGuard page(*PageManager,
                       PageManager->GetPage(sessionId, ref.PageNo, kBlobPageType, true));
        return TZEMSmallBlobPage(page.get()).HoldsEntry(ref.BlobID);
    } catch (...) {
        return false;
    }
}

// The id 0xFFFF is read as large and other ids but 0x00FF as small. For 0x00FF an EZEMException
// from the first reading is dropped and the caller sees the outcome of the second; other
// exceptions pass through at once.
void TZEMDiskBlobManager::ReadBlob(std::int32_t sessionId, TZEMBlobCache& cache,
                                   const TZEMBlobRef& ref) {
    if (!ref.Stored()) throw EZEMException(20171, "Cannot find blob field");
    if (ref.BlobID == TZEMBlobRef::kLargeBlobID) return ReadLarge(sessionId, cache, ref);
    if (ref.BlobID != TZEMBlobRef::kAmbiguousBlobID) return ReadSmall(sessionId, cache, ref);
    // The likelier reading first, the other when it fails.
    const bool large = LooksLarge(sessionId, ref);
    try {
        return large ? ReadLarge(sessionId, cache, ref) : ReadSmall(sessionId, cache, ref);
    } catch (const EZEMException&) {
    }
    return large ? ReadSmall(sessionId, cache, ref) : ReadLarge(sessionId, cache, ref);
}

// Removes the entry, and the page too when that was its last entry. DeleteBlob reports the bytes
// in freed, so the index can be brought up to date only after it.
void TZEMDiskBlobManager::DeleteSmall(std::int32_t sessionId, const TZEMBlobRef& ref,
                                      const TZEMSmallBlobPage::EntryPlace* place) {
    std::int32_t freed = 0;
    {
        PageGuard page(*PageManager,
                       PageManager->GetPage(sessionId, ref.PageNo, kBlobPageType, true));
        TZEMSmallBlobPage small(page.get());
        small.DeleteBlob(ref, freed, place);
        if (small.GetBlobCount() == 0) PageManager->RemovePage(sessionId, ref.PageNo);
    }
    PageIndex.RemoveUsedBytes(sessionId, freed, ref.PageNo);
}

void TZEMDiskBlobManager::DeleteLarge(std::int32_t sessionId, const TZEMBlobRef& ref) {
    // The whole layout is read before a page is removed, since the page numbers lie in pages that
    // are about to go.
    const LargeLayout layout = ReadLargeLayout(sessionId, ref);
    for (std::int32_t pageNo : layout.dataPages) PageManager->RemovePage(sessionId, pageNo);
    for (std::int32_t pageNo : layout.listPages) {
        // The list may start on the last data page, which the loop above has already removed. With
        // data pages 7, 8, 9 and the list on 9, the test keeps 9 from being removed twice.
        if (pageNo != layout.dataPages.back()) PageManager->RemovePage(sessionId, pageNo);
    }
}

// Resets ref to no value at the end, which DeleteFieldBlob copies into its buffer. If an exception
// leaves the method, ref still names the value.
void TZEMDiskBlobManager::DeleteBlob(std::int32_t sessionId, TZEMBlobRef& ref,
                                     const TZEMSmallBlobPage::EntryPlace* place) {
    if (!ref.Stored()) throw EZEMException(20171, "Cannot find blob field");
    if (ref.BlobID == TZEMBlobRef::kLargeBlobID) {
        DeleteLarge(sessionId, ref);
    } else if (ref.BlobID != TZEMBlobRef::kAmbiguousBlobID) {
        DeleteSmall(sessionId, ref, place);
    } else if (LooksLarge(sessionId, ref)) {
        // A guess frees nothing: the large layout is read and checked whole first, and
        // the small reading is taken only when the page really holds such an entry.
        try {
            DeleteLarge(sessionId, ref);
        } catch (const EZEMException&) {
            if (!HoldsSmallEntry(sessionId, ref)) throw;
            // No place is passed on, as WriteSmall notes none for the id 0x00FF.
            DeleteSmall(sessionId, ref);
        }
    } else if (HoldsSmallEntry(sessionId, ref)) {
        DeleteSmall(sessionId, ref);
    } else {
        DeleteLarge(sessionId, ref);
    }
    ref = {-1, TZEMBlobRef::kLargeBlobID};
}

// ---- record level ----

std::uint8_t* TZEMDiskBlobManager::Slot(std::uint8_t* buffer, std::int32_t fieldNo) const {
    // A BLOB column's slot has the 6-byte reference first and the 4-byte cache handle behind it,
    // at offset kSize.
    return buffer + FieldManager->FieldDefs.GetFieldDef(fieldNo)->MemoryOffset;
}

const std::uint8_t* TZEMDiskBlobManager::Slot(const std::uint8_t* buffer,
                                              std::int32_t fieldNo) const {
    return buffer + FieldManager->FieldDefs.GetFieldDef(fieldNo)->MemoryOffset;
}

// Returns the cache, or null, and fills ref with the stored reference. The two may differ: a
// Modified cache holds the new value while the reference still names the old one.
TZEMBlobCache* TZEMDiskBlobManager::GetBlobRef(const std::uint8_t* buffer, std::int32_t fieldNo,
                                               TZEMBlobRef& ref) const {
    const std::uint8_t* slot = Slot(buffer, fieldNo);
    ref.Load(slot);
    return FindCache(LoadLE<std::uint32_t>(slot + TZEMBlobRef::kSize), buffer, fieldNo);
}

// Writes the 6 bytes of the reference and leaves the handle behind them alone, so a listed cache
// can still be found.
void TZEMDiskBlobManager::SetBlobRef(std::uint8_t* buffer, std::int32_t fieldNo,
                                     const TZEMBlobRef& ref) const {
    ref.Store(Slot(buffer, fieldNo));
}

// Overwrites the slot's handle without freeing what it named. Free or rule out a cache there
// first, as ReplaceCache and LoadedCache do; one left behind would stay listed with no handle in
// its slot.
TZEMBlobCache& TZEMDiskBlobManager::NewBlobCache(std::uint8_t* buffer, std::int32_t fieldNo,
                                                 bool forRead) {
    std::uint32_t handle = 0;
    TZEMBlobCache& cache = NewCache(buffer, fieldNo, handle, forRead);
    StoreLE<std::uint32_t>(Slot(buffer, fieldNo) + TZEMBlobRef::kSize, handle);
    return cache;
}

// Without force a Modified cache stays, handle included, because its value is not yet stored. A
// handle that does not belong to this buffer and column is zeroed, and the cache it names is left
// to its own buffer.
void TZEMDiskBlobManager::FreeBlobCache(std::uint8_t* buffer, std::int32_t fieldNo,
                                        bool force) noexcept {
    std::uint8_t* slot = Slot(buffer, fieldNo);
    const auto handle = LoadLE<std::uint32_t>(slot + TZEMBlobRef::kSize);
    const TZEMBlobCache* cache = FindCache(handle, buffer, fieldNo);
    if (cache != nullptr && cache->Modified && !force) return;
    if (cache != nullptr) FreeCache(handle);
    StoreLE<std::uint32_t>(slot + TZEMBlobRef::kSize, 0);
}

// Looks at the handle bytes alone, so it also answers true for a handle that FindCache would turn
// down.
bool TZEMDiskBlobManager::HoldsCacheHandle(const std::uint8_t* buffer, std::int32_t fieldNo) const {
    return LoadLE<std::uint32_t>(Slot(buffer, fieldNo) + TZEMBlobRef::kSize) != 0;
}

bool TZEMDiskBlobManager::HoldsCacheHandle(const std::uint8_t* buffer) const {
    const TZEMFieldDefs& defs = FieldManager->FieldDefs;
    for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
        if (defs.GetFieldDef(i)->IsBlob() && HoldsCacheHandle(buffer, i)) return true;
    }
    return false;
}

void TZEMDiskBlobManager::LoadBlobIfNeeded(std::int32_t sessionId, std::uint8_t* buffer,
                                           std::int32_t fieldNo) {
    LoadedCache(sessionId, buffer, fieldNo);
}

// Returns the listed cache, loading it on first use, or null when the slot has neither a cache nor
// a stored value. A Modified cache is returned as it is, so a reader sees a new value before it is
// saved. The column's null bit is not looked at; the reading methods test it before they call.
const std::shared_ptr<TZEMBlobCache>* TZEMDiskBlobManager::LoadedCache(std::int32_t sessionId,
                                                                       std::uint8_t* buffer,
                                                                       std::int32_t fieldNo) {
    const std::uint8_t* slot = Slot(buffer, fieldNo);
    const std::shared_ptr<TZEMBlobCache>* listed =
        ListedCache(LoadLE<std::uint32_t>(slot + TZEMBlobRef::kSize), buffer, fieldNo);
    if (listed != nullptr) return listed;
    TZEMBlobRef ref;
    ref.Load(slot);
    if (!ref.Stored()) return nullptr;
    TZEMBlobCache& cache = NewBlobCache(buffer, fieldNo, true);
    try {
        ReadBlob(sessionId, cache, ref);
    } catch (...) {
        // Otherwise the slot would go on naming a cache that was never filled, and the next call
        // would return it as loaded.
        FreeBlobCache(buffer, fieldNo, true);
        throw;
    }
    return &caches_[LoadLE<std::uint32_t>(slot + TZEMBlobRef::kSize) - 1];
}

// Writes the new value, deletes the old one and then sets the reference. If the write throws, the
// slot still names the old value and the cache is still Modified.
void TZEMDiskBlobManager::SaveBlob(std::int32_t sessionId, std::uint8_t* buffer,
                                   std::int32_t fieldNo) {
    TZEMBlobRef ref;
    TZEMBlobCache* cache = GetBlobRef(buffer, fieldNo, ref);
    if (cache == nullptr || !cache->Modified) return;
    TZEMBlobRef written;  // {-1, 0xFFFF}: no value
    // Where the replaced entry lies, when the new value joins its page.
    TZEMSmallBlobPage::EntryPlace place;
    const bool notes = ReplacedEntryNotedAllowed && ref.Stored();
    // An empty value is not written: the reference becomes {-1, 0xFFFF}, and a value stored before
    // is just deleted.
    if (cache->Size > 0) {
        WriteBlob(sessionId, *cache, written, notes ? &ref : nullptr, notes ? &place : nullptr);
    }
    if (ref.Stored()) DeleteBlob(sessionId, ref, &place);
    SetBlobRef(buffer, fieldNo, written);
    // Must come before the free, which without force would keep a Modified cache.
    cache->Modified = false;
    FreeBlobCache(buffer, fieldNo, false);
}

void TZEMDiskBlobManager::SaveRecordBlobs(std::int32_t sessionId, std::uint8_t* buffer) {
    if (FieldManager->KnownWithoutBlobs()) return;
    const TZEMFieldDefs& defs = FieldManager->FieldDefs;
    for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
        if (defs.GetFieldDef(i)->IsBlob()) SaveBlob(sessionId, buffer, i);
    }
}

void TZEMDiskBlobManager::DeleteFieldBlob(std::int32_t sessionId, std::uint8_t* buffer,
                                          std::int32_t fieldNo) {
    if (GetBufferBit(fieldNo, buffer)) return;
    TZEMBlobRef ref;
    TZEMBlobCache* cache = GetBlobRef(buffer, fieldNo, ref);
    // DeleteBlob has reset ref by the time it is copied into the slot, so the buffer no longer
    // names the deleted value.
    if (ref.Stored()) {
        DeleteBlob(sessionId, ref);
        SetBlobRef(buffer, fieldNo, ref);
    }
    // The cache stays listed, but SaveBlob now passes over it and a free without force lets it go.
    if (cache != nullptr) cache->Modified = false;
}

void TZEMDiskBlobManager::DeleteRecordBlobs(std::int32_t sessionId, std::uint8_t* buffer) {
    const TZEMFieldDefs& defs = FieldManager->FieldDefs;
    for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
        if (defs.GetFieldDef(i)->IsBlob()) DeleteFieldBlob(sessionId, buffer, i);
    }
}

// Reads the records one after another into a single buffer and deletes their values; a result
// other than grOK ends the walk. The references are reset in that buffer alone, and the records
// are not written back here.
void TZEMDiskBlobManager::DeleteAllBlobs(std::int32_t sessionId) {
    if (!FieldManager->HasBlobFields()) return;
    TZEMMemoryBlock buffer(RecordManager->RecordSize, true);
    TZEMNavigationInfo request;
    request.GetMode = grmNext;
    request.RecordBuffer = buffer.bytes();
    request.BeforeFirst = true;
    for (;;) {
        RecordManager->GetRecord(sessionId, request);
        if (request.Result != grOK) break;
        // A record buffer read from the store holds no cache of this manager.
        const TZEMFieldDefs& defs = FieldManager->FieldDefs;
        for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
            if (defs.GetFieldDef(i)->IsBlob()) {
                // The handle bytes came in with the record, so they are zeroed before
                // DeleteFieldBlob looks for a cache by them.
                StoreLE<std::uint32_t>(Slot(buffer.bytes(), i) + TZEMBlobRef::kSize, 0);
            }
        }
        DeleteRecordBlobs(sessionId, buffer.bytes());
    }
    // Comes last because DeleteSmall still takes its freed bytes off the index entries during the
    // walk.
    PageIndex.ClearTree(sessionId);
}

void TZEMDiskBlobManager::DropBlobs(std::int32_t sessionId) {
    if (!FieldManager->HasBlobFields()) return;
    DeleteAllBlobs(sessionId);
    PageIndex.FreeTree(sessionId);
}

// Gives the column a new Modified cache and takes over the packed block; for an empty value the
// block stays with the caller and Data stays nil. The slot's reference is left alone, since
// SaveBlob needs it to delete the stored value.
void TZEMDiskBlobManager::ReplaceCache(std::uint8_t* buffer, std::int32_t fieldNo,
                                       std::int64_t blockCount, std::int64_t size,
                                       TZEMMemoryBlock& packed, std::int64_t packedSize) {
    if (blockCount < 0 || blockCount > INT32_MAX) {
        throw EZEMException::CreateFmt(20248, "Invalid blob field size = %d", size);
    }
    // The block count is checked before this, so a refused value leaves the old cache in place.
    // Force is needed because an earlier change, not yet saved, is replaced too.
    FreeBlobCache(buffer, fieldNo, true);
    TZEMBlobCache& cache = NewBlobCache(buffer, fieldNo);
    cache.BlockCount = static_cast<std::int32_t>(blockCount);
    cache.Size = size;
    cache.Modified = true;
    if (packedSize > 0) cache.Data = packed.release();
    // An unpacked size of 0 makes the column null; another size clears the null bit.
    SetBufferBit(size == 0, fieldNo, buffer);
}

void TZEMDiskBlobManager::StoreFromStream(std::uint8_t* buffer, std::int32_t fieldNo,
                                          TZEMLocalBLOBStream& stream) {
    // A stream that was not changed leaves the column's cache, reference and null bit as they are.
    if (!stream.Modified) return;
    TStream& packed = stream.Packed();
    const std::int64_t packedSize = packed.Size();
    if (packedSize > TZEMMemoryManager::kMaxBlockSize) {
        throw EZEMException::CreateFmt(20248, "Invalid blob field size = %d", packedSize);
    }
    // The block is made exactly as long as the packed bytes, since PackedSize is later read from
    // the block itself. The 1 byte for an empty value is never handed to the cache.
    TZEMMemoryBlock bytes(std::max<std::int64_t>(packedSize, 1));
    SetPositionChecked(packed, 20248, 0);
    ReadBufferChecked(bytes.get(), static_cast<std::int32_t>(packedSize), packed, 20248);
    const TZEMBLOBDescriptor& descriptor = stream.Stream().Descriptor();
    ReplaceCache(buffer, fieldNo, descriptor.BlockCount, stream.GetSize(), bytes, packedSize);
}

// Writes the packed bytes at the stream's current position and fills the descriptor. A null column
// writes nothing and reports sizes of 0, while a column that is not null but has no value raises
// an error.
void TZEMDiskBlobManager::ReadBlobIntoStream(std::int32_t sessionId, std::uint8_t* buffer,
                                             TStream& stream, TZEMBLOBDescriptor& descriptor,
                                             std::int32_t fieldNo) {
    if (GetBufferBit(fieldNo, buffer)) {
        descriptor.BlockCount = 0;
        descriptor.UncompressedSize = 0;
        return;
    }
    const std::shared_ptr<TZEMBlobCache>* listed = LoadedCache(sessionId, buffer, fieldNo);
    if (listed == nullptr) throw EZEMException(20162, "Cannot read BLOB field value");
    const TZEMBlobCache* cache = listed->get();
    if (cache->Data == nullptr) throw EZEMException(20161, "Pointer is nil");
    WriteBufferChecked(cache->Data, static_cast<std::int32_t>(cache->PackedSize()), stream, 20161);
    descriptor.BlockCount = cache->BlockCount;
    descriptor.UncompressedSize = cache->Size;
}

// Lends the packed bytes without a copy: data points into the cache and must not be used once that
// cache is freed or replaced. For a null column data is nil and info is blank.
void TZEMDiskBlobManager::ReadBlobData(std::int32_t sessionId, std::uint8_t* buffer,
                                       const void*& data, TZEMBlobHeader& info,
                                       std::int32_t fieldNo) {
    data = nullptr;
    info = TZEMBlobHeader{};
    if (GetBufferBit(fieldNo, buffer)) return;
    const std::shared_ptr<TZEMBlobCache>* listed = LoadedCache(sessionId, buffer, fieldNo);
    if (listed == nullptr) throw EZEMException(20291, "Cannot read BLOB field value");
    const TZEMBlobCache* cache = listed->get();
    info.BlockCount = cache->BlockCount;
    info.UncompressedSize = cache->Size;
    info.StoredSize = cache->PackedSize();
    data = cache->Data;
}

// Copies the bytes, so the caller keeps its own block and may free it after the call.
void TZEMDiskBlobManager::WriteBlobData(std::uint8_t* buffer, const void* data,
                                        const TZEMBlobHeader& info, std::int32_t fieldNo) {
    TZEMMemoryBlock bytes(std::max<std::int64_t>(info.StoredSize, 1));
    if (info.StoredSize > 0) {
        std::memcpy(bytes.get(), data, static_cast<std::size_t>(info.StoredSize));
    }
    // Without stored bytes there is no value: a StoredSize of 0 with an UncompressedSize of 50
    // still passes size 0, and ReplaceCache sets the null bit.
    ReplaceCache(buffer, fieldNo, info.BlockCount, info.StoredSize == 0 ? 0 : info.UncompressedSize,
                 bytes, info.StoredSize);
}

// Opens a stream that reads the cache in place. The stream shares ownership, so freeing the
// buffer's cache does not take the bytes away, and NewCache sees a use count above 1 and does not
// write over them.
TZEMLocalBLOBStream* TZEMDiskBlobManager::OpenCacheStream(
    std::int32_t sessionId, std::uint8_t* buffer, std::int32_t fieldNo,
    TZEMBLOBDescriptor& descriptor, std::unique_ptr<TZEMLocalBLOBStream>* spare) {
    std::shared_ptr<const TZEMBlobCache> shared;
    try {
        const std::shared_ptr<TZEMBlobCache>* listed = LoadedCache(sessionId, buffer, fieldNo);
        if (listed == nullptr) throw EZEMException(20162, "Cannot read BLOB field value");
        const TZEMBlobCache* cache = listed->get();
        // The cache stream works on Data directly and needs it not to be nil.
        if (cache->Data == nullptr) throw EZEMException(20161, "Pointer is nil");
        descriptor.BlockCount = cache->BlockCount;
        descriptor.UncompressedSize = cache->Size;
        if (descriptor.UncompressedSize < 0) {
            throw EZEMException::CreateFmt(20248, "Invalid blob field size = %d",
                                           descriptor.UncompressedSize);
        }
        shared = *listed;
    } catch (...) {
        // After a failed open no cache stays in the slot, so the next one goes by the stored
        // reference again.
        FreeBlobCache(buffer, fieldNo, true);
        throw;
    }
    if (spare != nullptr && *spare != nullptr && (*spare)->ReadsCache() &&
        (*spare)->RecordBuffer == buffer && (*spare)->FieldNo == fieldNo) {
        // Leaves *spare null; the stream returned belongs to the caller.
        std::unique_ptr<TZEMLocalBLOBStream> stream = std::move(*spare);
        stream->Reopen(std::move(shared), descriptor);
        return stream.release();
    }
    return new TZEMLocalBLOBStream(std::make_unique<TZEMBlobCacheStream>(std::move(shared)),
                                   descriptor, false, buffer, TZEMLocalBLOBStream::kModeRead,
                                   fieldNo);
}

// Reading a column that is not null runs on its cache when CacheStreamsAllowed is set. A write
// restarts the spare stream if that fits. Otherwise a temporary stream is made and, unless isNew,
// filled with a copy of the value. Reading a null column counts as new and gives an empty stream.
TZEMLocalBLOBStream* TZEMDiskBlobManager::OpenBlobStream(
    std::int32_t sessionId, std::uint8_t* buffer, std::int32_t fieldNo, std::uint8_t mode,
    bool memoryOnly, std::unique_ptr<TZEMLocalBLOBStream>* spare) {
    TZEMBLOBDescriptor descriptor =
        NewBlobDescriptor(*FieldManager->FieldDefs.GetFieldDef(fieldNo), 20149);
    // The order matters: a nil buffer is caught before its null bit would be read.
    const bool isNew = mode == TZEMLocalBLOBStream::kModeWrite || buffer == nullptr ||
                       GetBufferBit(fieldNo, buffer);
    if (!isNew && mode == TZEMLocalBLOBStream::kModeRead && CacheStreamsAllowed) {
        return OpenCacheStream(sessionId, buffer, fieldNo, descriptor, spare);
    }
    if (mode == TZEMLocalBLOBStream::kModeWrite && spare != nullptr && *spare != nullptr &&
        (*spare)->Restartable(buffer, fieldNo, memoryOnly)) {
        std::unique_ptr<TZEMLocalBLOBStream> stream = std::move(*spare);
        stream->Restart(descriptor);
        return stream.release();
    }
    auto packed = std::make_unique<TZEMTemporaryStream>(memoryOnly);
    if (!isNew) {
        try {
            ReadBlobIntoStream(sessionId, buffer, *packed, descriptor, fieldNo);
            // Copying the value in left the position behind its last byte, and the user of the
            // stream starts at the first.
            packed->Seek(0, TSeekOrigin::soBeginning);
            if (descriptor.UncompressedSize < 0) {
                throw EZEMException::CreateFmt(20248, "Invalid blob field size = %d",
                                               descriptor.UncompressedSize);
            }
        } catch (...) {
            FreeBlobCache(buffer, fieldNo, true);
            throw;
        }
    }
    return new TZEMLocalBLOBStream(std::move(packed), descriptor, isNew, buffer, mode, fieldNo);
}

}  // namespace orlo::engine
