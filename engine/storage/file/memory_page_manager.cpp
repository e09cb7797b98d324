/*
 * Stores pages in memory, one buffer per numbered slot, with a bit per slot telling whether it is
 * in use. AllocatePage picks a slot, lets Reserve provide the room and a zeroed or new buffer, and
 * hands that stored buffer to the page, as ReadPage does later; WritePage therefore copies only
 * when the page works on another buffer. Releasing a page clears its bit but keeps the buffer for
 * reuse. The whole state can be written to a stream and read back into a manager that holds no
 * buffers yet.
 */
#include "engine/storage/file/memory_page_manager.h"

#include <cstring>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/memory_manager.h"
#include "engine/foundation/streams/stream_fields.h"
#include "engine/storage/file/page.h"

namespace orlo::engine {

// There is no page header, so the data fills the whole page. LoadFromStream insists on these same
// sizes.
TZEMMemoryPageManager::TZEMMemoryPageManager() {
    PageSize = kPageSize;
    HeaderSize = 0;
    DataSize = kPageSize;
}

TZEMMemoryPageManager::~TZEMMemoryPageManager() {
    for (auto*& buffer : pages_) MemoryManager().FreeInDestructor(buffer);
}

bool TZEMMemoryPageManager::InUse(std::int32_t pageNo) const {
    // The range tests come first so that a negative or too large number is refused before the bit
    // array is asked.
    return pageNo >= 0 && pageNo < slotCapacity_ && bits_.GetBit(pageNo);
}

// The code tells the failing operation apart: 10392 for releasing or reading a page, 10393 for
// writing one.
void TZEMMemoryPageManager::CheckInUse(std::int32_t pageNo, std::int32_t code) const {
    if (!InUse(pageNo)) throw EZEMException(code, "Page allocation not released");
}

void TZEMMemoryPageManager::Reserve(std::int32_t slot) {
    if (slot >= slotCapacity_) {
        // The sum is formed in 64 bits so that it cannot overflow before it is compared with
        // INT32_MAX. One call grows the capacity by a single step, so a slot beyond that step is
        // an error.
        const std::int64_t grown = std::int64_t{slotCapacity_} + kGrowthStep;
        if (slot >= grown || grown > INT32_MAX) {
            throw EZEMException(20037, "Page allocation not released");
        }
        bits_.SetSize(static_cast<std::int32_t>(grown));
        slotCapacity_ = static_cast<std::int32_t>(grown);
    }
    if (static_cast<std::size_t>(slot) >= pages_.size()) {
        pages_.resize(static_cast<std::size_t>(slot) + 1, nullptr);
    }
    auto*& buffer = pages_[static_cast<std::size_t>(slot)];
    if (buffer == nullptr) {
        buffer = static_cast<std::uint8_t*>(MemoryManager().AllocMem(kPageSize));
    } else {
        // The buffer may still hold the content of a released page, which must not show up in the
        // new one.
        std::memset(buffer, 0, kPageSize);
    }
}

void TZEMMemoryPageManager::AllocatePage(TZEMPage* page) {
    std::int32_t slot = 0;
    // A free slot within the capacity is reused first: with 0 to 3 in use and 1 released, the next
    // page gets 1. Otherwise the slot after the highest is taken, or 0 while there are no buffers,
    // when the highest number says nothing.
    if (!bits_.FindFirstBit(false, slot) || slot >= slotCapacity_) {
        slot = pages_.empty() ? 0 : highestPageNo_ + 1;
    }
    if (InUse(slot)) throw EZEMException(20037, "Page allocation not released");
    // Reserve can throw, so it runs before the bit and the count change; a failure then leaves the
    // slot free and PageCount right.
    Reserve(slot);
    bits_.SetBit(slot, true);
    ++PageCount;
    // Releasing a page never lowers this number; reusing slot 1 while it is 3 leaves it at 3.
    highestPageNo_ = std::max(highestPageNo_, slot);
    page->PageNo = slot;
    page->BorrowBuffer(pages_[static_cast<std::size_t>(slot)]);
    page->Modified = false;
}

void TZEMMemoryPageManager::FreePageNo(std::int32_t pageNo) {
    // A second release of the same page fails here, which keeps PageCount equal to the number of
    // set bits.
    CheckInUse(pageNo, 10392);
    bits_.SetBit(pageNo, false);
    --PageCount;
}

// The result is always true; a page that is not in use is reported by the exception.
bool TZEMMemoryPageManager::ReadPage(TZEMPage* page) {
    CheckInUse(page->PageNo, 10392);
    page->BorrowBuffer(pages_[static_cast<std::size_t>(page->PageNo)]);
    return true;
}

void TZEMMemoryPageManager::WritePage(TZEMPage* page) {
    CheckInUse(page->PageNo, 10393);
    std::uint8_t* stored = pages_[static_cast<std::size_t>(page->PageNo)];
    // A page that works on the stored buffer is never copied onto itself.
    if (page->Modified && page->Buffer != stored) std::memcpy(stored, page->Buffer, kPageSize);
}

// The order and widths of the fields must match LoadFromStream. A buffer is written for every slot
// of the capacity, in use or not, so the reader can tell the length from the capacity alone.
void TZEMMemoryPageManager::SaveToStream(TStream& stream) {
    WriteFieldChecked<std::int32_t>(stream, slotCapacity_, 10362);
    WriteFieldChecked<std::int32_t>(stream, highestPageNo_, 10363);
    WriteFieldChecked<std::int32_t>(stream, kGrowthStep, 10364);
    WriteFieldChecked<std::uint16_t>(stream, PageSize, 10365);
    WriteFieldChecked<std::uint16_t>(stream, HeaderSize, 10366);
    WriteFieldChecked<std::int32_t>(stream, PageCount, 10367);
    bits_.SaveToStream(stream);
    static const std::uint8_t kZeroPage[kPageSize] = {};
    for (std::int32_t slot = 0; slot < slotCapacity_; ++slot) {
        // Reserve raises the capacity by a whole step but extends pages_ only to the slot asked
        // for, so the last slots may have no buffer and are written as zeros.
        const bool made = static_cast<std::size_t>(slot) < pages_.size() && pages_[slot] != nullptr;
        WriteBufferChecked(made ? pages_[static_cast<std::size_t>(slot)] : kZeroPage, kPageSize,
                           stream, 10368);
    }
}

void TZEMMemoryPageManager::LoadFromStream(TStream& stream) {
    // Released pages keep their buffers, so a manager that has ever allocated a page is refused
    // here, even with PageCount back at 0.
    if (!pages_.empty()) throw EZEMException(20037, "Page allocation not released");
    const auto capacity = ReadFieldChecked<std::int32_t>(stream, 10369);
    // The limit leaves room for one more growth step below INT32_MAX.
    CheckStoredCount(stream, capacity, INT32_MAX - kGrowthStep, 10369);
    // The page buffers must all be there before anything is allocated for them.
    if (capacity > 0 && (stream.Size() - stream.Position()) / kPageSize < capacity) {
        throw EZEMException(10369, "Invalid page count");
    }
    const auto highest = ReadFieldChecked<std::int32_t>(stream, 10370);
    // With a capacity of 0 there is no slot to compare with, so only a negative number is refused.
    if (highest < 0 || (capacity > 0 && highest >= capacity)) {
        throw EZEMException(10370, "Invalid page number");
    }
    ReadFieldChecked<std::int32_t>(stream, 10371);  // the growth step of the writer
    if (ReadFieldChecked<std::uint16_t>(stream, 10372) != kPageSize) {
        throw EZEMException(10372, "Invalid page size");
    }
    if (ReadFieldChecked<std::uint16_t>(stream, 10373) != 0) {
        throw EZEMException(10373, "Invalid page header size");
    }
    const auto count = ReadFieldChecked<std::int32_t>(stream, 10374);
    // The bits go into a local array first and are checked against both the capacity and the page
    // count: three set bits with a stored count of 2 are rejected.
    TZEMBitsArray bits;
    bits.LoadFromStream(stream);
    if (bits.BitCount() != capacity || bits.SetBitCount() != count) {
        throw EZEMException(10374, "Invalid page count");
    }
    // The buffers are collected locally, so a failed read frees them and leaves the manager as it
    // was.
    std::vector<std::uint8_t*> pages(static_cast<std::size_t>(capacity), nullptr);
    try {
        for (auto*& buffer : pages) {
            buffer = static_cast<std::uint8_t*>(MemoryManager().AllocMem(kPageSize));
            ReadBufferChecked(buffer, kPageSize, stream, 10375);
        }
    } catch (...) {
        for (auto*& buffer : pages) MemoryManager().FreeInDestructor(buffer);
        throw;
    }
    // Members change only from here on, after the whole stream has been read and checked.
    bits_.SetSize(capacity);
    for (std::int32_t slot = 0; slot < capacity; ++slot) bits_.SetBit(slot, bits.GetBit(slot));
    AdvanceLayoutVersion();
    pages_ = std::move(pages);
    slotCapacity_ = capacity;
    highestPageNo_ = highest;
    PageCount = count;
}

}  // namespace orlo::engine
