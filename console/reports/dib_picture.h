// A picture as a device-independent bitmap (DIB), the form both metafile writers embed:
// a 40-byte BITMAPINFOHEADER and 24-bit pixels, rows bottom-up, each row blue, green,
// red per pixel and padded to a multiple of 4 bytes. All fields little-endian.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orlo::console {

// Pixels top-down, row by row, as 0xAARRGGBB (alpha ignored).
struct RgbPicture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> pixels;
};

// Appends little-endian fields to a byte string.
class LittleEndianBytes {
  public:
    void U8(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
    void U16(std::uint16_t value) { Put(value, 2); }
    void U32(std::uint32_t value) { Put(value, 4); }
    void I16(std::int16_t value) { Put(static_cast<std::uint16_t>(value), 2); }
    void I32(std::int32_t value) { Put(static_cast<std::uint32_t>(value), 4); }
    void Bytes(const std::string& bytes) { bytes_ += bytes; }
    std::size_t size() const { return bytes_.size(); }
    std::string& str() { return bytes_; }

  private:
    void Put(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) bytes_.push_back(static_cast<char>(value >> (8 * i)));
    }
    std::string bytes_;
};

inline constexpr std::uint32_t kBitmapInfoHeaderSize = 40;
inline constexpr std::uint32_t kSourceCopy = 0x00CC0020;  // raster operation SRCCOPY
inline constexpr std::int32_t kPixelsPerMeter = 3780;     // 96 pixels an inch

// Bytes of one 24-bit row, padded.
std::uint32_t DibRowSize(std::int32_t width);

// The header and pixels of the picture; throws std::invalid_argument for an empty
// picture or pixels that do not match its size.
std::string DibHeader(const RgbPicture& picture);
std::string DibBits(const RgbPicture& picture);

}  // namespace orlo::console
