/*
 * Stores a content of changing length, plain or compressed, in a chain of pages that are fetched
 * through the page manager under the caller's session. A write packs the bytes first, then fits
 * the chain and the file header to the packed size, and copies the bytes in last. A read goes the
 * other way: sizes and algorithm from the header, a walk over the stored bytes, then unpacking if
 * needed. Walks start at the first page and follow the links each time, and they refuse a chain
 * that ends early or returns to itself. A stored image taken by a full read lets a later call find
 * out whether the content is still the same without unpacking it.
 */
#include "engine/storage/metadata/internal_db_transacted_access_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "engine/foundation/compression/buffer_compression.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/little_endian.h"

namespace orlo::engine {

namespace {

// The file header at the start of the first body.
constexpr int kLengthAt = 0;
// Counts the bytes as they lie in the chain, after any compression and without this header; the
// number of pages follows from it.
constexpr int kStoredSizeAt = 1;
// The size of the plain content, which is what callers read and what their counts are checked
// against.
constexpr int kOriginalSizeAt = 5;
// 0 means that the stored bytes are the plain content itself.
constexpr int kAlgorithmAt = 9;
// The most plain bytes one stored byte can stand for: deflate's limit (a 258-byte match
// in two bits, 1032:1). The engine compresses internal files with zlib only; other
// coders are held to the same bound, so that a damaged size cannot ask for more memory
// than its chain could hold.
constexpr std::int64_t kMaxExpansion = 1032;

// done and wanted are bytes when a content walk fails, but pages or links when the chain is only
// counted through.
[[noreturn]] void RaiseDamagedChain(std::int32_t firstPage, std::int64_t done,
                                    std::int64_t wanted) {
    throw EZEMException::CreateFmt(30388,
                                   "Cannot read internal file. Damaged page "
                                   "chain. StartPageNo=%d. Read %d of %d",
                                   firstPage, done, wanted);
}

// The pages a walk along a chain has passed, to refuse a chain that comes back on itself.
// Most chains are a page or two (a table's header is read and written per record): the
// first pages are kept in place, only a longer chain takes a set.
class ChainVisits {
  public:
    // False when the page was passed before.
    bool First(std::int32_t pageNo) {
        // Only the filled places are searched: the unused ones hold 0 and would make page 0 look
        // as if it had been passed.
        const auto end = inline_.begin() + static_cast<std::ptrdiff_t>(count_);
        if (std::find(inline_.begin(), end, pageNo) != end) return false;
        if (count_ < inline_.size()) {
            inline_[count_++] = pageNo;
            return true;
        }
        // Reached from the ninth different page on. The places in the array were searched above,
        // so a page is never held in both.
        return more_.insert(pageNo).second;
    }

  private:
    std::array<std::int32_t, 8> inline_{};
    std::size_t count_ = 0;
    std::unordered_set<std::int32_t> more_;
};

}  // namespace

TZEMInternalDBTransactedAccessFile::TZEMInternalDBTransactedAccessFile(TZEMPageManager* pageManager,
                                                                       std::uint16_t pageType)
    : pageManager_(pageManager), pageType_(pageType) {}

void TZEMInternalDBTransactedAccessFile::CheckOpen(const char* operation) const {
    if (!IsOpen()) {
        throw EZEMException::CreateFmt(30389,
                                       "Cannot perform this operation (%s) on closed internal file",
                                       std::string(operation));
    }
}

// Counts the file header in and rounds up; a negative size counts as 0. With a DataSize of 4056,
// sizes 0 and 4046 need 1 page and 4047 needs 2, so even an empty file keeps its first page.
std::int32_t TZEMInternalDBTransactedAccessFile::GetPageCountFor(std::int64_t size) const {
    const std::int64_t dataSize = pageManager_->DataSize;
    const std::int64_t pages =
        (std::max<std::int64_t>(size, 0) + kHeaderLength + dataSize - 1) / dataSize;
    return static_cast<std::int32_t>(std::max<std::int64_t>(pages, 1));
}

void TZEMInternalDBTransactedAccessFile::CreateFile(std::int32_t sessionId) {
    if (IsOpen()) {
        throw EZEMException::CreateFmt(
            30383, "Cannot create Internal file. File already exists. StartPageNo=%d", firstPage_);
    }
    PageGuard page(*pageManager_, pageManager_->AddNewPage(sessionId, pageType_));
    std::uint8_t* header = page->GetData();
    header[kLengthAt] = kHeaderLength;
    StoreLE<std::int32_t>(header + kStoredSizeAt, 0);
    StoreLE<std::int32_t>(header + kOriginalSizeAt, 0);
    header[kAlgorithmAt] = 0;
    page->Modified = true;
    // Set last, so the object stays closed when no page could be added.
    firstPage_ = page->PageNo;
}

// -1 is ignored, so this cannot close the object; DeleteFile does that.
void TZEMInternalDBTransactedAccessFile::SetFirstPage(std::int32_t pageNo) {
    if (pageNo != -1) firstPage_ = pageNo;
}

// seen is taken by value because a caller can fill it with pages that must stay. A damaged link
// from the removed part back into the kept part then ends the walk instead of removing pages still
// in use.
void TZEMInternalDBTransactedAccessFile::RemoveChainFrom(std::int32_t sessionId,
                                                         std::int32_t pageNo,
                                                         std::unordered_set<std::int32_t> seen) {
    while (pageNo != -1 && seen.insert(pageNo).second) {
        std::int32_t next;
        {
            PageGuard page(*pageManager_,
                           pageManager_->GetPage(sessionId, pageNo, pageType_, true));
            // The link is taken while the page is held, and the inner block ends the hold before
            // RemovePage is called for the same page.
            next = page->NextPage();
        }
        pageManager_->RemovePage(sessionId, pageNo);
        pageNo = next;
    }
}

// Closes the object even when another chain's first page is given. On a closed object without a
// page number it does nothing.
void TZEMInternalDBTransactedAccessFile::DeleteFile(std::int32_t sessionId,
                                                    std::int32_t firstPage) {
    const std::int32_t start = firstPage == -1 ? firstPage_ : firstPage;
    if (start != -1) RemoveChainFrom(sessionId, start, {});
    firstPage_ = -1;
}

// Hands the header values over unchecked; a damaged one can be negative, and the readers test for
// that before they use it. Reloaded is the page's own flag, passed on from this fetch.
TZEMInternalDBTransactedAccessFile::SizeInfo TZEMInternalDBTransactedAccessFile::GetSize(
    std::int32_t sessionId, bool revalidate) {
    CheckOpen("GetSize");
    PageGuard page(*pageManager_,
                   pageManager_->GetPage(sessionId, firstPage_, pageType_, revalidate));
    const std::uint8_t* header = page->GetData();
    SizeInfo info;
    info.StoredSize = LoadLE<std::int32_t>(header + kStoredSizeAt);
    info.OriginalSize = LoadLE<std::int32_t>(header + kOriginalSizeAt);
    info.Algorithm = header[kAlgorithmAt];
    info.Reloaded = page->Reloaded;
    return info;
}

// Lists as many pages as the stored size needs and ignores the link of the last one. A negative
// stored size counts as 0 and gives the first page alone.
std::vector<std::int32_t> TZEMInternalDBTransactedAccessFile::ChainPages(std::int32_t sessionId) {
    const SizeInfo info = GetSize(sessionId, true);
    const std::int32_t count = GetPageCountFor(std::max(info.StoredSize, 0));
    std::vector<std::int32_t> pages;
    ChainVisits seen;
    std::int32_t pageNo = firstPage_;
    for (std::int32_t i = 0; i < count; ++i) {
        if (pageNo == -1 || !seen.First(pageNo)) RaiseDamagedChain(firstPage_, i, count);
        pages.push_back(pageNo);
        PageGuard page(*pageManager_, pageManager_->GetPage(sessionId, pageNo, pageType_, true));
        pageNo = page->NextPage();
    }
    return pages;
}

// n counts from 0: for n = 0 the first page is returned without a fetch, for n = 2 two links are
// followed.
std::int32_t TZEMInternalDBTransactedAccessFile::GetPageNoAt(std::int32_t sessionId,
                                                             std::int32_t n) {
    std::int32_t pageNo = firstPage_;
    ChainVisits seen;
    for (std::int32_t i = 0; i < n; ++i) {
        if (pageNo == -1 || !seen.First(pageNo)) RaiseDamagedChain(firstPage_, i, n);
        PageGuard page(*pageManager_, pageManager_->GetPage(sessionId, pageNo, pageType_, true));
        pageNo = page->NextPage();
    }
    // The loop tests a page only before following its link, so a chain that ends just before the
    // wanted page is caught here.
    if (pageNo == -1) RaiseDamagedChain(firstPage_, n, n + 1);
    return pageNo;
}

// Changes the chain's length and the header, not the content bytes; the caller has to write those
// afterwards.
void TZEMInternalDBTransactedAccessFile::SetSize(std::int32_t sessionId, std::int32_t newStoredSize,
                                                 std::uint8_t algorithm,
                                                 std::int32_t originalSize) {
    CheckOpen("SetSize");
    PageGuard first(*pageManager_, pageManager_->GetPage(sessionId, firstPage_, pageType_, true));
    ResizeChain(sessionId, *first.get(), newStoredSize, algorithm, originalSize);
}

// The caller holds the first page throughout, and the header is changed through that hold. With a
// DataSize of 4056, going from 4046 to 9000 stored bytes means 1 page before and 3 after, so two
// pages are added behind the old end.
void TZEMInternalDBTransactedAccessFile::ResizeChain(std::int32_t sessionId, TZEMPage& first,
                                                     std::int32_t newStoredSize,
                                                     std::uint8_t algorithm,
                                                     std::int32_t originalSize) {
    const std::int32_t currentSize = LoadLE<std::int32_t>(first.GetData() + kStoredSizeAt);
    // A negative stored size tells nothing about the chain's length. The old count is then taken
    // equal to the new one, so no page is added or removed and only the header is rewritten.
    const std::int32_t oldPages = GetPageCountFor(currentSize < 0 ? newStoredSize : currentSize);
    const std::int32_t newPages = GetPageCountFor(newStoredSize);
    if (newPages > oldPages) {
        TZEMPage* previous =
            pageManager_->GetPage(sessionId, GetPageNoAt(sessionId, oldPages - 1), pageType_, true);
        for (std::int32_t i = oldPages; i < newPages; ++i) {
            TZEMPage* added;
            try {
                added = pageManager_->AddNewPage(sessionId, pageType_);
            } catch (...) {
                // These pages are held without a guard, as the hold moves from each old end to the
                // new one; on an error the current end must be released by hand.
                pageManager_->ReleasePage(previous);
                throw;
            }
            previous->SetNextPage(added->PageNo);
            previous->Modified = true;
            pageManager_->ReleasePage(previous);
            previous = added;
        }
        pageManager_->ReleasePage(previous);
    } else if (newPages < oldPages) {
        std::unordered_set<std::int32_t> kept;
        std::int32_t pageNo = firstPage_;
        for (std::int32_t i = 0; i < newPages; ++i) {
            if (pageNo == -1 || !kept.insert(pageNo).second)
                RaiseDamagedChain(firstPage_, i, newPages);
            // The link of the last page to keep is not followed, so that pageNo stays on the page
            // where the chain is cut.
            if (i + 1 < newPages) {
                PageGuard page(*pageManager_,
                               pageManager_->GetPage(sessionId, pageNo, pageType_, true));
                pageNo = page->NextPage();
            }
        }
        std::int32_t cutOff;
        {
            PageGuard last(*pageManager_,
                           pageManager_->GetPage(sessionId, pageNo, pageType_, true));
            cutOff = last->NextPage();
            // The chain is ended here before its tail is removed, so the kept part no longer
            // points at pages being given back.
            last->SetNextPage(-1);
            last->Modified = true;
        }
        // The pages after the new end belong to nothing any more: give them back.
        RemoveChainFrom(sessionId, cutOff, std::move(kept));
    }
    // The header is written once the chain has its new shape; an error raised on the way leaves
    // the old sizes in it.
    std::uint8_t* header = first.GetData();
    header[kLengthAt] = kHeaderLength;
    StoreLE<std::int32_t>(header + kStoredSizeAt, newStoredSize);
    StoreLE<std::int32_t>(header + kOriginalSizeAt, originalSize);
    header[kAlgorithmAt] = algorithm;
    first.Modified = true;
}

// Hands the first size bytes of the chain to visit, one body at a time, with the number of bytes
// already passed. With a DataSize of 4056, a size of 9000 comes as chunks of 4046, 4056 and 898. A
// size of 0 fetches no page. The pointer given to visit is good only during that call, since each
// page is held for one round.
template <typename Visit>
void TZEMInternalDBTransactedAccessFile::WalkChain(std::int32_t sessionId, std::int64_t size,
                                                   bool revalidate, bool modify, Visit visit) {
    const std::int64_t dataSize = pageManager_->DataSize;
    ChainVisits seen;
    std::int32_t pageNo = firstPage_;
    std::int64_t offset = kHeaderLength;
    std::int64_t done = 0;
    while (done < size) {
        if (pageNo == -1 || !seen.First(pageNo)) RaiseDamagedChain(firstPage_, done, size);
        PageGuard page(*pageManager_,
                       pageManager_->GetPage(sessionId, pageNo, pageType_, revalidate));
        const std::int64_t chunk = std::min(dataSize - offset, size - done);
        visit(page->GetData() + offset, static_cast<std::size_t>(chunk),
              static_cast<std::size_t>(done));
        if (modify) page->Modified = true;
        done += chunk;
        pageNo = page->NextPage();
        // Only the first body begins with the file header; later bodies are content from their
        // first byte.
        offset = 0;
    }
}

// Plain content is walked only as far as count. Compressed content has to be walked and unpacked
// whole, so the result can be longer than count and the callers take what they need. stored, when
// given, receives the bytes as they lie in the chain.
std::vector<std::uint8_t> TZEMInternalDBTransactedAccessFile::ReadBytes(
    std::int32_t sessionId, bool revalidate, const SizeInfo& info, std::int32_t count,
    std::vector<std::uint8_t>* stored) {
    const bool compressed = info.Algorithm != 0;
    if (compressed && info.StoredSize < 0) {
        throw EZEMException(20189, "Table file decompression error. Possible table corruption");
    }
    std::vector<std::uint8_t> walked;
    WalkChain(sessionId, compressed ? info.StoredSize : count, revalidate, false,
              [&walked](const std::uint8_t* body, std::size_t chunk, std::size_t) {
                  walked.insert(walked.end(), body, body + chunk);
              });
    if (!compressed) {
        if (stored != nullptr) *stored = walked;
        return walked;
    }
    std::vector<std::uint8_t> plain;
    std::int32_t plainSize = info.OriginalSize;
    // The order matters: the bound is tested before DecompressBuffer is called. 100 stored bytes
    // may claim at most 103200 plain ones; a header that claims more raises 20189 without any
    // unpacking.
    if (plainSize > static_cast<std::int64_t>(walked.size()) * kMaxExpansion ||
        !DecompressBuffer(info.Algorithm, walked.data(), static_cast<std::int32_t>(walked.size()),
                          plainSize, plain) ||
        plainSize < count) {
        throw EZEMException(20189, "Table file decompression error. Possible table corruption");
    }
    if (stored != nullptr) *stored = std::move(walked);
    return plain;
}

// Returns the whole plain content. The image, when asked for, keeps the stored bytes and header
// values of this read, which is what HoldsImage compares with later.
std::vector<std::uint8_t> TZEMInternalDBTransactedAccessFile::ReadContent(std::int32_t sessionId,
                                                                          bool revalidate,
                                                                          TZEMStoredImage* image) {
    CheckOpen("ReadFile");
    const SizeInfo info = GetSize(sessionId, revalidate);
    if (info.OriginalSize < 0) RaiseDamagedChain(firstPage_, 0, info.OriginalSize);
    std::vector<std::uint8_t> content = ReadBytes(sessionId, revalidate, info, info.OriginalSize,
                                                  image != nullptr ? &image->Bytes : nullptr);
    content.resize(static_cast<std::size_t>(info.OriginalSize));
    if (image != nullptr) {
        image->StoredSize = info.StoredSize;
        image->OriginalSize = info.OriginalSize;
        image->Algorithm = info.Algorithm;
    }
    return content;
}

// Tells whether the file still holds what an earlier ReadContent saw. A difference in the header
// settles it after one page; otherwise the stored bytes decide, so a change that keeps both sizes
// is found too. Pages are fetched with revalidate set. A chain that ends too early raises 30388
// and does not count as a mere difference.
bool TZEMInternalDBTransactedAccessFile::HoldsImage(std::int32_t sessionId,
                                                    const TZEMStoredImage& image) {
    CheckOpen("ReadFile");
    const SizeInfo info = GetSize(sessionId, true);
    if (info.StoredSize != image.StoredSize || info.OriginalSize != image.OriginalSize ||
        info.Algorithm != image.Algorithm) {
        return false;
    }
    // The header is the one of a successful read: the walk covers what ReadContent's did.
    bool same = true;
    WalkChain(sessionId, static_cast<std::int64_t>(image.Bytes.size()), true, false,
              [&same, &image](const std::uint8_t* body, std::size_t chunk, std::size_t done) {
                  same = same && std::memcmp(body, image.Bytes.data() + done, chunk) == 0;
              });
    return same;
}

void TZEMInternalDBTransactedAccessFile::ReadFile(std::int32_t sessionId, void* buffer,
                                                  bool revalidate, std::int32_t count) {
    CheckOpen("ReadFile");
    const SizeInfo info = GetSize(sessionId, revalidate);
    // A count below the original size is allowed and reads the beginning of the content. A
    // negative original size is refused here as well, being below any count that passes the first
    // test.
    if (count < 0 || info.OriginalSize < count) {
        throw EZEMException::CreateFmt(30387, "Cannot Read internal file. FileSize=%d. ReadSize=%d",
                                       info.OriginalSize, count);
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    if (info.Algorithm == 0) {
        // Straight into the caller's buffer, which holds count bytes.
        WalkChain(sessionId, count, revalidate, false,
                  [out](const std::uint8_t* body, std::size_t chunk, std::size_t done) {
                      std::memcpy(out + done, body, chunk);
                  });
        return;
    }
    const std::vector<std::uint8_t> plain = ReadBytes(sessionId, revalidate, info, count);
    // An empty vector may give a null pointer, which memcpy must not get even for 0 bytes.
    if (count > 0) std::memcpy(out, plain.data(), static_cast<std::size_t>(count));
}

void TZEMInternalDBTransactedAccessFile::WriteFile(std::int32_t sessionId, const void* buffer,
                                                   std::uint8_t level, std::uint8_t algorithm,
                                                   std::int32_t count) {
    CheckOpen("WriteFile");
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::vector<std::uint8_t> packed;
    // Nothing to compress in an empty content: it is stored as it is.
    if (count == 0) algorithm = 0;
    // Packing comes before any page is touched, so a failure here leaves the file as it was.
    if (algorithm != 0) {
        if (!CompressBuffer(algorithm, level, bytes, count, packed)) {
            throw EZEMException(20187, "Table file compression error");
        }
        bytes = packed.data();
    }
    const auto stored = algorithm == 0 ? count : static_cast<std::int32_t>(packed.size());
    // Both branches store the same sizes. This one keeps the first page held after the resize,
    // which saves short contents a second fetch of it.
    if (FirstPageWritesAllowed) {
        PageGuard first(*pageManager_,
                        pageManager_->GetPage(sessionId, firstPage_, pageType_, true));
        ResizeChain(sessionId, *first.get(), stored, algorithm, count);
        // Stored bytes that fit the first body after the header go in through the page held.
        if (stored <= pageManager_->DataSize - kHeaderLength) {
            if (stored > 0) {
                // ResizeChain has already marked this page Modified, and it is still held, so the
                // copy needs no mark of its own. With a DataSize of 4056, up to 4046 stored bytes
                // end here.
                std::memcpy(first->GetData() + kHeaderLength, bytes,
                            static_cast<std::size_t>(stored));
            }
            return;
        }
    } else {
        SetSize(sessionId, stored, algorithm, count);
    }
    // The chain now has the pages for exactly these bytes, so the walk only fills them and marks
    // each one Modified.
    WalkChain(sessionId, stored, true, true,
              [bytes](std::uint8_t* body, std::size_t chunk, std::size_t done) {
                  std::memcpy(body, bytes + done, chunk);
              });
}

}  // namespace orlo::engine
