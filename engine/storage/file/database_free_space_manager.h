// TZEMDatabaseFreeSpaceManager: which page numbers of a database file are in use.
// PFS page k sits at k x P and holds one bit per page of k x P .. k x P + P - 1 (1 =
// used; bit b is bit b mod 8, least significant first, of body byte b div 8). EAM page k
// sits at k x E (k x E + 1 when that is a PFS position) and holds two bits per extent
// of PagesPerExtent pages: 1 = some page free, 3 = full, 0 = never set. Here P = body
// size x 8, Q = body size x 4 extents per EAM page, E = Q x PagesPerExtent.
// Rules: map pages bypass the page cache and are written at once, under the header
// lock; the copies of TotalPages and LastUsedPage are reloaded from the main header at
// the start of every allocation and free and stored back at its end; the file never
// ends on a map page. Map changes outside a commit are not journalled: an allocation
// cut short may leave a page marked used that nothing refers to (a leak, reused when
// it lies beyond LastUsedPage), never a used page marked free.
#pragma once

#include <cstdint>
#include <memory>

namespace orlo::engine {

class TZEMDiskPageManager;
class TZEMPage;

class TZEMDatabaseFreeSpaceManager {
  public:
    explicit TZEMDatabaseFreeSpaceManager(TZEMDiskPageManager* pageManager);

    std::int32_t AllocatePage();
    void FreePage(std::int32_t pageNo);
    void CheckNotMapPage(std::int32_t pageNo) const;
    bool IsMapPage(std::int32_t pageNo) const;
    bool IsPageUsed(std::int32_t pageNo);
    std::int32_t GetGrowStep() const;
    // The map pages that hold the state of a page.
    std::int32_t PFSPageOf(std::int32_t pageNo) const { return pageNo / PFSInterval * PFSInterval; }
    std::int32_t EAMPageOf(std::int32_t pageNo) const { return EAMPosition(pageNo / EAMInterval); }

    std::int32_t PagesPerExtent;
    std::int32_t PFSInterval;
    std::int32_t ExtentsPerEAMPage;
    std::int32_t EAMInterval;
    std::int32_t LastUsedPage;
    std::int32_t TotalPages;
    bool IgnorePageOwner = false;

  private:
    using MapPage = std::unique_ptr<TZEMPage>;

    std::int32_t EAMPosition(std::int64_t k) const;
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
    MapPage ReadMapPage(std::int32_t pageNo, std::uint16_t type, std::int32_t code);
    void ReleaseMapPage(MapPage page);

    TZEMDiskPageManager* pageManager_;
};

}  // namespace orlo::engine
