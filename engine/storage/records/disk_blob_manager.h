// TZEMDiskBlobManager: the BLOB values of one disk table, always stored packed (the block
// chain of the compressed BLOB stream). A packed value of PackedSize + 24 < body size shares
// a small-BLOB page with others (see small_blob_page.h); a larger one gets pages of its own:
// the first page's body holds a 22-byte entry header (bytes 0-1 are 0xFFFF), the list
// locator {ListPageNo i32 at 22; ListOffset u16 at 26; ListCount i32 at 28} and packed
// bytes from 32; further data pages hold packed bytes from 0; the list of all data pages
// (4-byte numbers) follows the data on the last data page, or starts a page of its own, and
// continues on pages chained through the header's NextPage. Rules:
// (1) new small values never get the id 0x00FF, which readers cannot tell from a large
//     value's mark; such references of older files are told apart by a guess (LooksLarge), but
//     pages are freed only after the layout they are freed for was read and checked whole;
// (2) every count and size read from a page is checked against the pages before use;
// (3) a stored value never changes: saving a changed value deletes the old one and writes
//     a new one; pages given up go back to the free space at the session's commit.
// Caches are reached through 4-byte handles kept in a table of this manager; a handle is
// trusted only while its cache is listed for the same record buffer and column. A read-only
// stream shares its cache, which outlives its listing while the stream reads it; the last
// freed cache of a small value stays as a spare, filled again only once no stream shares it.
// Called under the database object's lock; no lock of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/streams/stream.h"
#include "engine/storage/index/btree_page_index.h"
#include "engine/storage/records/blob_cache.h"
#include "engine/storage/records/small_blob_page.h"

namespace orlo::engine {

class TZEMBaseFieldManager;
class TZEMBaseRecordManager;
class TZEMLocalBLOBStream;
class TZEMPageManager;
struct TZEMBlobHeader;
struct TZEMBLOBDescriptor;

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

    // A new empty cache for the buffer's column; its handle is never 0. For a read the spare
    // cache may serve, its Data still that of the value it held (ReadBlob replaces it).
    TZEMBlobCache& NewCache(const std::uint8_t* buffer, std::int32_t fieldNo, std::uint32_t& handle,
                            bool forRead = false);
    // The cache of a handle, or nil when the handle is 0, unknown, or names a cache of
    // another buffer or column.
    TZEMBlobCache* FindCache(std::uint32_t handle, const std::uint8_t* buffer,
                             std::int32_t fieldNo) const;
    void FreeCache(std::uint32_t handle) noexcept;
    std::int32_t CacheCount() const;

    // Stores the cache's packed value (small or large) and answers its reference. Given the
    // small value it replaces and a place, a value joining that value's page notes where the
    // replaced entry lies for DeleteBlob.
    void WriteBlob(std::int32_t sessionId, const TZEMBlobCache& cache, TZEMBlobRef& ref,
                   const TZEMBlobRef* replaced = nullptr,
                   TZEMSmallBlobPage::EntryPlace* place = nullptr);
    // Fills the cache from a stored value (not modified). A reference that names no value
    // raises 20171; pages that do not hold together raise 20173.
    void ReadBlob(std::int32_t sessionId, TZEMBlobCache& cache, const TZEMBlobRef& ref);
    // Deletes a stored value; ref becomes {-1, 0xFFFF}. A small value's place noted by the
    // write just before stands for a walk of its page.
    void DeleteBlob(std::int32_t sessionId, TZEMBlobRef& ref,
                    const TZEMSmallBlobPage::EntryPlace* place = nullptr);

    // ---- a BLOB column of a memory record buffer: the 6-byte reference, then the cache
    // handle (u32) in the slot's last 4 bytes ----
    // The column's reference and its cache (nil when it has none).
    TZEMBlobCache* GetBlobRef(const std::uint8_t* buffer, std::int32_t fieldNo,
                              TZEMBlobRef& ref) const;
    void SetBlobRef(std::uint8_t* buffer, std::int32_t fieldNo, const TZEMBlobRef& ref) const;
    // A new empty cache for the column, its handle written into the slot (forRead: see
    // NewCache).
    TZEMBlobCache& NewBlobCache(std::uint8_t* buffer, std::int32_t fieldNo, bool forRead = false);
    // Frees the column's cache and zeroes the handle; a modified cache stays unless forced.
    void FreeBlobCache(std::uint8_t* buffer, std::int32_t fieldNo, bool force) noexcept;
    // Whether a BLOB column of the buffer holds a handle: one that holds none names no cache
    // (its owner's buffer alone is read, no table of this manager).
    bool HoldsCacheHandle(const std::uint8_t* buffer) const;
    // Whether the slot of BLOB column fieldNo in the buffer holds a handle.
    bool HoldsCacheHandle(const std::uint8_t* buffer, std::int32_t fieldNo) const;
    // A stored value not yet in a cache is read into a new one.
    void LoadBlobIfNeeded(std::int32_t sessionId, std::uint8_t* buffer, std::int32_t fieldNo);

    // ---- records being stored or deleted ----
    // A modified cache replaces the stored value: the new value is written before the old
    // one is deleted, so a failed write leaves the record's value as it was.
    void SaveBlob(std::int32_t sessionId, std::uint8_t* buffer, std::int32_t fieldNo);
    void SaveRecordBlobs(std::int32_t sessionId, std::uint8_t* buffer);
    // Deletes the stored value of a non-NULL column; its cache is no longer modified.
    void DeleteFieldBlob(std::int32_t sessionId, std::uint8_t* buffer, std::int32_t fieldNo);
    void DeleteRecordBlobs(std::int32_t sessionId, std::uint8_t* buffer);
    // The values of every record (table emptied), then the page index is cleared.
    void DeleteAllBlobs(std::int32_t sessionId);
    // DeleteAllBlobs, then the page index goes (table deleted).
    void DropBlobs(std::int32_t sessionId);

    // ---- exchange with streams and callers ----
    // A written stream becomes the column's new (modified) cache; NULL when it is empty.
    void StoreFromStream(std::uint8_t* buffer, std::int32_t fieldNo, TZEMLocalBLOBStream& stream);
    // The packed bytes into stream; the descriptor takes block count and size (0 for NULL).
    // No value 20162; a cache without data 20161.
    void ReadBlobIntoStream(std::int32_t sessionId, std::uint8_t* buffer, TStream& stream,
                            TZEMBLOBDescriptor& descriptor, std::int32_t fieldNo);
    // The stored form: info and the cache's data (still owned by the cache); none for NULL.
    // No value 20291.
    void ReadBlobData(std::int32_t sessionId, std::uint8_t* buffer, const void*& data,
                      TZEMBlobHeader& info, std::int32_t fieldNo);
    // A stored form becomes the column's new (modified) cache; NULL when it is empty.
    void WriteBlobData(std::uint8_t* buffer, const void* data, const TZEMBlobHeader& info,
                       std::int32_t fieldNo);
    // A stream over the column: empty in mode 0, without a buffer or for NULL; else the
    // value. A block size of 0 raises 20149, a size that cannot be 20248. A read stream over
    // the column's cache is made of `spare` (a closed one of this manager that let its cache
    // go) when it was opened for the same buffer and column, and so is a stream in mode 0 of
    // a closed, emptied one that is Restartable for them; the spare is then taken.
    TZEMLocalBLOBStream* OpenBlobStream(std::int32_t sessionId, std::uint8_t* buffer,
                                        std::int32_t fieldNo, std::uint8_t mode, bool memoryOnly,
                                        std::unique_ptr<TZEMLocalBLOBStream>* spare = nullptr);

    // Whether a read-only stream reads the packed bytes of the column's cache in place,
    // sharing the cache, instead of a copy of them in a temporary stream of its own; tests
    // turn it off to compare with the copies.
    static inline bool CacheStreamsAllowed = true;
    // Whether a small value's used bytes are added at the page index entry that the search
    // for a page with room found, its leaf held open, instead of a search from the root;
    // tests turn it off to compare.
    static inline bool FoundEntryCountedAllowed = true;
    // Whether a saved small value that joins the page of the value it replaces has the
    // replaced entry's place noted by the add's walk, so that its deletion walks the page no
    // more; tests turn it off to compare.
    static inline bool ReplacedEntryNotedAllowed = true;
    // Whether the cache of a value of at most one page body, once freed, is kept (one per
    // manager) to be filled by the next stored value read into a cache, when no stream shares
    // it by then, its block of packed bytes written over where the new value's is as large;
    // tests turn it off to compare with a new cache per read.
    static inline bool SpareCacheAllowed = true;

    TZEMPageManager* PageManager;
    TZEMBTreeBlobPageIndex PageIndex;
    // The table's columns and records; the record level needs both.
    TZEMBaseFieldManager* FieldManager = nullptr;
    TZEMBaseRecordManager* RecordManager = nullptr;

  private:
    struct LargeLayout {
        std::int32_t blockCount = 0;
        std::int64_t packedSize = 0;
        std::int64_t size = 0;
        std::vector<std::int32_t> dataPages;  // the first page included
        std::vector<std::int32_t> listPages;  // in chain order
    };

    std::int32_t BodySize() const;
    void WriteSmall(std::int32_t sessionId, const TZEMBlobCache& cache, TZEMBlobRef& ref,
                    const TZEMBlobRef* replaced, TZEMSmallBlobPage::EntryPlace* place);
    void WriteLarge(std::int32_t sessionId, const TZEMBlobCache& cache, TZEMBlobRef& ref);
    void ReadSmall(std::int32_t sessionId, TZEMBlobCache& cache, const TZEMBlobRef& ref);
    void ReadLarge(std::int32_t sessionId, TZEMBlobCache& cache, const TZEMBlobRef& ref);
    // Reads and checks the first page and the whole page list of a large value.
    LargeLayout ReadLargeLayout(std::int32_t sessionId, const TZEMBlobRef& ref);
    // Whether a reference with the id 0x00FF (small or large in older files) is large: its
    // first page, read as a large value's, has a plausible page list.
    bool LooksLarge(std::int32_t sessionId, const TZEMBlobRef& ref) noexcept;
    bool HoldsSmallEntry(std::int32_t sessionId, const TZEMBlobRef& ref) noexcept;
    void DeleteSmall(std::int32_t sessionId, const TZEMBlobRef& ref,
                     const TZEMSmallBlobPage::EntryPlace* place = nullptr);
    void DeleteLarge(std::int32_t sessionId, const TZEMBlobRef& ref);

    std::uint8_t* Slot(std::uint8_t* buffer, std::int32_t fieldNo) const;
    const std::uint8_t* Slot(const std::uint8_t* buffer, std::int32_t fieldNo) const;
    // Replaces the column's cache by a new modified one that takes over the block of packed
    // bytes (none for a packed size of 0).
    void ReplaceCache(std::uint8_t* buffer, std::int32_t fieldNo, std::int64_t blockCount,
                      std::int64_t size, TZEMMemoryBlock& packed, std::int64_t packedSize);
    // The column's listed cache, loaded when missing (one lookup of its handle); nil when none
    // can be had.
    const std::shared_ptr<TZEMBlobCache>* LoadedCache(std::int32_t sessionId, std::uint8_t* buffer,
                                                      std::int32_t fieldNo);
    // The listed cache of a handle for the buffer's column, or nil (see FindCache).
    const std::shared_ptr<TZEMBlobCache>* ListedCache(std::uint32_t handle,
                                                      const std::uint8_t* buffer,
                                                      std::int32_t fieldNo) const;
    // A read-only stream sharing the column's cache, loaded when missing; raises as
    // ReadBlobIntoStream does, and then lets the column's cache go.
    TZEMLocalBLOBStream* OpenCacheStream(std::int32_t sessionId, std::uint8_t* buffer,
                                         std::int32_t fieldNo, TZEMBLOBDescriptor& descriptor,
                                         std::unique_ptr<TZEMLocalBLOBStream>* spare);

    std::vector<std::shared_ptr<TZEMBlobCache>> caches_;  // by handle - 1
    // A freed cache of a small value, see SpareCacheAllowed; its fields are stale.
    std::shared_ptr<TZEMBlobCache> spare_;
    std::vector<std::uint32_t> freeHandles_;
};

}  // namespace orlo::engine
