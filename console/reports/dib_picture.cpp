/*
 * Turns a top-down 32-bit picture into the header and the pixel bytes of a 24-bit DIB. Both parts
 * run the same check first and take their row length from DibRowSize, so the image size in the
 * header describes the bytes that DibBits lays out.
 */
#include "console/reports/dib_picture.h"

#include <stdexcept>

namespace orlo::console {
namespace {

void Check(const RgbPicture& picture) {
    // The sides are tested first, because a negative one would become a huge number in the casts
    // below.
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() !=
            static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height)) {
        throw std::invalid_argument("a picture needs pixels of its size");
    }
}

}  // namespace

std::uint32_t DibRowSize(std::int32_t width) {
    // Rounds up to the next multiple of 4: width 5 needs 15 bytes and gets 16, width 4 needs 12
    // and keeps 12.
    return (static_cast<std::uint32_t>(width) * 3 + 3) / 4 * 4;
}

std::string DibHeader(const RgbPicture& picture) {
    Check(picture);
    LittleEndianBytes header;
    header.U32(kBitmapInfoHeaderSize);
    header.I32(picture.width);
    header.I32(picture.height);  // positive: rows bottom-up
    header.U16(1);               // planes
    header.U16(24);              // bits a pixel
    header.U32(0);               // BI_RGB: not compressed
    header.U32(DibRowSize(picture.width) * static_cast<std::uint32_t>(picture.height));
    header.I32(kPixelsPerMeter);
    header.I32(kPixelsPerMeter);
    header.U32(0);  // colours used: none, no palette
    header.U32(0);  // colours important
    return std::move(header.str());
}

std::string DibBits(const RgbPicture& picture) {
    Check(picture);
    const std::uint32_t rowSize = DibRowSize(picture.width);
    // Filled with zeros, so the padding at the end of a row needs no write of its own.
    std::string bits(static_cast<std::size_t>(rowSize) * static_cast<std::size_t>(picture.height),
                     '\0');
    for (std::int32_t y = 0; y < picture.height; ++y) {
        // Flips the row order: with height 3, picture row 0 goes to stored row 2.
        char* row = bits.data() + static_cast<std::size_t>(picture.height - 1 - y) * rowSize;
        const std::uint32_t* pixel = &picture.pixels[static_cast<std::size_t>(y) * picture.width];
        for (std::int32_t x = 0; x < picture.width; ++x, ++pixel) {
            // The lowest byte is blue: 0xFF102030 is stored as 30 20 10.
            row[3 * x] = static_cast<char>(*pixel & 0xFF);
            row[3 * x + 1] = static_cast<char>((*pixel >> 8) & 0xFF);
            row[3 * x + 2] = static_cast<char>((*pixel >> 16) & 0xFF);
        }
    }
    return bits;
}

}  // namespace orlo::console
