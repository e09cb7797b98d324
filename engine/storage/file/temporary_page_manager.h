// TZEMTemporaryPageManager: the page store of a temporary table's (or a disk table's
// temporary) indexes: 4096-byte pages without a header. Page numbers below the in-memory
// limit (a tenth of the free memory when the store is made, unless a limit is given), or
// every number with KeepInMemory, are pages of an in-memory store; the others lie at
// number x 4096 in a private temporary file that has no name and vanishes with its
// descriptor. File page numbers are never reused. A bit per page number is set while the
// page is allocated; a page whose bit is clear is never read or written.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/foundation/memory/bits_array.h"
#include "engine/foundation/streams/file_stream.h"
#include "engine/storage/file/memory_page_manager.h"

namespace orlo::engine {

class TZEMTemporaryPageManager : public TZEMPageManager {
  public:
    static constexpr std::uint16_t kPageSize = 4096;

    // inMemoryPageLimit < 0: computed from the free memory.
    explicit TZEMTemporaryPageManager(bool keepInMemory, std::int64_t inMemoryPageLimit = -1);
    ~TZEMTemporaryPageManager() override;

    void AllocatePage(TZEMPage* page) override;
    void FreePageNo(std::int32_t pageNo) override;
    // A page not allocated raises 10396; a file page without a file 30482.
    bool ReadPage(TZEMPage* page) override;
    // A page not allocated raises 10397.
    void WritePage(TZEMPage* page) override;

    bool InMemory(std::int32_t pageNo) const;
    TZEMFileStream* SpillFile() const { return spillFile_.get(); }

  private:
    void CheckAllocated(std::int32_t pageNo, std::int32_t code) const;
    void NoteNumber(std::int32_t pageNo);
    std::int64_t Offset(std::int32_t pageNo) const { return std::int64_t{pageNo} * kPageSize; }

    bool keepInMemory_;
    TZEMBitsArray pageBits_;
    std::int32_t pageNumberCount_ = 0;
    std::int64_t inMemoryPageLimit_;
    std::unique_ptr<TZEMFileStream> spillFile_;
    TZEMMemoryPageManager memoryPages_;
};

}  // namespace orlo::engine
