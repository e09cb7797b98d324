#include "console/reports/metafile_writer.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace orlo::console {
namespace {

// EMF record types.
constexpr std::uint32_t kEmrHeader = 1;
constexpr std::uint32_t kEmrEof = 14;
constexpr std::uint32_t kEmrStretchDiBits = 81;
constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr std::uint32_t kEmfVersion = 0x00010000;
constexpr std::uint32_t kEmfHeaderSize = 88;
constexpr std::uint32_t kStretchDiBitsSize = 80;  // without its DIB
constexpr std::uint32_t kEmfEofSize = 20;

// WMF record functions; parameters follow in reverse order (y before x).
constexpr std::uint16_t kMetaEof = 0x0000;
constexpr std::uint16_t kMetaSetWindowOrg = 0x020B;
constexpr std::uint16_t kMetaSetWindowExt = 0x020C;
constexpr std::uint16_t kMetaStretchDib = 0x0F43;
constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::uint16_t kUnitsPerInch = 96;
constexpr std::uint32_t kStretchDibWords = 14;  // without its DIB

// A size that must fit the format's 32-bit counts.
std::uint32_t Checked32(std::uint64_t size) {
    if (size > std::numeric_limits<std::uint32_t>::max()) {
        throw std::invalid_argument("the picture is too large for a metafile");
    }
    return static_cast<std::uint32_t>(size);
}

// 0.01 mm of a length in pixels at 96 pixels an inch.
std::int32_t Hundredths(std::int32_t pixels) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(pixels) * 2540 / 96);
}

void Rect(LittleEndianBytes& out, std::int32_t left, std::int32_t top, std::int32_t right,
          std::int32_t bottom) {
    out.I32(left);
    out.I32(top);
    out.I32(right);
    out.I32(bottom);
}

}  // namespace

std::string EnhancedMetafileOf(const RgbPicture& picture) {
    const std::string header = DibHeader(picture);
    const std::string bits = DibBits(picture);
    const std::uint32_t stretchSize =
        Checked32(std::uint64_t{kStretchDiBitsSize} + header.size() + bits.size());
    const std::uint32_t fileSize =
        Checked32(std::uint64_t{kEmfHeaderSize} + stretchSize + kEmfEofSize);
    const std::int32_t right = picture.width - 1;
    const std::int32_t bottom = picture.height - 1;

    LittleEndianBytes out;
    out.U32(kEmrHeader);
    out.U32(kEmfHeaderSize);
    Rect(out, 0, 0, right, bottom);  // bounds, inclusive, in pixels
    Rect(out, 0, 0, Hundredths(picture.width), Hundredths(picture.height));  // frame
    out.U32(kEmfSignature);
    out.U32(kEmfVersion);
    out.U32(fileSize);
    out.U32(3);  // records
    out.U16(1);  // handles: the zero entry only
    out.U16(0);
    out.U32(0);  // no description
    out.U32(0);
    out.U32(0);     // no palette
    out.I32(1920);  // reference device in pixels and in millimetres: 96 pixels an inch
    out.I32(1080);
    out.I32(508);
    out.I32(286);

    out.U32(kEmrStretchDiBits);
    out.U32(stretchSize);
    Rect(out, 0, 0, right, bottom);
    out.I32(0);  // destination x, y
    out.I32(0);
    out.I32(0);  // source x, y, width, height
    out.I32(0);
    out.I32(picture.width);
    out.I32(picture.height);
    out.U32(kStretchDiBitsSize);  // offset of the DIB header within the record
    out.U32(static_cast<std::uint32_t>(header.size()));
    out.U32(kStretchDiBitsSize + static_cast<std::uint32_t>(header.size()));  // offset of the bits
    out.U32(static_cast<std::uint32_t>(bits.size()));
    out.U32(0);  // DIB_RGB_COLORS
    out.U32(kSourceCopy);
    out.I32(picture.width);  // destination width, height
    out.I32(picture.height);
    out.Bytes(header);
    out.Bytes(bits);

    out.U32(kEmrEof);
    out.U32(kEmfEofSize);
    out.U32(0);   // no palette entries
    out.U32(16);  // where they would start
    out.U32(kEmfEofSize);
    return std::move(out.str());
}

std::string PlaceableMetafileOf(const RgbPicture& picture) {
    if (picture.width > std::numeric_limits<std::int16_t>::max() ||
        picture.height > std::numeric_limits<std::int16_t>::max()) {
        throw std::invalid_argument("a Windows metafile holds at most 32767 pixels a side");
    }
    const std::string header = DibHeader(picture);
    const std::string bits = DibBits(picture);
    const auto width = static_cast<std::int16_t>(picture.width);
    const auto height = static_cast<std::int16_t>(picture.height);
    // Every DIB part is a whole number of words: 40 bytes, rows padded to 4 bytes.
    const std::uint32_t stretchWords =
        Checked32(kStretchDibWords + (std::uint64_t{header.size()} + bits.size()) / 2);
    const std::uint32_t fileWords = Checked32(9 + 5 + 5 + std::uint64_t{stretchWords} + 3);

    LittleEndianBytes out;
    out.U32(kPlaceableKey);
    out.U16(0);  // handle
    out.I16(0);  // bounding box: left, top, right, bottom in units
    out.I16(0);
    out.I16(width);
    out.I16(height);
    out.U16(kUnitsPerInch);
    out.U32(0);  // reserved
    std::uint16_t checksum = 0;
    for (std::size_t at = 0; at < 20; at += 2) {
        checksum ^= static_cast<std::uint16_t>(static_cast<unsigned char>(out.str()[at]) |
                                               static_cast<unsigned char>(out.str()[at + 1]) << 8);
    }
    out.U16(checksum);

    out.U16(1);       // a metafile in memory
    out.U16(9);       // header words
    out.U16(0x0300);  // version
    out.U32(fileWords);
    out.U16(0);             // objects
    out.U32(stretchWords);  // the largest record
    out.U16(0);

    out.U32(5);
    out.U16(kMetaSetWindowOrg);
    out.I16(0);
    out.I16(0);
    out.U32(5);
    out.U16(kMetaSetWindowExt);
    out.I16(height);
    out.I16(width);

    out.U32(stretchWords);
    out.U16(kMetaStretchDib);
    out.U32(kSourceCopy);
    out.U16(0);       // DIB_RGB_COLORS
    out.I16(height);  // source height, width, y, x
    out.I16(width);
    out.I16(0);
    out.I16(0);
    out.I16(height);  // destination height, width, y, x
    out.I16(width);
    out.I16(0);
    out.I16(0);
    out.Bytes(header);
    out.Bytes(bits);

    out.U32(3);
    out.U16(kMetaEof);
    return std::move(out.str());
}

}  // namespace orlo::console
