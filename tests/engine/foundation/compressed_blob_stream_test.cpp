/*
 * Checks a stream that keeps a BLOB as a chain of separately compressed blocks inside another
 * stream, each block behind a 20-byte header. The tests write through the BLOB stream, then parse
 * the packed bytes themselves or reopen them from the descriptor taken from the writer, and
 * compare with the plain data. That descriptor is what links a writer to a later reader, so it has
 * to be taken after the last change. The packed stream has one position shared by the helpers and
 * the BLOB stream, which is why each raw read sets it first. The last part damages or shortens a
 * good chain and checks which error comes up and when.
 */
#include "engine/foundation/compression/compressed_blob_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "engine/foundation/compression/buffer_compression.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/streams/memory_stream.h"
#include "tests/support/block_cipher_check.h"
#include "tests/support/engine_error.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One block header in decoded form. The distance runs from the start of this header to the start
// of the next, so in a sound chain it is 20 + compressed.
struct Chain {
    std::int32_t compressed, plain;
    std::uint32_t crc;
    std::int64_t distance;
};

// Decodes the little-endian fields at offsets 0, 4, 8 and 12. It leaves the packed stream just
// behind the header, on the first compressed byte, and callers may read the block's data from
// there.
Chain HeaderAt(TZEMMemoryStream& packed, std::int64_t at) {
    std::uint8_t raw[20];
    packed.SetPosition(at);
    EXPECT_EQ(packed.Read(raw, 20), 20);
    return {LoadLE<std::int32_t>(raw), LoadLE<std::int32_t>(raw + 4),
            LoadLE<std::uint32_t>(raw + 8), LoadLE<std::int64_t>(raw + 12)};
}

// Moves the BLOB to its start, reads its whole size in one call and so leaves the position at the
// end. A short read is reported without stopping the test.
Bytes ReadAll(TZEMCompressedBLOBStream& blob) {
    Bytes out(static_cast<std::size_t>(blob.Size()));
    blob.SetPosition(0);
    EXPECT_EQ(blob.Read(out.data(), static_cast<std::int32_t>(out.size())),
              static_cast<std::int32_t>(out.size()));
    return out;
}

class CompressedBlob : public ::testing::Test {
  protected:
    // Describes a BLOB that is still empty. A block size of 0 leaves the choice to the stream,
    // which takes 1048576.
    TZEMBLOBDescriptor Descriptor(std::uint8_t algorithm, std::int32_t blockSize,
                                  std::uint8_t level = 5) {
        TZEMBLOBDescriptor d;
        d.BlockSize = blockSize;
        d.StartPosition = 7;  // the BLOB does not start at 0 of its stream
        d.CompressionAlgorithm = algorithm;
        d.CompressionLevel = level;
        return d;
    }
    TZEMMemoryStream packed_;
    // Puts seven filler bytes in front, matching StartPosition 7, so an offset wrongly counted
    // from 0 would show.
    void SetUp() override {
        const Bytes prefix(7, 0xEE);
        packed_.Write(prefix.data(), 7);
    }
};

TEST_F(CompressedBlob, TwoBlocksPlusOneByteMakeThreeContiguousZlibBlocks) {
    // The last argument is true to start a new BLOB and false to open the chain a descriptor
    // describes.
    TZEMCompressedBLOBStream blob(packed_, Descriptor(kCompressionZlib, 0, 5), true);
    EXPECT_EQ(blob.BlockSize(), 1048576);
    const Bytes data = test::RandomBytes(2 * 1048576 + 1, 1);
    ASSERT_EQ(blob.Write(data.data(), static_cast<std::int32_t>(data.size())),
              static_cast<std::int32_t>(data.size()));
    EXPECT_EQ(blob.Descriptor().BlockCount, 3);
    EXPECT_EQ(blob.Descriptor().UncompressedSize, static_cast<std::int64_t>(data.size()));
    // The walk starts at the BLOB's start position and follows each header's distance: 7, then 7 +
    // 20 + the first compressed size, and so on.
    std::int64_t at = 7, packedBytes = 0;
    const std::int32_t plainSizes[3] = {1048576, 1048576, 1};
    for (int i = 0; i < 3; ++i) {
        const Chain h = HeaderAt(packed_, at);
        EXPECT_EQ(h.plain, plainSizes[i]);
        EXPECT_EQ(h.distance, 20 + h.compressed);
        Bytes raw(static_cast<std::size_t>(h.compressed)), plain(static_cast<std::size_t>(h.plain));
        // No seek is needed, as HeaderAt stopped right at the compressed bytes.
        packed_.Read(raw.data(), h.compressed);
        // The top two bits of the second zlib byte hold a level class, not the level: levels 2 to
        // 5 all give 1.
        EXPECT_EQ(raw[1] >> 6, 1) << "zlib header shows level 5";
        uLongf size = plain.size();
        ASSERT_EQ(uncompress(plain.data(), &size, raw.data(), raw.size()), Z_OK);
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), data.begin() + 1048576 * i));
        // No inversion: zlib's CRC of the same bytes, started at ~0, complemented.
        EXPECT_EQ(h.crc, ~static_cast<std::uint32_t>(
                             crc32(0xFFFFFFFFul, plain.data(), static_cast<uInt>(plain.size()))));
        at += h.distance;
        packedBytes += h.compressed;
    }
    // The sum took only the compressed sizes, so the 20-byte headers are not part of this figure.
    EXPECT_EQ(blob.CompressedDataSize(), packedBytes);
    // Reopened from its descriptor, the chain reads back whole and from the middle.
    TZEMCompressedBLOBStream again(packed_, blob.Descriptor(), false);
    EXPECT_TRUE(ReadAll(again) == data);
    // Six bytes before the first block boundary at 1048576: the read of 20 takes 6 bytes from
    // block 0 and 14 from block 1.
    again.Seek(1048570, TSeekOrigin::soBeginning);
    Bytes piece(20);
    EXPECT_EQ(again.Read(piece.data(), 20), 20);
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), data.begin() + 1048570));
}

TEST_F(CompressedBlob, AppendsFillTheLastBlockInPlaceAndOnlyAppend) {
    TZEMCompressedBLOBStream blob(packed_, Descriptor(kCompressionBzip, 1000), true);
    const Bytes a = test::RandomBytes(10, 2), b = test::RandomBytes(10, 3);
    blob.Write(a.data(), 10);
    blob.Write(b.data(), 10);
    // Both writes fit in one block of 1000, so the second one rebuilds that block with 20 plain
    // bytes instead of adding another.
    EXPECT_EQ(blob.Descriptor().BlockCount, 1);
    EXPECT_EQ(HeaderAt(packed_, 7).plain, 20);
    blob.SetPosition(0);
    EXPECT_EQ(blob.Write(a.data(), 10), 0) << "a write before the end writes nothing";
    // Seeking past the end and writing one byte first fills the gap with zeros.
    blob.Seek(100, TSeekOrigin::soEnd);
    const std::uint8_t one = 0x5A;
    EXPECT_EQ(blob.Write(&one, 1), 1);
    Bytes expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    // 20 bytes written plus a gap of 100 zeros make 120, and the final byte brings the BLOB to
    // 121.
    expected.resize(120, 0);
    expected.push_back(one);
    EXPECT_TRUE(ReadAll(blob) == expected);
    EXPECT_EQ(blob.Seek(-5000, TSeekOrigin::soCurrent), 0) << "never before the BLOB";
}

// Applies random appends, shrinks, growths and reopenings to the BLOB and to a plain vector, and
// compares both after each step. The generator is not restarted between algorithms, so each one
// meets a different sequence.
TEST_F(CompressedBlob, ShrinkAndGrowAgainstAModel) {
    const unsigned seed = 77;
    std::mt19937 rng(seed);
    for (std::uint8_t algorithm : {kCompressionNone, kCompressionZlib, kCompressionPpm}) {
        TZEMMemoryStream packed;
        TZEMBLOBDescriptor d = Descriptor(algorithm, 512, 1);
        d.StartPosition = 0;
        auto blob = std::make_unique<TZEMCompressedBLOBStream>(packed, d, true);
        Bytes model;
        for (int step = 0; step < 60; ++step) {
            const int op = static_cast<int>(rng() % 4);
            if (op == 0) {
                const Bytes more = test::RandomBytes(rng() % 1500, static_cast<unsigned>(step));
                // The comparison or a reopening may have moved the position, and a write before
                // the end would store nothing.
                blob->Seek(0, TSeekOrigin::soEnd);
                blob->Write(more.data(), static_cast<std::int32_t>(more.size()));
                model.insert(model.end(), more.begin(), more.end());
            } else if (op == 1) {
                // Gives a size below the present one; the test for empty avoids a remainder by
                // zero.
                const std::size_t n = model.empty() ? 0 : rng() % model.size();
                blob->SetSize(static_cast<std::int64_t>(n));
                model.resize(n);
            } else if (op == 2) {
                // Grows by 0 to 699 bytes, which may cross a 512-byte block boundary; the new
                // bytes must read as zeros.
                const std::size_t n = model.size() + rng() % 700;
                blob->SetSize(static_cast<std::int64_t>(n));
                model.resize(n, 0);
            } else {
                // The descriptor is copied out first. The assignment destroys the old stream only
                // after the new one has opened the same packed data.
                const TZEMBLOBDescriptor saved = blob->Descriptor();
                blob = std::make_unique<TZEMCompressedBLOBStream>(packed, saved, false);
            }
            ASSERT_EQ(blob->Size(), static_cast<std::int64_t>(model.size()))
                << "seed " << seed << " step " << step;
            ASSERT_TRUE(ReadAll(*blob) == model)
                << "algorithm " << int(algorithm) << " seed " << seed << " step " << step;
        }
    }
}

TEST_F(CompressedBlob, ShrinkingToWholeBlocksLeavesBytesBehindAndHalfBlocksRecompress) {
    TZEMCompressedBLOBStream blob(packed_, Descriptor(kCompressionZlib, 1000), true);
    const Bytes data = test::RandomBytes(2000, 4);
    blob.Write(data.data(), 2000);
    const std::int64_t fullSize = packed_.Size();
    blob.SetSize(1000);
    EXPECT_EQ(blob.Descriptor().BlockCount, 1);
    EXPECT_EQ(packed_.Size(), fullSize) << "whole blocks: the stream is not cut";
    // There is no seek before this write. The final comparison holds only if shrinking also moved
    // the position back from 2000 to 1000; otherwise zeros would fill the gap.
    blob.Write(data.data() + 1000, 1000);
    blob.SetSize(1500);
    EXPECT_EQ(blob.Descriptor().BlockCount, 2);
    const Chain second = HeaderAt(packed_, 7 + HeaderAt(packed_, 7).distance);
    EXPECT_EQ(second.plain, 500);
    // A cut inside a block, unlike one between blocks, rewrites that block with 500 plain bytes
    // and ends the packed stream right behind it.
    EXPECT_EQ(packed_.Size(), 7 + HeaderAt(packed_, 7).distance + second.distance);
    EXPECT_TRUE(ReadAll(blob) == Bytes(data.begin(), data.begin() + 1500));
}

// A memory stream that counts the blocks read out of it in place.
class CountingStream : public TZEMMemoryStream {
  public:
    const std::uint8_t* BytesInMemory(std::int64_t position, std::int32_t count) override {
        ++inPlace;
        return TZEMMemoryStream::BytesInMemory(position, count);
    }
    int inPlace = 0;
};

// A stream made over an engine stream reads its blocks in place, as one that finds the
// engine stream by a dynamic type test does, and reads the same bytes.
TEST_F(CompressedBlob, OverAnEngineStreamReadsInPlaceAsATypeTestFindsIt) {
    const Bytes data = test::RandomBytes(3500, 6);
    CountingStream packed;
    TZEMBLOBDescriptor d = Descriptor(kCompressionZlib, 1000);
    {
        TZEMCompressedBLOBStream blob(packed, d, true);
        blob.Write(data.data(), static_cast<std::int32_t>(data.size()));
        d = blob.Descriptor();
    }
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known ? "known" : "tested");
        test::ScopedSwitch allowed(TZEMCompressedBLOBStream::KnownEngineStreamAllowed, known);
        // Reset before the stream is made, because opening it already accounts for one of the five
        // requests.
        packed.inPlace = 0;
        TZEMCompressedBLOBStream blob(packed, d, false);
        EXPECT_TRUE(ReadAll(blob) == data);
        EXPECT_EQ(packed.inPlace, 5) << "the chain of headers, then each of the four blocks";
    }
}

// Damaged chains raise the same errors, with the same texts, whether the headers are read
// in place or through the stream; a whole chain leaves the stream at its end either way.
TEST_F(CompressedBlob, DamagedChainsRaiseClearErrors) {
    TZEMBLOBDescriptor d = Descriptor(kCompressionZlib, 1000);
    {
        TZEMCompressedBLOBStream blob(packed_, d, true);
        const Bytes data = test::RandomBytes(2500, 5);
        blob.Write(data.data(), 2500);
        d = blob.Descriptor();
    }
    // Found from the compressed sizes rather than the distances: the next header starts 20 bytes
    // plus the data after the present one.
    const std::int64_t second = 7 + 20 + HeaderAt(packed_, 7).compressed;
    const std::int64_t third = second + 20 + HeaderAt(packed_, second).compressed;
    // Returns a changed copy and leaves packed_ whole, so each case carries a single fault. The
    // type of the value decides how many bytes are overwritten.
    auto patch = [&](std::int64_t at, auto value) {
        Bytes bytes(static_cast<std::size_t>(packed_.Size()));
        packed_.SetPosition(0);
        packed_.Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        StoreLE(bytes.data() + at, value);
        return bytes;
    };
    // The width picks the type handed to patch, and onRead tells whether the error is due when a
    // block is read or already when the chain is opened.
    struct Case {
        const char* what;
        std::int64_t at;
        std::int64_t value;
        int width;
        std::int32_t code;  // 0: none
        bool onRead;
    };
    // Offsets within a header are 0 for the compressed size, 4 for the plain size, 8 for the CRC
    // and 12 for the distance. Faults in sizes and distances stop the opening; a wrong CRC shows
    // only once its block is read.
    const Case cases[] = {
        {"the chain whole", 0, 0, 1, 0, false},
        {"CRC of block 0", 7 + 8, 0x1234, 4, 10089, true},
        {"negative compressed size", 7, -5, 4, 10088, false},
        {"distance not 20 + c", 7 + 12, 99999, 8, 10088, false},
        {"first block not full", 7 + 4, 999, 4, 10088, false},
        {"plain size above the block size", 7 + 4, 5000, 4, 10088, false},
        {"second block not full", second + 4, 999, 4, 10088, false},
        {"last block's distance not 20 + c", third + 12, 20, 8, 10088, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The one-byte case writes 0xEE over a filler byte that is 0xEE already, so the chain
        // stays intact.
        Bytes bytes = c.width == 4   ? patch(c.at, static_cast<std::int32_t>(c.value))
                      : c.width == 8 ? patch(c.at, c.value)
                                     : patch(0, std::uint8_t{0xEE});
        // Indexed by the bool: entry 1 for headers read in place, entry 0 for headers read through
        // the stream.
        std::string raised[2];
        std::int64_t endsAt[2] = {-1, -1};
        for (const bool inPlace : {true, false}) {
            test::ScopedSwitch chain(TZEMCompressedBLOBStream::ChainReadInPlaceAllowed, inPlace);
            TZEMMemoryStream damaged;
            damaged.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
            bool opened = false;
            try {
                TZEMCompressedBLOBStream blob(damaged, d, false);
                opened = true;
                // Taken before any block is read, so it shows where the walk over the headers left
                // the stream; it stays -1 if opening failed.
                endsAt[inPlace] = damaged.Position();
                Bytes out(2500);
                blob.Read(out.data(), 2500);
            } catch (const EZEMException& e) {
                // Number, text and stage go into one string, so a single comparison covers all
                // three.
                raised[inPlace] = std::to_string(e.NativeError()) + " " + e.what() +
                                  (opened ? " on read" : " on open");
            }
        }
        EXPECT_EQ(raised[true], raised[false]);
        EXPECT_EQ(endsAt[true], endsAt[false]);
        if (c.code == 0) {
            EXPECT_EQ(raised[true], "");
            EXPECT_EQ(endsAt[true], static_cast<std::int64_t>(bytes.size()));
        } else {
            // A search limited to position 0 is a prefix test, and the space after the number
            // keeps a longer number from matching.
            EXPECT_EQ(raised[true].rfind(std::to_string(c.code) + " ", 0), 0u) << raised[true];
            EXPECT_NE(raised[true].find(c.onRead ? "on read" : "on open"), std::string::npos);
        }
    }
    // A truncated chain, and a descriptor whose total the headers do not give.
    TZEMBLOBDescriptor total = d;
    // The three headers add up to 1000 + 1000 + 500 = 2500.
    total.UncompressedSize = 2400;
    for (const bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "headers in place" : "headers through the stream");
        test::ScopedSwitch chain(TZEMCompressedBLOBStream::ChainReadInPlaceAllowed, inPlace);
        EXPECT_EQ(test::RaisedEngineError([&] {
                      TZEMCompressedBLOBStream blob(packed_, total, false);
                  }).NativeError(),
                  10088);
        TZEMMemoryStream cut;
        for (const std::int64_t shorter : {10, 25}) {
            const Bytes whole = patch(0, std::uint8_t{0xEE});
            // Without emptying the stream, the second pass, 15 bytes shorter than the first, would
            // keep the first one's tail.
            cut.SetSize(0);
            cut.Write(whole.data(), static_cast<std::int32_t>(whole.size() - shorter));
            const EZEMException error =
                test::RaisedEngineError([&] { TZEMCompressedBLOBStream blob(cut, d, false); });
            EXPECT_EQ(error.NativeError(), 10082) << shorter;
            EXPECT_NE(std::string(error.what()).find(std::to_string(whole.size() - shorter)),
                      std::string::npos)
                << error.what();
        }
    }
    TZEMBLOBDescriptor plain = Descriptor(kCompressionNone, 0);
    // Claims 1048576 stored bytes, far more than packed_ holds, so opening must fail even with no
    // compression.
    plain.UncompressedSize = 1 << 20;
    EXPECT_EQ(test::RaisedEngineError([&] {
                  TZEMCompressedBLOBStream blob(packed_, plain, false);
              }).NativeError(),
              10081);
}

}  // namespace
}  // namespace orlo::engine
