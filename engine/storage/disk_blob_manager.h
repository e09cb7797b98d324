// TZEMDiskBlobManager: the BLOB values of one disk table, always stored packed (the block
// chain of the compressed BLOB stream). A packed value of PackedSize + 24 < body size shares
// a small-BLOB page with others (see small_blob_page.h); a larger one gets pages of its own:
// the first page's body holds a 22-byte entry header (bytes 0-1 are 0xFFFF), the list
// locator {ListPageNo i32 at 22; ListOffset u16 at 26; ListCount i32 at 28} and packed
// bytes from 32; further data pages hold packed bytes from 0; the list of all data pages
// (4-byte numbers) follows the data on the last data page, or starts a page of its own, and
// continues on pages chained through the header's NextPage. Rules:
// (1) new small values never get the id 0x00FF, which readers cannot tell from a large
//     value's mark; such references of older files are read by the published guess, but
//     pages are freed only after the layout they are freed for was read and checked whole;
// (2) every count and size read from a page is checked against the pages before use;
// (3) a stored value never changes: saving a changed value deletes the old one and writes
//     a new one; pages given up go back to the free space at the session's commit.
// Caches are reached through 4-byte handles kept in a table of this manager; a handle is
// trusted only while its cache is listed for the same record buffer and column.
// Called under the database object's lock; no lock of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/stream.h"
#include "engine/storage/blob_cache.h"
#include "engine/storage/btree_page_index.h"

namespace orlo::engine {

class TZEMPageManager;

class TZEMDiskBlobManager {
  public:
    static constexpr std::uint16_t kBlobPageType = 11;
    static constexpr std::int32_t kLargeDataStart = 32;

    explicit TZEMDiskBlobManager(TZEMPageManager* pageManager);
    ~TZEMDiskBlobManager() = default;
    TZEMDiskBlobManager(const TZEMDiskBlobManager&) = delete;
    TZEMDiskBlobManager& operator=(const TZEMDiskBlobManager&) = delete;

    // Raises 20150 while a cache is still listed (call before letting the manager go).
    void CheckNoCaches() const;

    // The page index root in the table's metadata: 4 bytes.
    void LoadIndexRoot(TStream& stream);
    void SaveIndexRoot(TStream& stream);
    void CreatePageIndex();

    // Whether a packed value of this size is stored small.
    bool IsSmall(std::int64_t packedSize) const;

    // A new empty cache for the buffer's column; its handle is never 0.
    TZEMBlobCache& NewCache(const std::uint8_t* buffer, std::int32_t fieldNo,
                            std::uint32_t& handle);
    // The cache of a handle, or nil when the handle is 0, unknown, or names a cache of
    // another buffer or column.
    TZEMBlobCache* FindCache(std::uint32_t handle, const std::uint8_t* buffer,
                             std::int32_t fieldNo) const;
    void FreeCache(std::uint32_t handle) noexcept;
    std::int32_t CacheCount() const;

    // Stores the cache's packed value (small or large) and answers its reference.
    void WriteBlob(std::int32_t sessionId, const TZEMBlobCache& cache, TZEMBlobRef& ref);
    // Fills the cache from a stored value (not modified). A reference that names no value
    // raises 20171; pages that do not hold together raise 20173.
    void ReadBlob(std::int32_t sessionId, TZEMBlobCache& cache, const TZEMBlobRef& ref);
    // Deletes a stored value; ref becomes {-1, 0xFFFF}.
    void DeleteBlob(std::int32_t sessionId, TZEMBlobRef& ref);

    TZEMPageManager* PageManager;
    TZEMBTreeBlobPageIndex PageIndex;

  private:
    struct LargeLayout {
        std::int32_t blockCount = 0;
        std::int64_t packedSize = 0;
        std::int64_t size = 0;
        std::vector<std::int32_t> dataPages;  // the first page included
        std::vector<std::int32_t> listPages;  // in chain order
    };

    std::int32_t BodySize() const;
    void WriteSmall(std::int32_t sessionId, const TZEMBlobCache& cache, TZEMBlobRef& ref);
    void WriteLarge(std::int32_t sessionId, const TZEMBlobCache& cache, TZEMBlobRef& ref);
    void ReadSmall(std::int32_t sessionId, TZEMBlobCache& cache, const TZEMBlobRef& ref);
    void ReadLarge(std::int32_t sessionId, TZEMBlobCache& cache, const TZEMBlobRef& ref);
    // Reads and checks the first page and the whole page list of a large value.
    LargeLayout ReadLargeLayout(std::int32_t sessionId, const TZEMBlobRef& ref);
    // The published guess for 0x00FF: the first page read as large has a plausible list.
    bool LooksLarge(std::int32_t sessionId, const TZEMBlobRef& ref) noexcept;
    bool HoldsSmallEntry(std::int32_t sessionId, const TZEMBlobRef& ref) noexcept;
    void DeleteSmall(std::int32_t sessionId, const TZEMBlobRef& ref);
    void DeleteLarge(std::int32_t sessionId, const TZEMBlobRef& ref);

    std::vector<std::unique_ptr<TZEMBlobCache>> caches_;  // by handle - 1
    std::vector<std::uint32_t> freeHandles_;
};

}  // namespace orlo::engine
