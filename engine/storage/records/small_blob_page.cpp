#include "engine/storage/records/small_blob_page.h"

#include <bitset>
#include <cstring>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/storage/file/page.h"

namespace orlo::engine {

namespace {

constexpr std::int32_t kCountSize = 2;
constexpr std::int32_t kPackedSizeAt = 6;

}  // namespace

TZEMBlobEntryHeader TZEMBlobEntryHeader::Load(const std::uint8_t* at) {
    return {LoadLE<std::uint16_t>(at), LoadLE<std::int32_t>(at + 2),
            LoadLE<std::int64_t>(at + kPackedSizeAt), LoadLE<std::int64_t>(at + 14)};
}

void TZEMBlobEntryHeader::Store(std::uint8_t* at) const {
    StoreLE<std::uint16_t>(at, BlobID);
    StoreLE<std::int32_t>(at + 2, BlockCount);
    StoreLE<std::int64_t>(at + kPackedSizeAt, PackedSize);
    StoreLE<std::int64_t>(at + 14, Size);
}

void TZEMBlobRef::Load(const std::uint8_t* bytes) {
    PageNo = LoadLE<std::int32_t>(bytes);
    BlobID = LoadLE<std::uint16_t>(bytes + 4);
}

void TZEMBlobRef::Store(std::uint8_t* bytes) const {
    StoreLE<std::int32_t>(bytes, PageNo);
    StoreLE<std::uint16_t>(bytes + 4, BlobID);
}

void TZEMBlobCache::SetData(const void* bytes, std::int64_t count) {
    void* fresh = count > 0 ? MemoryManager().GetMem(count) : nullptr;
    if (count > 0) std::memcpy(fresh, bytes, static_cast<std::size_t>(count));
    FreeData();
    Data = fresh;
}

std::int32_t TZEMSmallBlobPage::BodySize() const {
    return Page->GetDataSize();
}

std::uint8_t* TZEMSmallBlobPage::Body() const {
    return Page->GetData();
}

void TZEMSmallBlobPage::RaiseDamaged() const {
    throw EZEMException::CreateFmt(
        20173, "Invalid blob page. Possible data corruption. Page number: %d", Page->PageNo);
}

template <typename Predicate>
TZEMSmallBlobPage::Stop TZEMSmallBlobPage::Walk(Predicate stop) const noexcept {
    const std::uint8_t* body = Body();
    const std::int64_t size = BodySize();
    const std::int32_t count = GetBlobCount();
    std::int64_t offset = kCountSize;
    for (std::int32_t i = 0; i < count; ++i) {
        if (offset + kEntryHeaderSize > size) return {-1, false};
        const auto packed = LoadLE<std::int64_t>(body + offset + kPackedSizeAt);
        if (packed < 0 || packed > size - offset - kEntryHeaderSize) return {-1, false};
        if (stop(i, LoadLE<std::uint16_t>(body + offset))) {
            return {static_cast<std::int32_t>(offset), true};
        }
        offset += kEntryHeaderSize + packed;
    }
    return {static_cast<std::int32_t>(offset), false};
}

std::uint16_t TZEMSmallBlobPage::GetBlobCount() const {
    return LoadLE<std::uint16_t>(Body());
}

void TZEMSmallBlobPage::SetBlobCount(std::uint16_t count) {
    StoreLE<std::uint16_t>(Body(), count);
}

std::int32_t TZEMSmallBlobPage::GetEntry(std::int32_t index) const {
    const Stop at = Walk([index](std::int32_t i, std::uint16_t) { return i == index; });
    if (at.offset < 0) RaiseDamaged();
    return at.offset;
}

std::int32_t TZEMSmallBlobPage::FindEntry(std::uint16_t blobId) const {
    const Stop at = Walk([blobId](std::int32_t, std::uint16_t id) { return id == blobId; });
    if (at.offset < 0) RaiseDamaged();
    return at.found ? at.offset : -1;
}

bool TZEMSmallBlobPage::HoldsEntry(std::uint16_t blobId) const noexcept {
    const Stop at = Walk([blobId](std::int32_t, std::uint16_t id) { return id == blobId; });
    return at.offset >= 0 && at.found;
}

std::uint16_t TZEMSmallBlobPage::NewBlobID() const {
    // One walk notes the ids in use; the candidates are then tried against the notes, in
    // the order a search entry by entry would try them (a body that does not hold
    // together raises as that search's first miss would).
    std::bitset<0x10000> used;
    const Stop end = Walk([&used](std::int32_t, std::uint16_t id) {
        used.set(id);
        return false;
    });
    if (end.offset < 0) RaiseDamaged();
    std::uint16_t id = GetBlobCount();
    auto skipReserved = [](std::uint16_t candidate) -> std::uint16_t {
        if (candidate == TZEMBlobRef::kAmbiguousBlobID) return candidate + 1;
        if (candidate == TZEMBlobRef::kLargeBlobID) return 0;
        return candidate;
    };
    id = skipReserved(id);
    // A body holds far fewer than 65534 entries, so a free id is always found.
    for (std::int32_t tries = 0; tries < 0x10000; ++tries) {
        if (!used.test(id)) return id;
        id = skipReserved(static_cast<std::uint16_t>(id + 1));
    }
    throw EZEMException(20172, "Invalid blob field ID");
}

void TZEMSmallBlobPage::AddBlob(const TZEMBlobCache& cache, TZEMBlobRef& ref,
                                const std::function<std::int32_t()>& usedInIndex) {
    const std::int64_t packed = cache.PackedSize();
    const std::int64_t needed = packed + kEntryHeaderSize;
    const std::int32_t end = GetEntry(GetBlobCount());
    if (end + needed > BodySize() || GetBlobCount() == 0xFFFF) {
        throw EZEMException::CreateFmt(20290,
                                       "Cannot add blob. Page is full: BlobCount=%d, "
                                       "BlobOffset=%d, BlobSize=%d, PageDataSize=%d, "
                                       "SizeInBlobPageIndex=%d",
                                       std::int32_t{GetBlobCount()}, end, needed, BodySize(),
                                       usedInIndex());
    }
    const std::uint16_t id = NewBlobID();
    std::uint8_t* entry = Body() + end;
    TZEMBlobEntryHeader{id, cache.BlockCount, packed, cache.Size}.Store(entry);
    if (packed > 0)
        std::memcpy(entry + kEntryHeaderSize, cache.Data, static_cast<std::size_t>(packed));
    SetBlobCount(static_cast<std::uint16_t>(GetBlobCount() + 1));
    Page->Modified = true;
    ref = {Page->PageNo, id};
}

void TZEMSmallBlobPage::DeleteBlob(const TZEMBlobRef& ref, std::int32_t& freedSize) {
    const std::int32_t at = FindEntry(ref.BlobID);
    if (at < 0) throw EZEMException(20171, "Cannot find blob field");
    const std::int32_t end = GetEntry(GetBlobCount());
    freedSize = kEntryHeaderSize +
                static_cast<std::int32_t>(LoadLE<std::int64_t>(Body() + at + kPackedSizeAt));
    std::memmove(Body() + at, Body() + at + freedSize,
                 static_cast<std::size_t>(end - at - freedSize));
    std::memset(Body() + end - freedSize, 0, static_cast<std::size_t>(freedSize));
    SetBlobCount(static_cast<std::uint16_t>(GetBlobCount() - 1));
    Page->Modified = true;
}

void TZEMSmallBlobPage::ReadBlob(TZEMBlobCache& cache, const TZEMBlobRef& ref) const {
    const std::int32_t at = FindEntry(ref.BlobID);
    if (at < 0) throw EZEMException(20171, "Cannot find blob field");
    const std::uint8_t* entry = Body() + at;
    const auto header = TZEMBlobEntryHeader::Load(entry);
    cache.SetData(entry + kEntryHeaderSize, header.PackedSize);
    cache.BlockCount = header.BlockCount;
    cache.Size = header.Size;
    cache.Modified = false;
}

}  // namespace orlo::engine
