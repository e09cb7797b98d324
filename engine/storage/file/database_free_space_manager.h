// TZEMDatabaseFreeSpaceManager: which page numbers of a database file are in use.
// PFS page k sits at k x P and holds one bit per page of k x P .. k x P + P - 1 (1 =
// used; bit b is bit b mod 8, least significant first, of body byte b div 8). EAM page k
// sits at k x E (k x E + 1 when that is a PFS position) and holds two bits per extent
// of PagesPerExtent pages: 1 = some page free, 3 = full, 0 = never set. Here P = body
// size x 8, Q = body size x 4 extents per EAM page, E = Q x PagesPerExtent.
// Rules: map pages bypass the page cache, but a file that no other process shares keeps
// their stored images in memory once read or written (dropped when a journal restores
// the file or a cut ends it before them); every change runs under the header lock; the
// copies of TotalPages and LastUsedPage are loaded from the main header (reread from the
// file when it is shared) at the start of every allocation and free and stored back at
// its end; the file never ends on a map page. Changes outside a commit (a transaction's
// allocations, a rollback's frees) of a file that no other process shares are held here,
// over the stored maps and counts, and written by the next commit under its journal: a
// transaction cut short leaves the maps as its last commit left them. On a shared file
// other processes must see them at once, so they are written at once, and a process that
// dies may leave a page marked used that nothing refers to (a leak), never a used page
// marked free.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace orlo::engine {

class TZEMDiskPageManager;
class TZEMPage;
struct TZEMMainHeader;

class TZEMDatabaseFreeSpaceManager {
  public:
    explicit TZEMDatabaseFreeSpaceManager(TZEMDiskPageManager* pageManager);

    // Test switch: false scans the maps for a free extent or page a byte at a time.
    static inline bool WordScansAllowed = true;
    // Test switch: false reads and changes a held map page through a copy of its image, as
    // every other map page is, instead of in the held image itself.
    static inline bool HeldImagesInPlaceAllowed = true;
    // Test switch: false works every answer of IsMapPage out afresh, also for a number
    // between the same two map pages as the last number it found not to be one.
    static inline bool MapFreeRunAllowed = true;
    // Test switch: false scans a held PFS image for a free page from its first byte on
    // every allocation, instead of from the first byte not known to be 0xFF.
    static inline bool FullBytesNotedAllowed = true;

    std::int32_t AllocatePage();
    void FreePage(std::int32_t pageNo);
    void CheckNotMapPage(std::int32_t pageNo) const;
    bool IsMapPage(std::int32_t pageNo) const;
    bool IsPageUsed(std::int32_t pageNo);
    std::int32_t GetGrowStep() const;
    // The map pages that hold the state of a page.
    std::int32_t PFSPageOf(std::int32_t pageNo) const { return pageNo / PFSInterval * PFSInterval; }
    std::int32_t EAMPageOf(std::int32_t pageNo) const { return EAMPosition(pageNo / EAMInterval); }

    // Changes held until the next commit: the map pages it must journal and write, and
    // the counts that replace the stored ones in the main header until then.
    bool HasPendingChanges() const { return !pendingMaps_.empty() || pendingCounts_; }
    std::vector<std::int32_t> PendingMapPages() const;
    void OverlayPendingCounts(TZEMMainHeader& header) const;
    // In a commit, once the journal holds the old images; Forget once the commit is whole.
    void WritePendingChanges();
    void ForgetPendingChanges();
    // The file's map pages may differ from the images kept of them (a journal restored
    // it): they are read again.
    void ForgetStoredImages() { storedMaps_.clear(); }

    std::int32_t PagesPerExtent;
    std::int32_t PFSInterval;
    std::int32_t ExtentsPerEAMPage;
    std::int32_t EAMInterval;
    std::int32_t LastUsedPage;
    std::int32_t TotalPages;
    bool IgnorePageOwner = false;

  private:
    // A map page object's buffer goes back to the manager for the next map page.
    struct RecycleMapPage {
        TZEMDatabaseFreeSpaceManager* owner = nullptr;
        void operator()(TZEMPage* page) const noexcept;
    };
    using MapPage = std::unique_ptr<TZEMPage, RecycleMapPage>;
    // One page buffer of the memory manager, kept between map page objects.
    struct SpareBuffer {
        std::uint8_t* bytes = nullptr;
        SpareBuffer() = default;
        SpareBuffer(const SpareBuffer&) = delete;
        SpareBuffer& operator=(const SpareBuffer&) = delete;
        ~SpareBuffer();
    };

    // Whether changes are held for the next commit rather than written now.
    bool Deferring() const;
    // Whether stored map images are kept: nobody else writes the file.
    bool KeepingStoredImages() const;
    void KeepStoredImage(const TZEMPage& page);

    std::int32_t EAMPosition(std::int64_t k) const;
    // Works out whether the number is a map page; when it is not, remembers the run of
    // numbers between the map pages either side of it.
    bool FindIfMapPage(std::int32_t pageNo) const;
    void LoadFromHeader();
    void StoreToHeader();
    // Runs `work` under the header lock, storing the copies back on every path.
    template <typename Work>
    auto UnderHeaderLock(std::int32_t lockedCode, Work work);
    std::int32_t FindFreePage();
    std::int32_t FindFreePageInEAM(std::int32_t eamPageNo);
    std::int32_t GrowFile();
    void ShrinkTail();
    std::int32_t FindLastUsedPage();
    void MarkPage(std::int32_t pageNo, bool used);
    // `strict`: an unchanged bit is a map error (30425, 30427).
    void SetPFSBit(std::int32_t pageNo, bool used, bool strict = true);
    void UpdateExtentState(std::int32_t pageNo);
    MapPage NewMapPage(std::int32_t pageNo);
    // A page over the held image itself: its changes are held as they are made.
    MapPage HeldMapPage(std::int32_t pageNo, std::vector<std::uint8_t>& image);
    MapPage ReadMapPage(std::int32_t pageNo, std::uint16_t type, std::int32_t code);
    // The first byte of the PFS page's body that is not 0xFF (or the body size), searched
    // from the full bytes noted for its held image, which it notes in turn.
    std::int32_t FirstFreeByte(const TZEMPage& pfs);
    // Body byte `index` of the PFS page was written: a held image's noted full bytes end
    // there when it is not 0xFF.
    void NoteBitWritten(const TZEMPage& pfs, std::int32_t index);
    void ReleaseMapPage(MapPage page);

    TZEMDiskPageManager* pageManager_;
    std::map<std::int32_t, std::vector<std::uint8_t>> pendingMaps_;  // whole page images
    std::map<std::int32_t, std::vector<std::uint8_t>> storedMaps_;   // as in the file
    // For held PFS images by page: every body byte before the count is 0xFF. An image
    // replaced whole, or let go, loses its count; a bit cleared below it lowers it.
    std::map<std::int32_t, std::int32_t> heldFullBytes_;
    bool pendingCounts_ = false;
    std::int32_t pendingTotalPages_ = 0;
    std::int32_t pendingLastUsedPage_ = 0;
    SpareBuffer spare_;
    // The numbers strictly between two neighbouring map pages last found around a number that
    // is none: every page is looked up by number (IsMapPage), most in one such run.
    mutable std::int64_t mapFreeAfter_ = 0;
    mutable std::int64_t mapFreeBefore_ = 0;
};

}  // namespace orlo::engine
