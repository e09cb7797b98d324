// An internal file of fixed size read and written byte-wise straight in the OS file, past
// the page cache and the cipher; its bytes serve as byte-range lock targets shared by all
// processes. Its pages are created unenciphered, so that no cipher is needed to read them.
// Layout as every internal file: a chain of pages of one type, the 10-byte file header
// (length 10, i32 fixed size) at the start of the first body, content bytes after it and
// from body offset 0 of every next page. Rules:
// (1) byte 0 of the first page's header is the whole-file lock; header reads that may run
//     while another process holds it skip that byte;
// (2) the chain is loaded once at open, bounded by the stored size and checked for cycles;
//     on a file in sole use the page manager keeps it for the next open of the same file;
// (3) reads and writes stay inside the content: a transfer the chain cannot satisfy whole
//     raises, it never ends short in silence.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/foundation/memory/integer_array.h"
#include "engine/storage/file/disk_page_manager.h"

namespace orlo::engine {

class TZEMInternalDBDirectAccessFile {
  public:
    static constexpr std::int32_t kHeaderLength = 10;

    TZEMInternalDBDirectAccessFile(TZEMDiskPageManager* pageManager, std::uint16_t pageType);

    // Builds a chain for size bytes under session -2 (20157 when open). The pages reach the
    // file when session -2 commits; the object must then be opened before use.
    void CreateFile(std::int32_t size);
    // SetFirstPage, then LoadChain.
    void OpenFile(std::int32_t firstPage);
    void SetFirstPage(std::int32_t pageNo);
    // Forgets the chain; the object is closed.
    void CloseFile();
    // Gives the chain's pages back at the commit of session -2 and closes the object.
    void DeleteFile(std::int32_t firstPage = -1);

    // The fixed size as stored in the first page's header.
    std::int32_t GetSize();
    void DirectReadBuffer(void* buffer, std::int32_t count, std::int32_t position);
    // Beyond the stored size: 20158.
    void DirectWriteBuffer(const void* buffer, std::int32_t count, std::int32_t position);

    bool LockFile();
    bool UnlockFile();
    bool LockByte(std::int32_t position);
    bool UnlockByte(std::int32_t position);
    bool IsByteLocked(std::int32_t position);
    bool IsRegionLocked(std::int32_t position, std::int32_t count);

    // The page and the offset within it of content byte position, 0 <= position < Size
    // (else 20159).
    std::pair<std::int32_t, std::int32_t> SeekPosition(std::int32_t position) const;
    // Reads header bytes 1 (or 0) to 39 into the same places of buffer (40 bytes) and
    // checks the page type (20155).
    void ReadPageHeader(std::int32_t pageNo, std::uint8_t* buffer, bool skipFirstByte);

    std::int32_t GetFirstPage() const { return firstPage_; }
    bool IsOpen() const { return firstPage_ != -1; }
    // The size known in memory: after loading a one-page chain, that page's capacity.
    std::int32_t Size() const { return size_; }
    // The fixed size as the first page's header gave it when the chain was loaded.
    std::int32_t StoredSize() const { return storedSize_; }
    const TZEMIntegerArray& Pages() const { return pages_; }

  private:
    void CheckOpen(const char* operation) const;
    void LoadChain();
    std::int32_t NextPageOf(std::int32_t pageNo);
    // Raises 20155 unless the header read into buffer is of this file's page type.
    void CheckPageType(const std::uint8_t* header) const;
    [[noreturn]] void RaiseDamagedChain(std::int32_t pageNo) const;
    // Moves count bytes between buffer and the content from position, page by page.
    template <typename Transfer>
    void Walk(std::int32_t count, std::int32_t position, Transfer transfer);

    TZEMDiskPageManager* pageManager_;
    std::uint16_t pageType_;
    std::int32_t firstPage_ = -1;
    std::int32_t size_ = 0;
    std::int32_t storedSize_ = 0;
    TZEMIntegerArray pages_{0, 100, 10};
};

}  // namespace orlo::engine
