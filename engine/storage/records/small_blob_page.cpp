#include "engine/storage/records/small_blob_page.h"

#include <array>
#include <bit>
#include <cstring>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/storage/file/page.h"

namespace orlo::engine {

namespace {

constexpr std::int32_t kCountSize = 2;
constexpr std::int32_t kPackedSizeAt = 6;

std::uint16_t SkipReserved(std::uint16_t candidate) {
    if (candidate == TZEMBlobRef::kAmbiguousBlobID) return candidate + 1;
    if (candidate == TZEMBlobRef::kLargeBlobID) return 0;
    return candidate;
}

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
    if (count > 0 && Data != nullptr && PackedSize() == count) {
        std::memcpy(Data, bytes, static_cast<std::size_t>(count));
        return;
    }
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
        if (stop(i, offset, LoadLE<std::uint16_t>(body + offset))) {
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
    const Stop at =
        Walk([index](std::int32_t i, std::int64_t, std::uint16_t) { return i == index; });
    if (at.offset < 0) RaiseDamaged();
    return at.offset;
}

std::int32_t TZEMSmallBlobPage::FindEntry(std::uint16_t blobId) const {
    const Stop at =
        Walk([blobId](std::int32_t, std::int64_t, std::uint16_t id) { return id == blobId; });
    if (at.offset < 0) RaiseDamaged();
    return at.found ? at.offset : -1;
}

bool TZEMSmallBlobPage::HoldsEntry(std::uint16_t blobId) const noexcept {
    const Stop at =
        Walk([blobId](std::int32_t, std::int64_t, std::uint16_t id) { return id == blobId; });
    return at.offset >= 0 && at.found;
}

template <std::size_t kIds>
std::uint16_t TZEMSmallBlobPage::FreeID(std::uint16_t first, std::int32_t& end,
                                        std::uint16_t soughtId, std::int32_t* sought) const {
    // One walk notes the ids in use, a bit each by its distance from first; the candidates
    // are then tried against the notes, in the order a search entry by entry would try them
    // (a body that does not hold together raises as that search's first miss would).
    std::array<std::uint64_t, kIds / 64> used{};
    auto note = [&used, first](std::uint16_t id) {
        const std::size_t distance = static_cast<std::uint16_t>(id - first);
        if (distance < kIds) used[distance / 64] |= std::uint64_t{1} << (distance % 64);
    };
    std::int64_t soughtAt = -1;
    const Stop stop =
        Walk([&note, &soughtAt, soughtId](std::int32_t, std::int64_t offset, std::uint16_t id) {
            note(id);
            if (id == soughtId && soughtAt < 0) soughtAt = offset;
            return false;
        });
    if (stop.offset < 0) RaiseDamaged();
    end = stop.offset;
    if (sought != nullptr) *sought = static_cast<std::int32_t>(soughtAt);
    if (FreeIDByWordsAllowed) {
        // The tries go up by one from first and pass over the two reserved ids alone, so the
        // id they take is the nearest distance noted neither in use nor reserved.
        note(TZEMBlobRef::kAmbiguousBlobID);
        note(TZEMBlobRef::kLargeBlobID);
        for (std::size_t word = 0; word < used.size(); ++word) {
            if (used[word] == ~std::uint64_t{0}) continue;
            const std::size_t distance = word * 64 + std::countr_one(used[word]);
            return static_cast<std::uint16_t>(first + distance);
        }
        throw EZEMException(20172, "Invalid blob field ID");
    }
    std::uint16_t id = first;
    // A body holds far fewer than 65534 entries, so a free id is always found.
    for (std::int32_t tries = 0; tries < 0x10000; ++tries) {
        const std::size_t distance = static_cast<std::uint16_t>(id - first);
        if ((used.at(distance / 64) >> (distance % 64) & 1) == 0) return id;
        id = SkipReserved(static_cast<std::uint16_t>(id + 1));
    }
    throw EZEMException(20172, "Invalid blob field ID");
}

std::uint16_t TZEMSmallBlobPage::NewBlobID() const {
    const std::uint16_t count = GetBlobCount();
    std::int32_t end;
    // count entries hold at most count ids, so one of the first count + 1 candidates is
    // free; those lie within count + 3 of the first, as the tries skip at most the two
    // reserved ids.
    if (OneWalkAllowed && count + 3 <= kFewIds) return FreeID<kFewIds>(SkipReserved(count), end);
    return FreeID<0x10000>(SkipReserved(count), end);
}

void TZEMSmallBlobPage::AddBlob(const TZEMBlobCache& cache, TZEMBlobRef& ref,
                                const std::function<std::int32_t()>& usedInIndex,
                                std::uint16_t notedId, EntryPlace* noted) {
    const std::int64_t packed = cache.PackedSize();
    const std::int64_t needed = packed + kEntryHeaderSize;
    const std::uint16_t count = GetBlobCount();
    std::int32_t end;
    std::int32_t notedEntry = -1;
    // The one walk raises only where GetEntry's would: a new id among few is always found.
    const bool oneWalk = OneWalkAllowed && count + 3 <= kFewIds;
    std::uint16_t id = oneWalk ? FreeID<kFewIds>(SkipReserved(count), end, notedId,
                                                 noted != nullptr ? &notedEntry : nullptr)
                               : 0;
    if (!oneWalk) end = GetEntry(count);
    if (end + needed > BodySize() || count == 0xFFFF) {
        throw EZEMException::CreateFmt(20290,
                                       "Cannot add blob. Page is full: BlobCount=%d, "
                                       "BlobOffset=%d, BlobSize=%d, PageDataSize=%d, "
                                       "SizeInBlobPageIndex=%d",
                                       std::int32_t{GetBlobCount()}, end, needed, BodySize(),
                                       usedInIndex());
    }
    if (!oneWalk) id = NewBlobID();
    std::uint8_t* entry = Body() + end;
    TZEMBlobEntryHeader{id, cache.BlockCount, packed, cache.Size}.Store(entry);
    if (packed > 0)
        std::memcpy(entry + kEntryHeaderSize, cache.Data, static_cast<std::size_t>(packed));
    SetBlobCount(static_cast<std::uint16_t>(GetBlobCount() + 1));
    Page->Modified = true;
    ref = {Page->PageNo, id};
    // The new entry's id is one no entry had, so a noted entry is still the first of its id.
    // Where none was, the new entry may bear the id: a delete then walks to it as before.
    if (noted != nullptr && oneWalk && notedEntry >= 0) {
        *noted = {true, notedEntry, end + static_cast<std::int32_t>(needed)};
    }
}

void TZEMSmallBlobPage::DeleteBlob(const TZEMBlobRef& ref, std::int32_t& freedSize,
                                   const EntryPlace* place) {
    std::int32_t at = -1;
    std::int32_t end;
    if (place != nullptr && place->known) {
        // The page held together when the place was noted.
        at = place->entry;
        end = place->end;
    } else if (OneWalkAllowed) {
        // A body that does not hold together raises 20173 before a missing id's 20171, as
        // the walk to the entry and the walk to the end do.
        const Stop stop = Walk([&at, &ref](std::int32_t, std::int64_t offset, std::uint16_t id) {
            if (at < 0 && id == ref.BlobID) at = static_cast<std::int32_t>(offset);
            return false;
        });
        if (stop.offset < 0) RaiseDamaged();
        end = stop.offset;
        if (at < 0) throw EZEMException(20171, "Cannot find blob field");
    } else {
        at = FindEntry(ref.BlobID);
        if (at < 0) throw EZEMException(20171, "Cannot find blob field");
        end = GetEntry(GetBlobCount());
    }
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
