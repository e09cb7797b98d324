/*
 * Hands out page numbers and keeps the pages behind them partly in memory, partly in a spill file
 * made when first needed. Freeing, reading and writing first check the page's bit, then let
 * InMemory pick the store by number, so a page stays where it was allocated.
 */
#include "engine/storage/file/temporary_page_manager.h"

#include <algorithm>
#include <climits>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/memory_manager.h"
#include "engine/storage/file/page.h"

namespace orlo::engine {

// A limit of 0 sends every page to the file unless keepInMemory is set. With 409,600,000 bytes
// available, a negative one becomes 10,000 pages.
TZEMTemporaryPageManager::TZEMTemporaryPageManager(bool keepInMemory,
                                                   std::int64_t inMemoryPageLimit)
    : keepInMemory_(keepInMemory),
      inMemoryPageLimit_(inMemoryPageLimit >= 0
                             ? inMemoryPageLimit
                             : MemoryManager().GetAvailableMemory() / 10 / kPageSize) {
    PageSize = kPageSize;
    HeaderSize = 0;
    DataSize = kPageSize;
}

// Pages still cached borrow the in-memory store's buffers; they go with the base, and
// none of them touches a buffer on the way.
TZEMTemporaryPageManager::~TZEMTemporaryPageManager() = default;

bool TZEMTemporaryPageManager::InMemory(std::int32_t pageNo) const {
    return keepInMemory_ || pageNo < inMemoryPageLimit_;
}

void TZEMTemporaryPageManager::CheckAllocated(std::int32_t pageNo, std::int32_t code) const {
    if (pageNo < 0 || pageNo >= pageBits_.BitCount() || !pageBits_.GetBit(pageNo)) {
        throw EZEMException(code, "Page allocation not released");
    }
}

void TZEMTemporaryPageManager::NoteNumber(std::int32_t pageNo) {
    if (pageNo >= pageNumberCount_) {
        pageNumberCount_ = pageNo + 1;
        // The bits grow geometrically, not per page.
        if (pageNumberCount_ > pageBits_.BitCount()) {
            // Number 100 with 100 bits makes the count 101 and the bits 202. The product is taken
            // in 64 bits so that the cap applies before it could overflow.
            pageBits_.SetSize(static_cast<std::int32_t>(
                std::min<std::int64_t>(INT32_MAX, std::int64_t{pageNumberCount_} * 2)));
        }
    }
    pageBits_.SetBit(pageNo, true);
}

void TZEMTemporaryPageManager::AllocatePage(TZEMPage* page) {
    // The count never falls, so once it reaches the limit new pages go to the file even if memory
    // pages were freed.
    if (keepInMemory_ || pageNumberCount_ < inMemoryPageLimit_) {
        memoryPages_.AllocatePage(page);
    } else {
        if (pageNumberCount_ == INT32_MAX) throw EZEMException(20064, "Invalid page number");
        if (!spillFile_) spillFile_ = TZEMFileStream::CreateTemporary();
        page->PageNo = pageNumberCount_;
        const std::int64_t needed = Offset(pageNumberCount_ + 1);
        // Number 10 needs 11 pages, 45056 bytes, and the file grows to 67584, so numbers up to 15
        // follow without another resize.
        if (spillFile_->Size() < needed) spillFile_->SetSize(needed / 2 * 3);
        if (page->Buffer == nullptr) {
            page->Buffer = static_cast<std::uint8_t*>(MemoryManager().AllocMem(kPageSize));
            page->OwnsBuffer = true;
        }
    }
    NoteNumber(page->PageNo);
    ++PageCount;
}

void TZEMTemporaryPageManager::FreePageNo(std::int32_t pageNo) {
    CheckAllocated(pageNo, 10396);
    pageBits_.SetBit(pageNo, false);
    --PageCount;
    // A file page gives nothing back here: its number is not handed out again and the file keeps
    // its size.
    if (InMemory(pageNo)) memoryPages_.FreePageNo(pageNo);
}

bool TZEMTemporaryPageManager::ReadPage(TZEMPage* page) {
    CheckAllocated(page->PageNo, 10396);
    if (InMemory(page->PageNo)) return memoryPages_.ReadPage(page);
    if (!spillFile_) throw EZEMException(30482, "Invalid pointer");
    // A buffer the page does not own may be the in-memory store's, and reading into it would
    // overwrite a page there.
    if (page->Buffer == nullptr || !page->OwnsBuffer) {
        page->Buffer = static_cast<std::uint8_t*>(MemoryManager().AllocMem(kPageSize));
        page->OwnsBuffer = true;
    }
    SetPositionChecked(*spillFile_, 10129, Offset(page->PageNo));
    return spillFile_->Read(page->Buffer, kPageSize) == kPageSize;
}

void TZEMTemporaryPageManager::WritePage(TZEMPage* page) {
    CheckAllocated(page->PageNo, 10397);
    if (InMemory(page->PageNo)) return memoryPages_.WritePage(page);
    if (!spillFile_) spillFile_ = TZEMFileStream::CreateTemporary();
    SetPositionChecked(*spillFile_, 10128, Offset(page->PageNo));
    WriteBufferChecked(page->Buffer, kPageSize, *spillFile_, 10125);
}

}  // namespace orlo::engine
