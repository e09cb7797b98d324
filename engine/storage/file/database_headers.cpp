/*
 * Turns the two fixed headers of a database into byte images and back, and judges whether a
 * geometry can be used. Loading copies fields without judging them, so a caller runs the geometry
 * check before it computes page positions from them.
 */
#include "engine/storage/file/database_headers.h"

#include <climits>
#include <cstring>

#include "engine/foundation/memory/little_endian.h"
#include "engine/storage/file/database_file.h"
#include "engine/storage/file/page.h"

namespace orlo::engine {

// PageSize and PagesPerExtent stay 0, so the result fails GeometryIsValid until the creator fills
// them in.
TZEMMainHeader TZEMMainHeader::Initial() {
    TZEMMainHeader h;
    std::memcpy(h.Signature.data(), kDatabaseSignature, kDatabaseSignatureSize);
    h.HeaderSize = kMainHeaderSize;
    h.FormatVersion = kFormatVersion;
    h.TotalPages = 0;
    h.LastUsedPage = -1;
    h.FileState = kFileStateConsistent;
    return h;
}

// Fields go to explicit offsets because the struct's own layout has padding. The area is cleared
// first, which leaves bytes 44 to 75 zero.
void TZEMMainHeader::Store(std::uint8_t* at) const {
    std::memset(at, 0, kMainHeaderSize);
    std::memcpy(at, Signature.data(), Signature.size());
    StoreLE<std::uint16_t>(at + 16, HeaderSize);
    StoreLE<double>(at + 18, FormatVersion);
    StoreLE<std::uint16_t>(at + 26, PageSize);
    StoreLE<std::uint16_t>(at + 28, PagesPerExtent);
    StoreLE<std::int32_t>(at + 30, TotalPages);
    StoreLE<std::int32_t>(at + 34, LastUsedPage);
    StoreLE<std::int32_t>(at + 38, CommitCounter);
    at[42] = FileState;
    at[43] = Encrypted;
}

TZEMMainHeader TZEMMainHeader::Load(const std::uint8_t* at) {
    TZEMMainHeader h;
    std::memcpy(h.Signature.data(), at, h.Signature.size());
    h.HeaderSize = LoadLE<std::uint16_t>(at + 16);
    h.FormatVersion = LoadLE<double>(at + 18);
    h.PageSize = LoadLE<std::uint16_t>(at + 26);
    h.PagesPerExtent = LoadLE<std::uint16_t>(at + 28);
    h.TotalPages = LoadLE<std::int32_t>(at + 30);
    h.LastUsedPage = LoadLE<std::int32_t>(at + 34);
    h.CommitCounter = LoadLE<std::int32_t>(at + 38);
    h.FileState = at[42];
    h.Encrypted = at[43];
    return h;
}

bool TZEMMainHeader::GeometryIsValid() const {
    if (HeaderSize != kMainHeaderSize || PageSize < kMinPageSize || PagesPerExtent == 0) {
        return false;
    }
    // One EAM page covers (body size x 4) extents of PagesPerExtent pages: that page
    // count must be an i32, like every page number.
    const std::int64_t dataSize = PageSize - page_header::kSize;
    // The product is 64-bit, so it cannot wrap before the test. With 65535 pages per extent a body
    // of 8192 bytes gives 2,147,450,880 and passes; 8193 bytes give 2,147,713,020 and fail.
    if (dataSize * 4 * PagesPerExtent > INT_MAX) return false;
    // A database without pages has 0 and -1 here and passes.
    return TotalPages >= 0 && LastUsedPage >= -1 && LastUsedPage < TotalPages;
}

// Byte 3 and the bytes from 264 on stay zero.
void TZEMCryptoHeader::Store(std::uint8_t* at) const {
    std::memset(at, 0, kCryptoHeaderSize);
    StoreLE<std::uint16_t>(at + 0, Size);
    at[2] = CipherID;
    std::memcpy(at + 4, CheckBlock.data(), CheckBlock.size());
    StoreLE<std::uint32_t>(at + 260, CheckCRC);
}

TZEMCryptoHeader TZEMCryptoHeader::Load(const std::uint8_t* at) {
    TZEMCryptoHeader h;
    h.Size = LoadLE<std::uint16_t>(at + 0);
    h.CipherID = at[2];
    std::memcpy(h.CheckBlock.data(), at + 4, h.CheckBlock.size());
    h.CheckCRC = LoadLE<std::uint32_t>(at + 260);
    return h;
}

}  // namespace orlo::engine
