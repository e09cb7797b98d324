// Chart pictures as metafiles: the EMF checked record by record (no EMF renderer is
// packaged in Debian), the placeable WMF rendered by libwmf's wmf2svg; in both the
// embedded DIB, given a bitmap file header, is read back by python3-pil pixel for pixel.
#include "console/reports/metafile_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>

#include "tests/support/command_output.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace orlo::console {
namespace {

using orlo::test::ShellQuoted;

// Five by three pixels (rows of 15 bytes padded to 16), every pixel its own colour,
// fuchsia among them.
RgbPicture Picture() {
    RgbPicture picture{5, 3, {}};
    // The products stay inside 24 bits: i = 1 gives 0x102030 + 0xFF = 0x10212F, and i = 14 gives
    // 0xE1C2A0.
    for (std::uint32_t i = 0; i < 15; ++i)
        picture.pixels.push_back(0x102030u * i + 0x0000FFu * (i % 2));
    picture.pixels[7] = 0xFF00FF;
    return picture;
}

// Reads four bytes little-endian, so D7 CD C6 9A yields 0x9AC6CDD7. An offset past the end throws
// from at(), which fails the test instead of reading stray memory.
std::uint32_t U32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // Starting at the highest offset puts the last byte on top; the cast to unsigned char keeps a
    // byte of 0x80 or more from being sign-extended over the other bits.
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

std::uint16_t U16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                      static_cast<unsigned char>(bytes.at(at + 1)) << 8);
}

// The pixels of a DIB as 0xRRGGBB top-down, read by PIL from the DIB behind a bitmap
// file header; none when python3-pil is absent.
std::optional<std::vector<std::uint32_t>> PilPixels(const std::string& dib) {
    orlo::test::TempFolder folder;
    std::string file = "BM";
    // After the two letters come the file size, a reserved zero and the offset of the pixels,
    // twelve bytes that complete the 14-byte header. The DIB's first field is its own header size,
    // so a 40-byte header puts the pixels at 54; this holds only while no colour table lies
    // between.
    const std::uint32_t fields[] = {static_cast<std::uint32_t>(14 + dib.size()), 0,
                                    14 + U32(dib, 0)};
    for (const std::uint32_t field : fields) {
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<char>(field >> (8 * i)));
    }
    file += dib;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Python opens it.
    std::ofstream(folder.File("dib.bmp"), std::ios::binary) << file;
    const std::optional<std::string> out = orlo::test::PythonOutput(
        "import sys\nfrom PIL import Image\n"
        "for r, g, b in Image.open(sys.argv[1]).convert('RGB').getdata():\n"
        "    print(r << 16 | g << 8 | b)\n",
        ShellQuoted(folder.File("dib.bmp")));
    if (!out) return std::nullopt;
    std::vector<std::uint32_t> pixels;
    std::istringstream lines(*out);
    for (std::uint32_t pixel; lines >> pixel;) pixels.push_back(pixel);
    return pixels;
}

void ExpectPixelsOf(const std::string& dib, const RgbPicture& picture) {
    if (!orlo::test::PythonHasModule("PIL")) {
        std::cout << "python3-pil is not installed: the DIB's pixels are not read back\n";
        return;
    }
    // An empty optional never equals a vector, so with PIL present a missing result fails here
    // instead of passing unnoticed.
    EXPECT_EQ(PilPixels(dib), picture.pixels);
}

TEST(Metafiles, EnhancedMetafileRecordsAndPixels) {
    const RgbPicture picture = Picture();
    const std::string emf = EnhancedMetafileOf(picture);
    struct Record {
        std::uint32_t type, size;
        std::size_t at;
    };
    std::vector<Record> records;
    // Each step uses the size the record itself states, so the loop ends exactly at the file's end
    // only when the sizes add up; a wrong one makes U32 throw or spoils the types checked below.
    for (std::size_t at = 0; at < emf.size(); at += records.back().size) {
        records.push_back({U32(emf, at), U32(emf, at + 4), at});
        // A size of 0 would keep the walk on the same record for ever; the ASSERT leaves the test
        // before that step is taken.
        ASSERT_GE(records.back().size, 8u);
        ASSERT_EQ(records.back().size % 4, 0u) << "records are whole 32-bit words";
    }
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].type, 1u) << "EMR_HEADER";
    EXPECT_EQ(records[1].type, 81u) << "EMR_STRETCHDIBITS";
    EXPECT_EQ(records[2].type, 14u) << "EMR_EOF";
    EXPECT_EQ(U32(emf, 40), 0x464D4520u) << "signature";
    EXPECT_EQ(U32(emf, 48), emf.size()) << "the header's file size";
    EXPECT_EQ(U32(emf, 52), 3u) << "the header's record count";
    EXPECT_EQ(U32(emf, 16), 4u) << "bounds: right, inclusive";
    EXPECT_EQ(U32(emf, 20), 2u) << "bounds: bottom";
    // 5 pixels at 96 per inch are 12700 / 96, cut to 132 by the integer division.
    EXPECT_EQ(U32(emf, 32), 5u * 2540 / 96) << "frame in 0.01 mm";
    const std::size_t stretch = records[1].at;
    EXPECT_EQ(U32(emf, stretch + 40), 5u) << "source width";
    EXPECT_EQ(U32(emf, stretch + 44), 3u) << "source height";
    EXPECT_EQ(U32(emf, stretch + 68), 0x00CC0020u) << "SRCCOPY";
    EXPECT_EQ(U32(emf, stretch + 72), 5u) << "destination width";
    EXPECT_EQ(U32(emf, stretch + 76), 3u) << "destination height";
    // Both offsets count from the start of the record, not of the file, which is why stretch is
    // added when the DIB is cut out below.
    const std::uint32_t headerAt = U32(emf, stretch + 48), headerSize = U32(emf, stretch + 52);
    const std::uint32_t bitsAt = U32(emf, stretch + 56), bitsSize = U32(emf, stretch + 60);
    EXPECT_EQ(headerSize, 40u);
    EXPECT_EQ(bitsAt, headerAt + headerSize);
    EXPECT_EQ(bitsSize, 16u * 3) << "rows padded to 16 bytes";
    // The pixel rows must end where the record ends, with no slack: headerAt + 40 + 48.
    EXPECT_EQ(headerAt + headerSize + bitsSize, records[1].size);
    EXPECT_EQ(U32(emf, records[2].at + 16), 20u) << "EMR_EOF's SizeLast";
    ExpectPixelsOf(emf.substr(stretch + headerAt, headerSize + bitsSize), picture);
}

TEST(Metafiles, PlaceableMetafileRendersWithWmf2svg) {
    const RgbPicture picture = Picture();
    const std::string wmf = PlaceableMetafileOf(picture);
    EXPECT_EQ(U32(wmf, 0), 0x9AC6CDD7u) << "placeable key";
    // The checksum is the XOR of the ten 16-bit words before it, bytes 0 to 19; its own field at
    // 20 stays out.
    std::uint16_t checksum = 0;
    for (std::size_t at = 0; at < 20; at += 2) checksum ^= U16(wmf, at);
    EXPECT_EQ(U16(wmf, 20), checksum);
    EXPECT_EQ(U16(wmf, 10), 5u) << "bounding box right";
    EXPECT_EQ(U16(wmf, 12), 3u) << "bounding box bottom";
    // META_HEADER starts behind the 22-byte placeable header and counts 16-bit words from its own
    // start, hence the doubling and the 22 added back.
    EXPECT_EQ(22 + 2 * U32(wmf, 22 + 6), wmf.size()) << "META_HEADER's size in words";
    std::vector<std::uint16_t> functions;
    std::uint32_t largest = 0;
    std::size_t stretch = 0;
    // The first record follows the 18-byte META_HEADER, at 40. Its size is in words, so the step
    // is doubled, and its function number sits behind the four size bytes.
    for (std::size_t at = 22 + 18; at < wmf.size(); at += 2 * U32(wmf, at)) {
        functions.push_back(U16(wmf, at + 4));
        largest = std::max(largest, U32(wmf, at));
        if (functions.back() == 0x0F43) stretch = at;
    }
    EXPECT_EQ(functions, (std::vector<std::uint16_t>{0x020B, 0x020C, 0x0F43, 0x0000}));
    EXPECT_EQ(U32(wmf, 22 + 12), largest) << "META_HEADER's largest record";
    // The DIB starts 28 bytes into the record: size 4, function 2, raster operation 4, colour
    // usage 2 and eight 16-bit coordinates.
    ExpectPixelsOf(wmf.substr(stretch + 28, 40 + 16 * 3), picture);

    // The skip comes after the byte checks, so these count even where the renderer is absent.
    if (!orlo::test::CommandOutput("command -v wmf2svg").has_value()) {
        GTEST_SKIP() << "libwmf-bin (wmf2svg) is not installed";
    }
    orlo::test::TempFolder folder;
    const std::string file = folder.File("chart.wmf");
    const std::string svg = folder.File("chart.svg");
    std::ofstream(file, std::ios::binary) << wmf;
    ASSERT_TRUE(orlo::test::CommandOutput("wmf2svg --inline -o " + ShellQuoted(svg) + " " +
                                          ShellQuoted(file))
                    .has_value())
        << "wmf2svg renders the file";
    // The rendered picture holds the bitmap as an inline PNG of the same pixels.
    const std::optional<std::string> pixels = orlo::test::PythonOutput(
        "import base64, io, re, sys\nfrom PIL import Image\n"
        "href = re.search(r'data:image/png;base64,([^\"]+)', open(sys.argv[1]).read()).group(1)\n"
        "image = Image.open(io.BytesIO(base64.b64decode(href))).convert('RGB')\n"
        "print(image.size, [r << 16 | g << 8 | b for r, g, b in image.getdata()])\n",
        ShellQuoted(svg));
    ASSERT_TRUE(pixels.has_value()) << orlo::test::ReadFileBytes(svg);
    // Built the way Python prints a tuple and a list, starting "(5, 3) [0, 1057071, "; the resize
    // below drops the last comma and blank.
    std::string expected = "(5, 3) [";
    for (const std::uint32_t pixel : picture.pixels) expected += std::to_string(pixel) + ", ";
    expected.resize(expected.size() - 2);
    EXPECT_EQ(*pixels, expected + "]\n");
}

TEST(Metafiles, PicturesTheFormatsCannotHoldAreRefused) {
    EXPECT_THROW(EnhancedMetafileOf({0, 0, {}}), std::invalid_argument);
    EXPECT_THROW(PlaceableMetafileOf({2, 2, {1, 2, 3}}), std::invalid_argument);
    // The pixel count fits 40000 x 1, so the refusal can only come from the width, which is above
    // the signed 16-bit maximum of 32767.
    EXPECT_THROW(PlaceableMetafileOf({40000, 1, std::vector<std::uint32_t>(40000)}),
                 std::invalid_argument);
}

}  // namespace
}  // namespace orlo::console
