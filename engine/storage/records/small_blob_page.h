// TZEMSmallBlobPage: a view of one small-BLOB page (type 11). Body layout, little-endian:
// BlobCount u16 at 0; from 2 the entries back to back in the order they were added, each a
// 22-byte header {BlobID u16 at 0; BlockCount i32 at 2; PackedSize i64 at 6; Size i64 at
// 14} and PackedSize packed bytes. Every count and size read from the body is checked
// against the body before it is used; a body that does not hold together raises 20173.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/storage/records/blob_cache.h"

namespace orlo::engine {

class TZEMPage;

// The 22-byte entry header, shared by small entries and a large value's first page.
struct TZEMBlobEntryHeader {
    static constexpr std::int32_t kSize = 22;

    std::uint16_t BlobID = 0;
    std::int32_t BlockCount = 0;
    std::int64_t PackedSize = 0;
    std::int64_t Size = 0;

    static TZEMBlobEntryHeader Load(const std::uint8_t* at);
    void Store(std::uint8_t* at) const;
};

class TZEMSmallBlobPage {
  public:
    static constexpr std::int32_t kEntryHeaderSize = TZEMBlobEntryHeader::kSize;

    explicit TZEMSmallBlobPage(TZEMPage* page) : Page(page) {}

    std::uint16_t GetBlobCount() const;
    void SetBlobCount(std::uint16_t count);
    // Body offset of entry i (i == count: the end of the entries).
    std::int32_t GetEntry(std::int32_t index) const;
    // Body offset of the entry with the id, or -1.
    std::int32_t FindEntry(std::uint16_t blobId) const;
    // The first id from BlobCount on that no entry has; 0xFFFE is followed by 0, and the
    // ids 0x00FF and 0xFFFF are never given out.
    std::uint16_t NewBlobID() const;
    // Where the entry of one id lies and where the entries end, as a walk of the page finds
    // them: what DeleteBlob walks for.
    struct EntryPlace {
        bool known = false;
        std::int32_t entry = 0;  // body offset of the first entry with the id
        std::int32_t end = 0;    // body offset of the entries' end
    };
    // Appends the cache's value; 20290 when it does not fit, its text giving the bytes the
    // page index counts for the page (asked only then). Given an id and a place, the one walk
    // also notes where that id's entry lies and where the entries end after the append (the
    // place stays unknown where the add walks otherwise or finds no entry of the id).
    void AddBlob(const TZEMBlobCache& cache, TZEMBlobRef& ref,
                 const std::function<std::int32_t()>& usedInIndex, std::uint16_t notedId = 0,
                 EntryPlace* noted = nullptr);
    // Removes the entry (20171 when there is none); freedSize is 22 + its packed size. A known
    // place of the entry, noted since the page last changed, stands for the walk.
    void DeleteBlob(const TZEMBlobRef& ref, std::int32_t& freedSize,
                    const EntryPlace* place = nullptr);
    // Fills the cache with a copy of the entry; 20171 when there is none.
    void ReadBlob(TZEMBlobCache& cache, const TZEMBlobRef& ref) const;
    // Whether the body holds together as a small-BLOB page with an entry of this id.
    bool HoldsEntry(std::uint16_t blobId) const noexcept;

    // Whether AddBlob and DeleteBlob take the end of the entries, the new id and the entry
    // to delete from one walk, and a new id is looked for among the few ids it can be on a
    // page of up to kFewIds - 3 entries; tests turn it off to compare with a walk per answer
    // and a note of every id.
    static inline bool OneWalkAllowed = true;
    static constexpr std::int32_t kFewIds = 1024;
    // Whether the new id is read off the noted ids a word of 64 at a time; tests turn it
    // off to compare with trying the candidates one by one.
    static inline bool FreeIDByWordsAllowed = true;

    TZEMPage* Page;

  private:
    std::int32_t BodySize() const;
    std::uint8_t* Body() const;
    struct Stop {
        std::int32_t offset;  // of the entry where the walk stopped, or of the end
        bool found;           // stopped at an entry
    };
    // Walks the entries, checking each against the body, until stop(index, offset, id)
    // holds; offset -1 when the body does not hold together.
    template <typename Predicate>
    Stop Walk(Predicate stop) const noexcept;
    // NewBlobID from first (the count, past a reserved id), noting the ids in use by their
    // distance from first below kIds; end receives the offset of the entries' end, and a
    // non-nil sought the offset of the first entry with soughtId (-1 for none).
    template <std::size_t kIds>
    std::uint16_t FreeID(std::uint16_t first, std::int32_t& end, std::uint16_t soughtId = 0,
                         std::int32_t* sought = nullptr) const;
    [[noreturn]] void RaiseDamaged() const;
};

}  // namespace orlo::engine
