/*
 * Keeps a content of fixed size in a chain of pages and moves its bytes straight through the page
 * manager's byte calls, which also serve to lock single bytes. Creating a file only builds and
 * links the pages; opening it reads the links once into a page list. From then on reads, writes
 * and byte locks turn a content position into a page and an offset by arithmetic on that list,
 * without following links again. Reads are bounded by the size held in memory, writes also by the
 * size read afresh from the first page.
 */
#include "engine/storage/metadata/internal_db_direct_access_file.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/storage/file/page.h"

namespace orlo::engine {

namespace {

// The stored size in the file header at the start of the first body.
constexpr int kStoredSizeAt = 1;

}  // namespace

TZEMInternalDBDirectAccessFile::TZEMInternalDBDirectAccessFile(TZEMDiskPageManager* pageManager,
                                                               std::uint16_t pageType)
    : pageManager_(pageManager), pageType_(pageType) {}

void TZEMInternalDBDirectAccessFile::CheckOpen(const char* operation) const {
    if (!IsOpen()) {
        throw EZEMException::CreateFmt(20156,
                                       "Cannot perform this operation (%s) on closed internal file",
                                       std::string(operation));
    }
}

void TZEMInternalDBDirectAccessFile::RaiseDamagedChain(std::int32_t pageNo) const {
    throw EZEMException::CreateFmt(20155, "Damaged internal file chain. StartPageNo=%d. PageNo=%d",
                                   firstPage_, pageNo);
}

void TZEMInternalDBDirectAccessFile::CreateFile(std::int32_t size) {
    if (IsOpen()) {
        throw EZEMException::CreateFmt(
            20157, "Cannot create Internal file. File already exists. StartPageNo=%d", firstPage_);
    }
    if (size < 0) throw std::invalid_argument("internal file size below 0");
    constexpr std::int32_t kSession = TZEMPageManager::kInternalSession;
    const std::int64_t dataSize = pageManager_->DataSize;
    // Rounds up, with the file header counted in. With a DataSize of 4056, a size of 4046 gives
    // (4046 + 10 + 4055) / 4056 = 1 page and 4047 gives 2.
    const std::int64_t pageCount = (size + kHeaderLength + dataSize - 1) / dataSize;
    TZEMPage* previous = pageManager_->AddNewPage(kSession, pageType_);
    std::uint8_t* header = previous->GetData();
    header[0] = kHeaderLength;
    StoreLE<std::int32_t>(header + kStoredSizeAt, size);
    previous->Modified = true;
    previous->Encrypt = false;
    firstPage_ = previous->PageNo;
    // The current end of the chain stays held until the next page exists, because only then is the
    // number for its link known. When AddNewPage raises, that held page still has to be released
    // before the error goes on.
    try {
        for (std::int64_t i = 1; i < pageCount; ++i) {
            TZEMPage* added = pageManager_->AddNewPage(kSession, pageType_);
            added->Encrypt = false;
            previous->SetNextPage(added->PageNo);
            previous->Modified = true;
            pageManager_->ReleasePage(previous);
            previous = added;
        }
    } catch (...) {
        pageManager_->ReleasePage(previous);
        throw;
    }
    pageManager_->ReleasePage(previous);
    // The page list stays empty here, so a seek before OpenFile raises 20159 although the size is
    // already set.
    size_ = size;
}

// -1 leaves the current page in place: OpenFile(-1) loads the chain of the page set before, and
// raises 20156 when there is none.
void TZEMInternalDBDirectAccessFile::SetFirstPage(std::int32_t pageNo) {
    if (pageNo != -1) firstPage_ = pageNo;
}

void TZEMInternalDBDirectAccessFile::OpenFile(std::int32_t firstPage) {
    SetFirstPage(firstPage);
    LoadChain();
}

void TZEMInternalDBDirectAccessFile::CloseFile() {
    firstPage_ = -1;
    size_ = storedSize_ = 0;
    pages_.SetSize(0);
}

// The page type is checked before the link is handed back, so a link that led to a page of another
// type raises 20155 instead of drawing the walk on through foreign data.
std::int32_t TZEMInternalDBDirectAccessFile::NextPageOf(std::int32_t pageNo) {
    std::uint8_t header[page_header::kSize];
    ReadPageHeader(pageNo, header, true);
    return LoadLE<std::int32_t>(header + page_header::kNextPage);
}

void TZEMInternalDBDirectAccessFile::DeleteFile(std::int32_t firstPage) {
    std::int32_t pageNo = firstPage == -1 ? firstPage_ : firstPage;
    // A chain that comes back on itself ends the loop without an error, and no page is removed
    // twice.
    std::unordered_set<std::int32_t> seen;
    while (pageNo != -1 && seen.insert(pageNo).second) {
        // The link has to be read before the page is given up, since it is the only way to the
        // rest of the chain.
        const std::int32_t next = NextPageOf(pageNo);
        pageManager_->RemovePage(TZEMPageManager::kInternalSession, pageNo);
        pageNo = next;
    }
    CloseFile();
}

void TZEMInternalDBDirectAccessFile::LoadChain() {
    CheckOpen("GetSize");
    // The kept copy stands in for all reads and checks below and brings both sizes with it.
    if (const auto* kept = pageManager_->KeptDirectChain(firstPage_)) {
        pages_.SetSize(0);
        for (const std::int32_t pageNo : kept->pages) pages_.Append(pageNo);
        size_ = kept->size;
        storedSize_ = kept->storedSize;
        return;
    }
    // The first page's header and the file header after it, in one read that skips the
    // whole-file lock byte.
    std::uint8_t first[page_header::kSize + kHeaderLength];
    pageManager_->ReadPageBytes(first + 1, firstPage_, page_header::kSize + kHeaderLength - 1, 1);
    std::int32_t stored = LoadLE<std::int32_t>(first + page_header::kSize + kStoredSizeAt);
    storedSize_ = stored;
    if (stored < 0) RaiseDamagedChain(firstPage_);
    const std::int64_t dataSize = pageManager_->DataSize;
    // The same count as in CreateFile: with a DataSize of 4056, a stored size of 0 gives 9 / 4056
    // + 1 = 1, 4046 still gives 1, and 4047 gives 4056 / 4056 + 1 = 2.
    const std::int64_t count = (stored - 1 + kHeaderLength) / dataSize + 1;
    pages_.SetSize(0);
    std::unordered_set<std::int32_t> seen;
    std::int32_t pageNo = firstPage_;
    // The stored size alone decides how many pages a longer chain must have. A link that ends too
    // early or repeats a page raises 20155; the link of the last counted page is not followed.
    for (std::int64_t i = 0; i < count; ++i) {
        if (pageNo == -1 || !seen.insert(pageNo).second) RaiseDamagedChain(pageNo);
        std::int32_t next = -1;
        if (i == 0) {
            CheckPageType(first);
            next = LoadLE<std::int32_t>(first + page_header::kNextPage);
        } else {
            next = NextPageOf(pageNo);
        }
        pages_.Append(pageNo);
        // With a DataSize of 4056 and a stored size of 1000, size_ becomes 4046 while storedSize_
        // keeps 1000. Reads may then go up to 4046, but writes still stop at 1000.
        if (i == 0 && next == -1) {
            // A one-page file offers the whole page, whatever its stored size.
            stored = static_cast<std::int32_t>(dataSize - kHeaderLength);
            break;
        }
        pageNo = next;
    }
    size_ = stored;
    if (pageManager_->InSoleUse()) {
        TZEMDiskPageManager::DirectChain chain;
        for (std::int32_t i = 0; i < pages_.Count(); ++i) chain.pages.push_back(pages_[i]);
        chain.size = size_;
        chain.storedSize = storedSize_;
        pageManager_->KeepDirectChain(firstPage_, std::move(chain));
    }
}

// Reads the header from the file on each call, so the result can differ from Size(), which stands
// since the last load. The read starts behind the page header and leaves the lock byte at offset 0
// alone.
std::int32_t TZEMInternalDBDirectAccessFile::GetSize() {
    CheckOpen("GetSize");
    std::uint8_t header[kHeaderLength];
    pageManager_->ReadPageBytes(header, firstPage_, kHeaderLength, page_header::kSize);
    return LoadLE<std::int32_t>(header + kStoredSizeAt);
}

// Positions are shifted by the file header that opens the first body. With a DataSize of 4056 and
// the 40-byte page header, position 0 lies in the first page at offset 50, and position 4046 in
// the second page at offset 40.
std::pair<std::int32_t, std::int32_t> TZEMInternalDBDirectAccessFile::SeekPosition(
    std::int32_t position) const {
    const std::int64_t dataSize = pageManager_->DataSize;
    const std::int64_t index = (static_cast<std::int64_t>(position) + kHeaderLength) / dataSize;
    // Position = Size would name the byte after the chain: only content bytes are sought.
    if (position < 0 || position >= size_ || index >= pages_.Count()) {
        throw EZEMException::CreateFmt(
            20159, "Seek position bigger then file size. FileSize=%d. Position=%d", size_,
            position);
    }
    const auto offset = static_cast<std::int32_t>(
        (static_cast<std::int64_t>(position) + kHeaderLength) % dataSize + page_header::kSize);
    return {pages_[static_cast<std::int32_t>(index)], offset};
}

// When the first byte is skipped, buffer[0] keeps whatever the caller had there and must not be
// read as part of the header.
void TZEMInternalDBDirectAccessFile::ReadPageHeader(std::int32_t pageNo, std::uint8_t* buffer,
                                                    bool skipFirstByte) {
    const std::uint16_t from = skipFirstByte ? 1 : 0;
    pageManager_->ReadPageBytes(buffer + from, pageNo, page_header::kSize - from, from);
    CheckPageType(buffer);
}

void TZEMInternalDBDirectAccessFile::CheckPageType(const std::uint8_t* header) const {
    const std::uint16_t found = LoadLE<std::uint16_t>(header + page_header::kPageType);
    if (found != pageType_) {
        throw EZEMException::CreateFmt(20155, "Invalid PageType found: %d but expecting: %d", found,
                                       pageType_);
    }
}

template <typename Transfer>
void TZEMInternalDBDirectAccessFile::Walk(std::int32_t count, std::int32_t position,
                                          Transfer transfer) {
    const std::int32_t pageSize = pageManager_->PageSize;
    const std::int32_t dataSize = pageManager_->DataSize;
    std::int32_t index = (position + kHeaderLength) / dataSize;
    // The seek also refuses a negative position, which the range checks of both callers let
    // through.
    std::int32_t offset = SeekPosition(position).second;
    std::int32_t done = 0;
    while (done < count) {
        // The callers checked the range against the size, which the chain covers.
        if (index >= pages_.Count()) RaiseDamagedChain(-1);
        // With 4096-byte pages, 100 bytes from position 4000 start at offset 4050: the first chunk
        // is 46 bytes, the second takes the other 54 from offset 40 of the next page.
        const std::int32_t chunk = std::min(pageSize - offset, count - done);
        transfer(pages_[index], static_cast<std::uint16_t>(chunk),
                 static_cast<std::uint16_t>(offset), done);
        done += chunk;
        ++index;
        offset = page_header::kSize;
    }
}

void TZEMInternalDBDirectAccessFile::DirectReadBuffer(void* buffer, std::int32_t count,
                                                      std::int32_t position) {
    CheckOpen("DirectReadBuffer");
    if (count <= 0) return;
    // The sum is formed in 64 bits, so a large position and count cannot wrap round and pass the
    // check.
    if (static_cast<std::int64_t>(position) + count > size_) {
        throw EZEMException::CreateFmt(
            20159, "Cannot read after end of file. FileSize=%d. Position=%d, Count=%d", size_,
            position, count);
    }
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    Walk(count, position,
         [this, bytes](std::int32_t pageNo, std::uint16_t chunk, std::uint16_t offset,
                       std::int32_t done) {
             pageManager_->ReadPageBytes(bytes + done, pageNo, chunk, offset);
         });
}

void TZEMInternalDBDirectAccessFile::DirectWriteBuffer(const void* buffer, std::int32_t count,
                                                       std::int32_t position) {
    CheckOpen("DirectWriteBuffer");
    const std::int32_t size = GetSize();
    // Both sizes count: the fresh one is the fixed size, the one in memory is what the loaded page
    // list covers. A damaged negative size refuses each write. The check runs before the return
    // for an empty count, so a position beyond the end raises 20158 even when nothing is to be
    // written.
    if (static_cast<std::int64_t>(position) + std::max(count, 0) > std::min(size, size_)) {
        throw EZEMException::CreateFmt(
            20158, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d", size,
            position, count);
    }
    if (count <= 0) return;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    Walk(count, position,
         [this, bytes](std::int32_t pageNo, std::uint16_t chunk, std::uint16_t offset,
                       std::int32_t done) {
             pageManager_->WritePageBytes(bytes + done, pageNo, chunk, offset);
         });
}

// Needs only the first page number, not a loaded chain, unlike the byte locks below, which seek
// through the page list.
bool TZEMInternalDBDirectAccessFile::LockFile() {
    CheckOpen("LockFile");
    return pageManager_->LockPageByte(firstPage_, 0);
}

bool TZEMInternalDBDirectAccessFile::UnlockFile() {
    CheckOpen("UnlockFile");
    return pageManager_->UnlockPageByte(firstPage_, 0);
}

bool TZEMInternalDBDirectAccessFile::LockByte(std::int32_t position) {
    CheckOpen("LockByte");
    const auto [pageNo, offset] = SeekPosition(position);
    return pageManager_->LockPageByte(pageNo, offset);
}

bool TZEMInternalDBDirectAccessFile::UnlockByte(std::int32_t position) {
    CheckOpen("UnlockByte");
    const auto [pageNo, offset] = SeekPosition(position);
    return pageManager_->UnlockPageByte(pageNo, offset);
}

bool TZEMInternalDBDirectAccessFile::IsByteLocked(std::int32_t position) {
    CheckOpen("IsByteLocked");
    const auto [pageNo, offset] = SeekPosition(position);
    return pageManager_->IsPageByteLocked(pageNo, offset);
}

bool TZEMInternalDBDirectAccessFile::IsRegionLocked(std::int32_t position, std::int32_t count) {
    CheckOpen("IsRegionLocked");
    if (count <= 0) return false;
    // Both ends are sought first, so a region that leaves the content raises 20159.
    const auto lastPosition = static_cast<std::int32_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(position) + count - 1, INT32_MAX));
    // A last position clipped to INT32_MAX is never below the size, so its seek raises instead of
    // wrapping to a negative position.
    const std::int32_t firstOffset = SeekPosition(position).second;
    const std::int32_t lastOffset = SeekPosition(lastPosition).second;
    const std::int32_t dataSize = pageManager_->DataSize;
    const std::int32_t pageSize = pageManager_->PageSize;
    const std::int32_t firstIndex = (position + kHeaderLength) / dataSize;
    const std::int32_t lastIndex = (lastPosition + kHeaderLength) / dataSize;
    if (firstIndex == lastIndex) {
        return pageManager_->IsPageRegionLocked(pages_[firstIndex], firstOffset, count);
    }
    // A region over several pages is tested body by body: from the first offset to the page end,
    // whole bodies between, and up to the last offset inclusive. With 4096-byte pages, position
    // 4000 and count 100 test 46 bytes from offset 4050, then 54 from offset 40. Page headers are
    // left out, so the whole-file lock does not count as a lock in the region.
    for (std::int32_t index = firstIndex; index <= lastIndex; ++index) {
        const std::int32_t from = index == firstIndex ? firstOffset : page_header::kSize;
        const std::int32_t to = index == lastIndex ? lastOffset + 1 : pageSize;
        if (pageManager_->IsPageRegionLocked(pages_[index], from, to - from)) return true;
    }
    return false;
}

}  // namespace orlo::engine
