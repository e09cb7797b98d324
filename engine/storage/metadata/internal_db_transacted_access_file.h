// An internal file read and written whole through the page cache in one session: a chain
// of pages of one type linked through NextPage, the first page's number naming the file.
// The first body starts with the 10-byte file header (length 10, i32 StoredSize, i32
// OriginalSize, byte Algorithm; little-endian); the stored bytes follow it and go on at body
// offset 0 of every next page. The content may be compressed as a whole. Invariants:
// (1) a file of S stored bytes has ceil((S + 10) / DataSize) pages, at least one;
// (2) every chain walk is bounded: by the bytes still wanted, or by the pages already seen,
//     so a damaged, cyclic chain ends in an error instead of a loop;
// (3) pages cut off by a shrink or a delete are given back when the session commits.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "engine/storage/file/page_manager.h"

namespace orlo::engine {

// An internal file's content as stored: the header's fields and the stored bytes (the
// compressed ones of a compressed file). Equal images decode to equal contents.
struct TZEMStoredImage {
    std::int32_t StoredSize = 0;
    std::int32_t OriginalSize = 0;
    std::uint8_t Algorithm = 0;
    std::vector<std::uint8_t> Bytes;
};

class TZEMInternalDBTransactedAccessFile {
  public:
    static constexpr std::int32_t kHeaderLength = 10;

    struct SizeInfo {
        std::int32_t StoredSize = 0;
        std::int32_t OriginalSize = 0;
        std::uint8_t Algorithm = 0;
        // The first page was read anew from the store by this call.
        bool Reloaded = false;
    };

    TZEMInternalDBTransactedAccessFile(TZEMPageManager* pageManager, std::uint16_t pageType);

    // A new empty file of one page (30383 when the object is open already).
    void CreateFile(std::int32_t sessionId);
    void OpenFile(std::int32_t firstPage) { SetFirstPage(firstPage); }
    // Takes pageNo as the first page unless it is -1.
    void SetFirstPage(std::int32_t pageNo);
    // Gives every page of the chain (of firstPage, or of the open file for -1) back at the
    // session's commit and closes the object.
    void DeleteFile(std::int32_t sessionId, std::int32_t firstPage = -1);

    SizeInfo GetSize(std::int32_t sessionId, bool revalidate);
    // Makes the chain long enough for newStoredSize bytes and writes the header.
    void SetSize(std::int32_t sessionId, std::int32_t newStoredSize, std::uint8_t algorithm,
                 std::int32_t originalSize);
    // The first count bytes of the content, decompressed. Above OriginalSize: 30387; a chain
    // shorter than its size: 30388; undecodable content: 20189.
    void ReadFile(std::int32_t sessionId, void* buffer, bool revalidate, std::int32_t count);
    // The whole (decompressed) content. The buffer grows with the pages found, so a damaged
    // size allocates nothing ahead of the chain. `image`, unless null, takes the stored form
    // it was read from.
    std::vector<std::uint8_t> ReadContent(std::int32_t sessionId, bool revalidate,
                                          TZEMStoredImage* image = nullptr);
    // Whether the session sees (pages revalidated) the stored form `image`, which a
    // ReadContent gave: its header and then every stored byte are compared, nothing is
    // decompressed. A damaged chain raises as ReadContent does.
    bool HoldsImage(std::int32_t sessionId, const TZEMStoredImage& image);
    // Replaces the content by count bytes, compressed by algorithm at level (algorithm 0:
    // stored as is). A coder failure raises 20187.
    void WriteFile(std::int32_t sessionId, const void* buffer, std::uint8_t level,
                   std::uint8_t algorithm, std::int32_t count);
    // The pages of the chain in order, as many as the stored size needs, as the session
    // sees them (30388 for a chain that ends early or comes back to a page seen).
    std::vector<std::int32_t> ChainPages(std::int32_t sessionId);
    // The page n links after the first page (0 is the first page).
    std::int32_t GetPageNoAt(std::int32_t sessionId, std::int32_t n);
    std::int32_t GetPageCountFor(std::int64_t size) const;

    std::int32_t GetFirstPage() const { return firstPage_; }
    bool IsOpen() const { return firstPage_ != -1; }

    // Whether WriteFile puts a content that fits the first page in through the first page its
    // resize holds; tests turn it off to compare with a resize, then a walk along the chain.
    static inline bool FirstPageWritesAllowed = true;

  private:
    void CheckOpen(const char* operation) const;
    // SetSize on the file's first page, which the caller holds.
    void ResizeChain(std::int32_t sessionId, TZEMPage& first, std::int32_t newStoredSize,
                     std::uint8_t algorithm, std::int32_t originalSize);
    // Hands the stored bytes 0 to size - 1 to visit(body, chunk, done), one page's part at a
    // time in the stored layout; with `modify` every page visited is marked modified. A
    // chain that ends early or comes back to a page already seen raises 30388.
    template <typename Visit>
    void WalkChain(std::int32_t sessionId, std::int64_t size, bool revalidate, bool modify,
                   Visit visit);
    // The first count bytes of the content (all of it when compressed), read into a buffer
    // that grows with the chain; `stored`, unless null, takes the stored bytes walked.
    std::vector<std::uint8_t> ReadBytes(std::int32_t sessionId, bool revalidate,
                                        const SizeInfo& info, std::int32_t count,
                                        std::vector<std::uint8_t>* stored = nullptr);
    // Schedules the pages from pageNo on to be freed, stopping at the end of the chain or at
    // a page in `seen`.
    void RemoveChainFrom(std::int32_t sessionId, std::int32_t pageNo,
                         std::unordered_set<std::int32_t> seen);

    TZEMPageManager* pageManager_;
    std::uint16_t pageType_;
    std::int32_t firstPage_ = -1;
};

}  // namespace orlo::engine
