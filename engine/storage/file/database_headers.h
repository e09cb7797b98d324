// The fixed areas at the start of a database (at its start M inside the file):
//   M+0   MainHeader   76 bytes
//   M+76  CryptoHeader 280 bytes (password check block)
//   M+356 LockArea     20 bytes (byte 3: tables lock, byte 4: header lock)
//   M+376 NextObjectID i32 (its first byte is the NextObjectID lock)
//   M+380 page 0
// In-memory copies of the two headers, and their stored forms field by field,
// little-endian. Values read from a file are checked before anything relies on them.
#pragma once

#include <array>
#include <cstdint>

namespace orlo::engine {

inline constexpr std::int32_t kCryptoHeaderSize = 280;
inline constexpr std::int32_t kLockAreaSize = 20;
inline constexpr std::int32_t kCheckBlockSize = 256;
inline constexpr double kFormatVersion = 5.18;
// FileState: consistent, or a commit is writing pages.
inline constexpr std::uint8_t kFileStateConsistent = 2;
inline constexpr std::uint8_t kFileStateWriting = 1;
// The smallest page a database may have: the page header and a useful body.
inline constexpr std::uint16_t kMinPageSize = 64;

struct TZEMMainHeader {
    std::array<char, 16> Signature{};
    std::uint16_t HeaderSize = 0;
    double FormatVersion = 0;
    std::uint16_t PageSize = 0;
    std::uint16_t PagesPerExtent = 0;
    std::int32_t TotalPages = 0;
    std::int32_t LastUsedPage = 0;
    std::int32_t CommitCounter = 0;
    std::uint8_t FileState = 0;
    std::uint8_t Encrypted = 0;

    // The values of a new database (signature, sizes, version 5.18, no pages).
    static TZEMMainHeader Initial();
    void Store(std::uint8_t* at) const;  // 76 bytes, reserved bytes zero
    static TZEMMainHeader Load(const std::uint8_t* at);
    // Whether the geometry can be used: page size, extent size, page counts.
    bool GeometryIsValid() const;
};

struct TZEMCryptoHeader {
    std::uint16_t Size = kCryptoHeaderSize;
    std::uint8_t CipherID = 0;
    std::array<std::uint8_t, kCheckBlockSize> CheckBlock{};
    std::uint32_t CheckCRC = 0;

    void Store(std::uint8_t* at) const;  // 280 bytes
    static TZEMCryptoHeader Load(const std::uint8_t* at);
};

}  // namespace orlo::engine
