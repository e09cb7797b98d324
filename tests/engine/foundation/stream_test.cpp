/*
 * Exercises the checked read, write and seek helpers and the chunked copying between streams, all
 * on streams held in memory. Content is made by Bytes, put in through Fill and taken back by
 * ReadAll; the last two move the stream's position, so a test that checks a restored position
 * looks at it before calling ReadAll. CappedStream supplies the failures a plain memory stream
 * does not give here: short writes and positions that are not taken. Failures are told apart by
 * the native error code in the raised exception.
 */
#include "engine/foundation/streams/stream.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/streams/memory_stream.h"
#include "tests/support/engine_error.h"

namespace orlo::engine {
namespace {

using test::RaisedEngineError;

// A stream that takes at most `room` bytes in all and clamps its position to its size,
// as a device or a full disk would.
class CappedStream : public TZEMMemoryStream {
  public:
    explicit CappedStream(std::int32_t room) : room_(room) {}
    // Room is used up for good: seeking back does not return it. With room 5, a write of 8 passes
    // 5 bytes on and returns the base's count for those 5; the next write gets 0.
    std::int32_t Write(const void* buffer, std::int32_t count) override {
        const std::int32_t n = std::min(count, room_);
        room_ -= n;
        return TZEMMemoryStream::Write(buffer, n);
    }
    // The base moves first, and only a result past the end is followed by a second seek to the
    // size. With 5 bytes held, a seek to 9 ends at and returns 5.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        const std::int64_t size = Size();
        const std::int64_t p = TZEMMemoryStream::Seek(offset, origin);
        return p > size ? TZEMMemoryStream::Seek(size, TSeekOrigin::soBeginning) : p;
    }

  private:
    std::int32_t room_;
};

// Values count up from `first` and wrap after 255, so a byte's value tells its offset: Bytes(10,
// 5) holds 5 to 14.
std::vector<unsigned char> Bytes(int n, int first = 0) {
    std::vector<unsigned char> v(static_cast<std::size_t>(n));
    std::iota(v.begin(), v.end(), static_cast<unsigned char>(first));
    return v;
}

// Writes at the current position, so two calls in a row append.
void Fill(TStream& s, const std::vector<unsigned char>& bytes) {
    WriteBufferChecked(bytes.data(), static_cast<std::int32_t>(bytes.size()), s, 1);
}

// Leaves the position at the end of the stream.
std::vector<unsigned char> ReadAll(TStream& s) {
    std::vector<unsigned char> v(static_cast<std::size_t>(s.Size()));
    s.SetPosition(0);
    ReadBufferChecked(v.data(), static_cast<std::int32_t>(v.size()), s, 1);
    return v;
}

TEST(CheckedStreamHelpers, ShortTransfersAndRefusedPositionsRaiseTheCallersCode) {
    TZEMMemoryStream s;
    Fill(s, Bytes(10));
    s.SetPosition(4);
    unsigned char buffer[16];
    // From position 4 of 10 only 6 of the 8 bytes are there. The message gives the position before
    // the read, while the stream itself is left at 10.
    EZEMException read = RaisedEngineError([&] { ReadBufferChecked(buffer, 8, s, 10401); });
    EXPECT_STREQ(read.what(),
                 "Cannot read from stream. Position = 4, Stream size = 10, Block size = 8, Bytes "
                 "Read = 6 - Native error: 10401");

    CappedStream capped(5);
    // Position in the message is the one before the write, and the size is the one after it: 5 of
    // the 8 bytes went in.
    EZEMException write = RaisedEngineError([&] { WriteBufferChecked(buffer, 8, capped, 10398); });
    EXPECT_STREQ(write.what(),
                 "Cannot write to stream. Position = 0, Stream size = 5, Block size = 8, Bytes "
                 "Write = 5 - Native error: 10398");

    // The capped stream now holds 5 bytes, so its Seek answers 5 for 9, and the helper raises
    // because the position is not the one asked for.
    EZEMException clamped = RaisedEngineError([&] { SetPositionChecked(capped, 10141, 9); });
    EXPECT_STREQ(clamped.what(),
                 "Cannot set stream position to 9. Position = 5, Size = 5 - Native error: 10141");
    EZEMException negative = RaisedEngineError([&] { SetPositionChecked(s, 10142, -1); });
    EXPECT_EQ(negative.NativeError(), 10142);
    // Still where the short read ended: the refused seek to -1 did not move the stream.
    EXPECT_EQ(s.Position(), 10);

    EXPECT_EQ(RaisedEngineError([&] { ReadBufferChecked(buffer, -1, s, 7); }).NativeError(), 7)
        << "a negative count is never a complete transfer";
    s.SetPosition(0);
    ReadBufferChecked(buffer, 10, s, 7);  // an exact transfer raises nothing
    SetPositionChecked(s, 7, 12);         // past the end is a position a memory stream takes
}

TEST(TZEMStream, SaveToStreamCopiesInChunksAndRestoresPositions) {
    TZEMMemoryStream source;
    const auto content = Bytes(250, 3);
    Fill(source, content);
    // A position inside the content shows two things: the copy starts from byte 0 all the same,
    // and the position is put back afterwards.
    source.SetPosition(17);
    source.SetBlockSize(64);
    std::vector<double> progress;
    source.SetOnProgress([&](TZEMStream&, double p) { progress.push_back(p); });

    TZEMMemoryStream dest;
    Fill(dest, Bytes(7, 200));
    // The 250 bytes go in as 64, 64, 64 and 58, after the 7 already in `dest`; one chunk of 64 is
    // 25.6 percent.
    source.SaveToStream(dest);
    EXPECT_EQ(dest.Position(), 7);
    EXPECT_EQ(source.Position(), 17);
    auto all = ReadAll(dest);
    ASSERT_EQ(all.size(), 257u);
    EXPECT_TRUE(std::equal(content.begin(), content.end(), all.begin() + 7));
    // 0, one per chunk of 64 (4 chunks), then 100 again.
    EXPECT_EQ(progress, (std::vector<double>{0, 25.6, 51.2, 76.8, 100, 100}));

    // The first chunk of 64 fits; the second finds room for 36 only and raises.
    CappedStream full(100);
    EXPECT_EQ(RaisedEngineError([&] { source.SaveToStream(full); }).NativeError(), 10147);
    source.SetBlockSize(0);
    EXPECT_EQ(RaisedEngineError([&] { source.SaveToStream(dest); }).NativeError(), 10418);
}

TEST(TZEMStream, LoadFromStreamRangeTakesTheRangeAndRestoresPositions) {
    TZEMMemoryStream source;
    Fill(source, Bytes(40));
    source.SetPosition(33);
    TZEMMemoryStream target;
    Fill(target, Bytes(90, 100));  // replaced, not appended to
    target.SetBlockSize(3);
    // Each source byte equals its offset, so the range from 5 of length 10 must read back as 5 to
    // 14.
    target.LoadFromStreamRange(source, 5, 10);
    EXPECT_EQ(source.Position(), 33);
    EXPECT_EQ(ReadAll(target), Bytes(10, 5));

    // Takes all 40 bytes although the source stands at 33.
    target.LoadFromStream(source);
    EXPECT_EQ(ReadAll(target), Bytes(40));

    struct Case {
        const char* shows;
        std::int64_t start, count;
        std::int32_t code;
    };
    const Case cases[] = {
        {"range past the end of the source", 35, 10, 10148},
        {"negative start", -1, 4, 10148},
        {"negative count", 2, -4, 10148},
        {"overflowing range", 2, INT64_MAX, 10148},
    };
    // The source holds 40 bytes, so 35 + 10 runs past its end. In the last case start + count does
    // not fit in 64 bits, so that sum cannot be relied on to refuse the range.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        EXPECT_EQ(RaisedEngineError([&] {
                      target.LoadFromStreamRange(source, c.start, c.count);
                  }).NativeError(),
                  c.code);
    }
    CappedStream capped(4);
    EXPECT_EQ(RaisedEngineError([&] { capped.LoadFromStream(source); }).NativeError(), 10149);
    target.SetBlockSize(0);
    EXPECT_EQ(RaisedEngineError([&] { target.LoadFromStream(source); }).NativeError(), 10419);
}

// Each copy's buffer holds one chunk of at most the bytes copied: ASan catches a chunk
// that does not fit, and the progress shows the chunks are those of the block size.
TEST(TZEMStream, CopiesOfAnySizeAgainstTheBlockSize) {
    struct Case {
        const char* shows;
        std::int32_t blockSize;
        std::int32_t bytes;
        std::size_t chunks;
    };
    const Case cases[] = {
        {"fewer bytes than a block", 102400, 15, 1},
        {"exactly one block", 16, 16, 1},
        {"a block and a part", 16, 17, 2},
        {"whole blocks", 8, 24, 3},
        {"no bytes", 64, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        const auto content = Bytes(c.bytes, 9);
        TZEMMemoryStream source;
        // Five bytes in front of the content make the range start at 5, so a copy from offset 0
        // would be noticed.
        Fill(source, Bytes(5, 1));
        Fill(source, content);
        TZEMMemoryStream loaded;
        loaded.SetBlockSize(c.blockSize);
        std::size_t progressed = 0;
        loaded.SetOnProgress([&](TZEMStream&, double) { ++progressed; });
        loaded.LoadFromStreamRange(source, 5, c.bytes);
        EXPECT_EQ(ReadAll(loaded), content);
        // Checked before the save below, which calls the same callback and raises the counter
        // further.
        EXPECT_EQ(progressed, c.chunks + 2) << "0, one per chunk, 100";

        TZEMMemoryStream saved;
        loaded.SaveToStream(saved);
        EXPECT_EQ(ReadAll(saved), content);
    }
}

}  // namespace
}  // namespace orlo::engine
