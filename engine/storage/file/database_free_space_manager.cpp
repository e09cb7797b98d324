/*
 * Hands out and takes back the pages of a database file, and grows or shrinks the file to fit. Map
 * pages lie among the data pages: a PFS page has one bit per page, an EAM page two bits per
 * extent. AllocatePage and FreePage run in UnderHeaderLock, which loads LastUsedPage and
 * TotalPages first and stores them afterwards. A search goes from EAM to PFS pages, and GrowFile
 * follows when it finds nothing. Outside a commit, a single user's map changes are held in
 * pendingMaps_ until WritePendingChanges writes them and ForgetPendingChanges drops them.
 */
#include "engine/storage/file/database_free_space_manager.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/memory_manager.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/page.h"
#include "engine/storage/file/page_types.h"

namespace orlo::engine {

namespace {

// The first of bytes[from, size) that is not 0xFF (a byte of full extents or used pages), or
// size: eight bytes at a time, as the allocation of a page in a large file passes thousands.
std::int32_t SkipFullBytes(const std::uint8_t* bytes, std::int32_t from, std::int32_t size) {
    // Little-endian only: there the lowest byte of the word is the first in memory, so counting
    // zeros from the low end finds the first byte that is not full.
    if (TZEMDatabaseFreeSpaceManager::WordScansAllowed &&
        std::endian::native == std::endian::little) {
        for (; from + 8 <= size; from += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + from, 8);
            // The inverted word has its lowest set bit in the first byte that is not full: for FF
            // FF 7F that is bit 23, and 23 / 8 gives byte 2.
            if (word != ~std::uint64_t{0}) return from + std::countr_zero(~word) / 8;
        }
    }
    while (from < size && bytes[from] == 0xFF) ++from;
    return from;
}

}  // namespace

TZEMDatabaseFreeSpaceManager::TZEMDatabaseFreeSpaceManager(TZEMDiskPageManager* pageManager)
    : pageManager_(pageManager) {
    const TZEMMainHeader& header = pageManager->GetMainHeader();
    PagesPerExtent = header.PagesPerExtent;
    LastUsedPage = header.LastUsedPage;
    TotalPages = header.TotalPages;
    // One bit per page here and two bits per extent below: with a DataSize of 4000 and 8 pages per
    // extent, a PFS page covers 32000 pages and an EAM page 16000 extents, which is 128000 pages.
    PFSInterval = pageManager->DataSize * 8;
    ExtentsPerEAMPage = pageManager->DataSize * 4;
    EAMInterval = ExtentsPerEAMPage * PagesPerExtent;  // an i32: checked with the header
}

// An EAM page stands at the start of its range unless a PFS page is due there, and then one page
// later. With intervals of 32000 and 128000 pages, k = 1 gives 128001; k = 0 always gives 1, as
// page 0 is a PFS page.
std::int32_t TZEMDatabaseFreeSpaceManager::EAMPosition(std::int64_t k) const {
    const std::int64_t at = k * EAMInterval;
    return static_cast<std::int32_t>(at % PFSInterval == 0 ? at + 1 : at);
}

bool TZEMDatabaseFreeSpaceManager::IsMapPage(std::int32_t pageNo) const {
    // The bounds are those of the last run of pages without a map page that FindIfMapPage came
    // across; both are exclusive, so a page strictly between them needs no division.
    if (MapFreeRunAllowed && pageNo > mapFreeAfter_ && pageNo < mapFreeBefore_) return false;
    return FindIfMapPage(pageNo);
}

bool TZEMDatabaseFreeSpaceManager::FindIfMapPage(std::int32_t pageNo) const {
    // The last test finds an EAM page that was moved one page on because a PFS page holds the
    // start of its range.
    if (pageNo % PFSInterval == 0 || pageNo % EAMInterval == 0 ||
        ((pageNo - 1) % PFSInterval == 0 && (pageNo - 1) % EAMInterval == 0)) {
        return true;
    }
    if (pageNo > 0) {
        // The PFS pages and the EAM pages before and after it.
        const std::int64_t pfs = pageNo / PFSInterval;
        const std::int64_t eam = pageNo / EAMInterval;
        // With intervals of 32000 and 128000 pages, page 40000 gives the bounds 32000 and 64000.
        // The upper bound uses the unmoved start of the next EAM range, which is never too high.
        mapFreeAfter_ = std::max(pfs * PFSInterval, std::int64_t{EAMPosition(eam)});
        mapFreeBefore_ =
            std::min((pfs + 1) * PFSInterval, static_cast<std::int64_t>(EAMInterval) * (eam + 1));
    }
    return false;
}

void TZEMDatabaseFreeSpaceManager::CheckNotMapPage(std::int32_t pageNo) const {
    if (IsMapPage(pageNo)) {
        throw EZEMException::CreateFmt(30434, "Cannot delete PFS or EAM page. PageNo=%d", pageNo);
    }
}

std::int32_t TZEMDatabaseFreeSpaceManager::GetGrowStep() const {
    // An empty file starts with 6 pages; later a step is a tenth of the file but at least one
    // extent, so with 8 pages per extent 1000 pages give 100 and 50 pages give 8.
    return TotalPages == 0 ? 6 : std::max(TotalPages / 10, PagesPerExtent);
}

void TZEMDatabaseFreeSpaceManager::LoadFromHeader() {
    // Only another process can have changed the stored header since it was last read.
    if (pageManager_->MultiUser) pageManager_->ReadMainHeader();
    const TZEMMainHeader& header = pageManager_->GetMainHeader();
    if (!header.GeometryIsValid()) throw EZEMException(20237, "Invalid database format");
    LastUsedPage = header.LastUsedPage;
    TotalPages = header.TotalPages;
}

void TZEMDatabaseFreeSpaceManager::StoreToHeader() {
    TZEMMainHeader& header = pageManager_->GetMainHeader();
    // Unchanged counts cost no header write, as when an allocation fills a hole below
    // LastUsedPage.
    if (header.LastUsedPage == LastUsedPage && header.TotalPages == TotalPages) return;
    header.LastUsedPage = LastUsedPage;
    header.TotalPages = TotalPages;
    if (Deferring()) {
        // The shared header in memory already has the new counts; the copies let
        // OverlayPendingCounts put them into another header image while the stored one is still
        // behind.
        pendingCounts_ = true;
        pendingTotalPages_ = TotalPages;
        pendingLastUsedPage_ = LastUsedPage;
        return;
    }
    pageManager_->WriteMainHeader(true);
}

// Changes may be held back only while no other process can need them in the file, and a running
// commit has to write them itself.
bool TZEMDatabaseFreeSpaceManager::Deferring() const {
    return !pageManager_->MultiUser && !pageManager_->InCommit();
}

std::vector<std::int32_t> TZEMDatabaseFreeSpaceManager::PendingMapPages() const {
    std::vector<std::int32_t> pages;
    for (const auto& entry : pendingMaps_) pages.push_back(entry.first);
    return pages;
}

void TZEMDatabaseFreeSpaceManager::OverlayPendingCounts(TZEMMainHeader& header) const {
    if (!pendingCounts_) return;
    header.TotalPages = pendingTotalPages_;
    header.LastUsedPage = pendingLastUsedPage_;
}

// Writes the held images but neither drops them nor writes the counts: ForgetPendingChanges does
// the one, and the counts travel through OverlayPendingCounts.
void TZEMDatabaseFreeSpaceManager::WritePendingChanges() {
    for (const auto& [pageNo, image] : pendingMaps_) {
        MapPage page = NewMapPage(pageNo);
        std::memcpy(page->Buffer, image.data(), image.size());
        pageManager_->WritePage(page.get());
        KeepStoredImage(*page);
    }
}

// With several users another process may write a map page at any time, so a kept image could be
// stale; ReadMapPage then has to go to the file.
bool TZEMDatabaseFreeSpaceManager::KeepingStoredImages() const {
    return !pageManager_->MultiUser;
}

void TZEMDatabaseFreeSpaceManager::KeepStoredImage(const TZEMPage& page) {
    if (KeepingStoredImages()) {
        storedMaps_[page.PageNo].assign(page.Buffer, page.Buffer + pageManager_->PageSize);
    }
}

void TZEMDatabaseFreeSpaceManager::ForgetPendingChanges() {
    pendingMaps_.clear();
    heldFullBytes_.clear();
    pendingCounts_ = false;
}

template <typename Work>
auto TZEMDatabaseFreeSpaceManager::UnderHeaderLock(std::int32_t lockedCode, Work work) {
    // Nothing is read or changed before the lock is granted, so giving up here leaves the counts
    // as they were.
    if (!TZEMDiskPageManager::RetryOperation(TZEMDiskPageManager::LockRetryTries,
                                             TZEMDiskPageManager::LockRetryDelayMs,
                                             [&] { return pageManager_->LockHeader(); })) {
        throw EZEMException(lockedCode, "Database is locked");
    }
    try {
        // The counts must be loaded under the lock: another process may have moved them since this
        // object last ran.
        LoadFromHeader();
        auto result = work();
        StoreToHeader();
        pageManager_->UnlockHeader();
        return result;
    } catch (...) {
        try {
            // Counts that the work changed before it failed are stored too, as when GrowFile has
            // already extended the file and a later map step throws.
            StoreToHeader();
        } catch (const EZEMException&) {
            // The first failure is the one to report.
        }
        pageManager_->UnlockHeader();
        throw;
    }
}

std::int32_t TZEMDatabaseFreeSpaceManager::AllocatePage() {
    return UnderHeaderLock(20231, [&] {
        std::int32_t page = FindFreePage();
        if (page == -1) page = GrowFile();
        // A page from a hole lies below LastUsedPage and must not pull it down.
        LastUsedPage = std::max(LastUsedPage, page);
        return page;
    });
}

void TZEMDatabaseFreeSpaceManager::FreePage(std::int32_t pageNo) {
    // Clearing the bit of a map page would let a later search hand it out as a data page.
    CheckNotMapPage(pageNo);
    UnderHeaderLock(20232, [&] {
        MarkPage(pageNo, false);
        // The bit must be cleared first, since this scan reads the bits; ShrinkTail in turn
        // measures the tail from the new LastUsedPage.
        LastUsedPage = FindLastUsedPage();
        ShrinkTail();
        // UnderHeaderLock keeps the result of the work in a variable, so the work has to return
        // some value.
        return 0;
    });
}

std::int32_t TZEMDatabaseFreeSpaceManager::FindFreePage() {
    if (LastUsedPage == -1) return -1;  // a file without pages grows first
    const std::int32_t lastK = std::max(TotalPages - 1, 0) / EAMInterval;
    // The range of the last EAM page is tried first, then the earlier ones from the front. A
    // result of -1 sends AllocatePage to GrowFile.
    std::int32_t page = FindFreePageInEAM(EAMPosition(lastK));
    for (std::int32_t k = 0; page == -1 && k < lastK; ++k) page = FindFreePageInEAM(EAMPosition(k));
    if (page != -1) MarkPage(page, true);
    return page;
}

// Looks up the first extent that is not marked full, then takes the first free page of the PFS
// page that covers it. That page may belong to another extent, which does no harm, as MarkPage
// updates the extent of the page actually taken.
std::int32_t TZEMDatabaseFreeSpaceManager::FindFreePageInEAM(std::int32_t eamPageNo) {
    const std::int64_t k = eamPageNo / EAMInterval;
    std::int64_t extent = -1;
    {
        // The block ends this page before a PFS page is read, so an owned buffer can be used again
        // through spare_.
        MapPage eam = ReadMapPage(eamPageNo, ptEAM, 30423);
        const std::uint8_t* body = eam->GetData();
        const std::int32_t bytes = ExtentsPerEAMPage / 4;
        for (std::int32_t i = SkipFullBytes(body, 0, bytes); i < bytes && extent < 0;
             i = SkipFullBytes(body, i + 1, bytes)) {
            for (int position = 0; position < 4; ++position) {
                // Only the upper bit of the pair is tested, so states 0 and 1 both pass and 3 is
                // full. For byte 3 with the value 0x1F, positions 0 and 1 are full and position 2
                // passes: extent 14 in the first range.
                if (((body[i] >> (2 * position)) & 2) == 0) {
                    extent = k * ExtentsPerEAMPage + i * 4 + position;
                    break;
                }
            }
        }
    }
    if (extent < 0) return -1;
    const std::int64_t first = extent * PagesPerExtent / PFSInterval;
    // An extent can straddle two PFS pages when its size does not divide PFSInterval; a PFS page
    // past the end of the file does not exist and is left out.
    std::int64_t last = ((extent + 1) * PagesPerExtent - 1) / PFSInterval;
    if (first * PFSInterval >= TotalPages) return -1;
    while (last * PFSInterval >= TotalPages) --last;
    for (std::int64_t p = first; p <= last; ++p) {
        const auto pfsPageNo = static_cast<std::int32_t>(p * PFSInterval);
        MapPage pfs = ReadMapPage(pfsPageNo, ptPFS, 30423);
        const std::uint8_t* body = pfs->GetData();
        const std::int32_t i = FirstFreeByte(*pfs);
        if (i < pageManager_->DataSize) {
            int bit = 0;
            while ((body[i] >> bit) & 1) ++bit;
            // Byte 2 with the value 0x07 in PFS page 0 gives bit 3 and so page 19. Map pages need
            // no test here, as their own bits are set. A clear bit past the end of the file is no
            // page yet, hence the -1.
            const std::int64_t candidate = static_cast<std::int64_t>(pfsPageNo) + i * 8 + bit;
            return candidate < TotalPages ? static_cast<std::int32_t>(candidate) : -1;
        }
    }
    return -1;
}

std::int32_t TZEMDatabaseFreeSpaceManager::GrowFile() {
    // Without a used data page every map page is laid out anew, even when the file still has
    // pages: -1 makes the loops below start at the first one.
    const bool wasEmpty = LastUsedPage == -1;
    const std::int32_t oldLastPFS = wasEmpty ? -1 : std::max(TotalPages - 1, 0) / PFSInterval;
    const std::int32_t oldLastEAM = wasEmpty ? -1 : std::max(TotalPages - 1, 0) / EAMInterval;
    // In an empty file pages 0 and 1 are map pages, so the first data page is 2 and the step of 6
    // leaves pages 0 to 5.
    std::int64_t candidate = static_cast<std::int64_t>(LastUsedPage) + 1;
    while (IsMapPage(static_cast<std::int32_t>(candidate))) ++candidate;
    std::int64_t count = GetGrowStep();
    // Skipped map pages can push the candidate past a normal step; the file must at least reach
    // it. The loop below then adds pages until the last one is not a map page.
    if (candidate >= TotalPages + count) count = candidate - TotalPages + 1;
    while (IsMapPage(static_cast<std::int32_t>(TotalPages + count - 1))) ++count;
    if (TotalPages + count > INT32_MAX) throw EZEMException(20237, "Invalid database format");
    pageManager_->ExtendFile(static_cast<std::int32_t>(count));
    // ExtendFile updates the count in the header, so it is read back rather than computed.
    TotalPages = pageManager_->GetMainHeader().TotalPages;
    const std::int32_t newLast = TotalPages - 1;

    for (std::int32_t k = oldLastPFS + 1; k <= newLast / PFSInterval; ++k) {
        MapPage pfs = NewMapPage(k * PFSInterval);
        pfs->SetPageType(ptPFS);
        pfs->GetData()[0] = 1;  // the page's own bit
        ReleaseMapPage(std::move(pfs));
    }
    for (std::int32_t k = oldLastEAM + 1; k <= newLast / EAMInterval; ++k) {
        MapPage eam = NewMapPage(EAMPosition(k));
        eam->SetPageType(ptEAM);
        eam->GetData()[0] = 1;  // its first extent has free pages
        ReleaseMapPage(std::move(eam));
    }
    // Must be set before the extent states are computed: UpdateExtentState takes all pages of a
    // PFS page beyond LastUsedPage as free without reading it.
    LastUsedPage = static_cast<std::int32_t>(candidate);
    // An EAM page cut off by an earlier shrink may have left its bit set.
    for (std::int32_t k = oldLastEAM + 1; k <= newLast / EAMInterval; ++k) {
        SetPFSBit(EAMPosition(k), true, false);
    }
    for (std::int32_t k = oldLastPFS + 1; k <= newLast / PFSInterval; ++k) {
        UpdateExtentState(k * PFSInterval);
    }
    // Beyond the stored LastUsedPage a set bit can only come from an allocation that
    // ended before it stored the header: no committed page uses it.
    SetPFSBit(LastUsedPage, true, false);
    UpdateExtentState(LastUsedPage);
    return LastUsedPage;
}

void TZEMDatabaseFreeSpaceManager::ShrinkTail() {
    // A cut writes the header at once; held changes wait for a commit to free the tail.
    if (Deferring()) return;
    const std::int32_t step = GetGrowStep();
    const std::int32_t tail = TotalPages - LastUsedPage - 1;
    if (tail < step) return;
    // Only whole steps are cut: with 1000 pages and LastUsedPage 749 the step is 100 and the tail
    // 250, so 200 pages go and 800 stay.
    pageManager_->ShrinkFile(tail / step * step);  // never ends the file on a map page
    TotalPages = pageManager_->GetMainHeader().TotalPages;
}

// Scans the bits from the end of the file back and passes over map pages, whose bits stay set.
// When no data page is left the answer is -1, and the next allocation goes through GrowFile.
std::int32_t TZEMDatabaseFreeSpaceManager::FindLastUsedPage() {
    if (LastUsedPage == -1) return -1;
    for (std::int32_t p = std::max(TotalPages - 1, 0) / PFSInterval; p >= 0; --p) {
        const std::int32_t pfsPageNo = p * PFSInterval;
        MapPage pfs = ReadMapPage(pfsPageNo, ptPFS, 30432);
        const std::uint8_t* body = pfs->GetData();
        for (std::int32_t i = pageManager_->DataSize - 1; i >= 0; --i) {
            if (body[i] == 0) continue;
            for (int bit = 7; bit >= 0; --bit) {
                const std::int32_t page = pfsPageNo + i * 8 + bit;
                if (((body[i] >> bit) & 1) && !IsMapPage(page)) return page;
            }
        }
    }
    return -1;
}

// The PFS bit must change first, because UpdateExtentState derives the extent state from the bits.
void TZEMDatabaseFreeSpaceManager::MarkPage(std::int32_t pageNo, bool used) {
    SetPFSBit(pageNo, used);
    UpdateExtentState(pageNo);
}

// When strict, setting a bit to the value it already has is an error, which catches a page
// allocated or freed twice; otherwise it is simply left.
void TZEMDatabaseFreeSpaceManager::SetPFSBit(std::int32_t pageNo, bool used, bool strict) {
    if (pageNo < 0 || pageNo >= TotalPages) {
        throw EZEMException::CreateFmt(30430, "Page: %d cannot be addressed. TotalPageCount=%d",
                                       pageNo, TotalPages);
    }
    MapPage pfs = ReadMapPage(PFSPageOf(pageNo), ptPFS, 30424);
    const std::int32_t bit = pageNo % PFSInterval;
    // Page 19 lies in byte 2 at bit 3, so its mask is 0x08.
    std::uint8_t& byte = pfs->GetData()[bit / 8];
    const std::uint8_t mask = static_cast<std::uint8_t>(1u << (bit % 8));
    const bool set = (byte & mask) != 0;
    if (set == used) {
        if (!strict) return;
        if (used) throw EZEMException::CreateFmt(30425, "Page: %d already used", pageNo);
        throw EZEMException::CreateFmt(30427, "Page: %d already free", pageNo);
    }
    byte = static_cast<std::uint8_t>(used ? byte | mask : byte & ~mask);
    // Has to follow the change of the byte, as it looks at the new value.
    NoteBitWritten(*pfs, bit / 8);
    pfs->Modified = true;
    ReleaseMapPage(std::move(pfs));
}

void TZEMDatabaseFreeSpaceManager::UpdateExtentState(std::int32_t pageNo) {
    if (pageNo < 0 || pageNo >= TotalPages) {
        throw EZEMException::CreateFmt(30431, "Page: %d cannot be addressed. TotalPageCount=%d",
                                       pageNo, TotalPages);
    }
    MapPage eam = ReadMapPage(EAMPageOf(pageNo), ptEAM, 30428);
    const std::int64_t extent = pageNo / PagesPerExtent;
    std::int32_t used = 0, free = 0;
    // The extent's bits, read from its PFS page(s) once each rather than page by page.
    MapPage pfs;
    // One used and one free page settle the state, so the loop stops as soon as both were seen.
    for (std::int64_t n = extent * PagesPerExtent;
         n < (extent + 1) * PagesPerExtent && !(used > 0 && free > 0); ++n) {
        const auto page = static_cast<std::int32_t>(n);
        // Pages past the end count as free, so an extent cut by the end of the file is never
        // marked full; FindFreePageInEAM rejects such pages itself.
        if (page >= TotalPages || PFSPageOf(page) > LastUsedPage) {
            ++free;
            continue;
        }
        if (!pfs || pfs->PageNo != PFSPageOf(page))
            pfs = ReadMapPage(PFSPageOf(page), ptPFS, 30430);
        const std::int32_t bit = page % PFSInterval;
        ((pfs->GetData()[bit / 8] >> (bit % 8)) & 1) ? ++used : ++free;
    }
    const int state = used > 0 && free == 0 ? 3 : (used + free == 0 ? 0 : 1);
    const std::int64_t index = extent % ExtentsPerEAMPage;
    std::uint8_t& byte = eam->GetData()[index / 4];
    // Four extents share a byte: extent 14 is in byte 3 at shift 4. The mask clears its two bits
    // and leaves those of its neighbours.
    const int shift = static_cast<int>(2 * (index % 4));
    const auto changed = static_cast<std::uint8_t>((byte & ~(3u << shift)) |
                                                   (static_cast<unsigned>(state) << shift));
    if (changed == byte) return;
    byte = changed;
    eam->Modified = true;
    ReleaseMapPage(std::move(eam));
}

bool TZEMDatabaseFreeSpaceManager::IsPageUsed(std::int32_t pageNo) {
    // A PFS page beyond LastUsedPage covers no used data page, so it is not read.
    if (pageNo < 0 || pageNo >= TotalPages || PFSPageOf(pageNo) > LastUsedPage) return false;
    MapPage pfs = ReadMapPage(PFSPageOf(pageNo), ptPFS, 30430);
    const std::int32_t bit = pageNo % PFSInterval;
    return (pfs->GetData()[bit / 8] >> (bit % 8)) & 1;
}

TZEMDatabaseFreeSpaceManager::SpareBuffer::~SpareBuffer() {
    if (bytes != nullptr) MemoryManager().FreeInDestructor(bytes);
}

// Deleter of MapPage: keeps one page buffer in spare_ for NewMapPage to use again. It is noexcept,
// so an error from the size check must be caught here.
void TZEMDatabaseFreeSpaceManager::RecycleMapPage::operator()(TZEMPage* page) const noexcept {
    // The buffer is kept when it is the page's own, of the page size, and none is kept yet;
    // one whose guard is damaged is left to the page, which reports it.
    bool keep = false;
    if (owner != nullptr && owner->spare_.bytes == nullptr && page->OwnsBuffer &&
        page->Buffer != nullptr) {
        try {
            keep = MemoryManager().GetMemSize(page->Buffer) == owner->pageManager_->PageSize;
        } catch (const EZEMException&) {
            keep = false;
        }
    }
    // Taking the pointer out of the page keeps its destructor from freeing the buffer that spare_
    // now owns.
    if (keep) owner->spare_.bytes = std::exchange(page->Buffer, nullptr);
    delete page;
}

TZEMDatabaseFreeSpaceManager::MapPage TZEMDatabaseFreeSpaceManager::NewMapPage(
    std::int32_t pageNo) {
    MapPage page(new TZEMPage(pageManager_), RecycleMapPage{this});
    page->PageNo = pageNo;
    page->SessionID = TZEMPageManager::kInternalSession;
    if (spare_.bytes != nullptr) {
        // As a fresh buffer: all zero but the header.
        page->Buffer = std::exchange(spare_.bytes, nullptr);
        page->OwnsBuffer = true;
        std::memset(page->Buffer, 0, static_cast<std::size_t>(pageManager_->PageSize));
        page->InitHeader();
    } else {
        page->AllocateBuffer();
    }
    // A new map page has to reach ReleaseMapPage as changed, or it would never be written;
    // ReadMapPage resets the flag for pages it fills from an image.
    page->Modified = true;
    return page;
}

TZEMDatabaseFreeSpaceManager::MapPage TZEMDatabaseFreeSpaceManager::ReadMapPage(std::int32_t pageNo,
                                                                                std::uint16_t type,
                                                                                std::int32_t code) {
    // Held images come before stored ones, since they are newer. During a commit they are not
    // looked up, and the stored image or the file answers.
    const auto pending = Deferring() ? pendingMaps_.find(pageNo) : pendingMaps_.end();
    if (pending != pendingMaps_.end() && HeldImagesInPlaceAllowed) {
        MapPage page = HeldMapPage(pageNo, pending->second);
        CheckPageType(page->PageType(), type, code);
        return page;
    }
    MapPage page = NewMapPage(pageNo);
    page->Modified = false;
    const auto stored = storedMaps_.find(pageNo);
    if (pending != pendingMaps_.end()) {
        std::memcpy(page->Buffer, pending->second.data(), pending->second.size());
    } else if (stored != storedMaps_.end()) {
        std::memcpy(page->Buffer, stored->second.data(), stored->second.size());
    } else if (pageManager_->ReadPage(page.get())) {
        KeepStoredImage(*page);
    } else {
        page->InitHeader();  // reads as type 0
    }
    CheckPageType(page->PageType(), type, code);
    return page;
}

// The page works directly on the bytes of the held image, so a change takes effect at once and the
// page must be gone before ForgetPendingChanges drops the image.
TZEMDatabaseFreeSpaceManager::MapPage TZEMDatabaseFreeSpaceManager::HeldMapPage(
    std::int32_t pageNo, std::vector<std::uint8_t>& image) {
    MapPage page(new TZEMPage(pageManager_), RecycleMapPage{this});
    page->PageNo = pageNo;
    page->SessionID = TZEMPageManager::kInternalSession;
    page->BorrowBuffer(image.data());
    return page;
}

std::int32_t TZEMDatabaseFreeSpaceManager::FirstFreeByte(const TZEMPage& pfs) {
    // Only a held image is changed where its noted count can follow every change.
    const bool held = FullBytesNotedAllowed && !pfs.OwnsBuffer;
    const auto noted = held ? heldFullBytes_.find(pfs.PageNo) : heldFullBytes_.end();
    const std::int32_t size = pageManager_->DataSize;
    // Every byte below the noted index is 0xFF, so the scan can start there; the note may be too
    // low but never too high.
    const std::int32_t from = noted != heldFullBytes_.end() ? std::min(noted->second, size) : 0;
    const std::int32_t first = SkipFullBytes(pfs.GetData(), from, size);
    if (held) heldFullBytes_[pfs.PageNo] = first;
    return first;
}

// Setting bits keeps the note true, but a freed page below it would be missed: with a note of 40,
// freeing bit 100 changes byte 12 and lowers the note to 12.
void TZEMDatabaseFreeSpaceManager::NoteBitWritten(const TZEMPage& pfs, std::int32_t index) {
    if (pfs.GetData()[index] == 0xFF) return;
    const auto noted = heldFullBytes_.find(pfs.PageNo);
    if (noted != heldFullBytes_.end() && noted->second > index) noted->second = index;
}

void TZEMDatabaseFreeSpaceManager::ReleaseMapPage(MapPage page) {
    if (!page->Modified) return;
    if (Deferring()) {
        std::vector<std::uint8_t>& held = pendingMaps_[page->PageNo];
        if (!page->OwnsBuffer && page->Buffer == held.data()) return;  // changed in place
        held.assign(page->Buffer, page->Buffer + pageManager_->PageSize);
        // The whole image was replaced, so a count noted for the old bytes no longer holds.
        heldFullBytes_.erase(page->PageNo);
        return;
    }
    // The image is kept only after the write returned, so a write that throws does not leave
    // storedMaps_ ahead of the file.
    pageManager_->WritePage(page.get());
    KeepStoredImage(*page);
}

}  // namespace orlo::engine
