/*
 * Checks a stream that starts in memory and moves to a file once it grows past a threshold,
 * without losing content or position. Once moved it stays in the file, even when cut down to a few
 * bytes, and the file goes away with the stream. Exactly one of MemoryStream and FileStream is
 * non-null in each case tried, which shows where the content lies.
 */
#include "engine/foundation/streams/temporary_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/tmpdir_fixture.h"

namespace orlo::engine {
namespace {

using TZEMTemporaryStreamTest = test::TmpdirFixture;

// The salt shifts the pattern, so bytes of the first and the second write cannot be mistaken for
// each other.
std::vector<unsigned char> Pattern(std::size_t n, unsigned salt) {
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 31 + salt);
    return v;
}

TEST_F(TZEMTemporaryStreamTest, SpillsOnlyPastTheThresholdAndKeepsContentAndPosition) {
    struct Case {
        const char* shows;
        std::size_t first, second;
        bool memoryOnly;
        bool spills;
    };
    const Case cases[] = {
        {"exactly at the threshold", 1048000, 576, false, false},
        {"one byte past it", 1048000, 577, false, true},
        {"well past it", 1048000, 1000, false, true},
        {"memory only at any size", 1048000, 5000, true, false},
    };
    // 1048000 + 576 is 1048576, which still stays in memory; one byte more spills. The first write
    // stays below that, so the second finds content and a non-zero position to carry over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        TZEMTemporaryStream s(c.memoryOnly);
        const auto a = Pattern(c.first, 1), b = Pattern(c.second, 2);
        WriteBufferChecked(a.data(), static_cast<std::int32_t>(a.size()), s, 1);
        EXPECT_TRUE(s.InMemory());
        WriteBufferChecked(b.data(), static_cast<std::int32_t>(b.size()), s, 1);
        EXPECT_EQ(s.InMemory(), !c.spills);
        EXPECT_EQ(s.FileStream() != nullptr, c.spills);
        EXPECT_EQ(s.MemoryStream() != nullptr, !c.spills);
        EXPECT_EQ(s.Position(), static_cast<std::int64_t>(c.first + c.second));
        EXPECT_EQ(s.Size(), static_cast<std::int64_t>(c.first + c.second));
        std::vector<unsigned char> all(c.first + c.second);
        SetPositionChecked(s, 1, 0);
        ReadBufferChecked(all.data(), static_cast<std::int32_t>(all.size()), s, 1);
        EXPECT_TRUE(std::equal(a.begin(), a.end(), all.begin()));
        EXPECT_TRUE(std::equal(b.begin(), b.end(), all.begin() + a.size()));
        if (c.spills) test::ExpectPrivateFile(s.FileStream()->Handle());
        EXPECT_EQ(Entries(), 0u) << "a spill file has no name in the temporary folder";
    }
}

TEST_F(TZEMTemporaryStreamTest, SpillFileIsGoneWithTheStreamAndNeverReturnsToMemory) {
    int handle = -1;
    {
        TZEMTemporaryStream s;
        const auto a = Pattern(300, 3);
        WriteBufferChecked(a.data(), 300, s, 1);
        s.SetPosition(100);
        // Moves to 100 beyond the threshold while only 300 bytes are held; the single byte written
        // next makes the stream large.
        EXPECT_EQ(s.Seek(TZEMTemporaryStream::kThreshold, TSeekOrigin::soCurrent),
                  TZEMTemporaryStream::kThreshold + 100);
        WriteBufferChecked("z", 1, s, 1);  // past the threshold by a seek beyond the end
        ASSERT_FALSE(s.InMemory());
        // Kept as a plain number, since the stream that owns the descriptor is gone when it is
        // checked.
        handle = s.FileStream()->Handle();
        s.SetSize(10);
        EXPECT_FALSE(s.InMemory());
        EXPECT_EQ(s.Size(), 10);
        unsigned char back[10];
        SetPositionChecked(s, 1, 0);
        ReadBufferChecked(back, 10, s, 1);
        EXPECT_TRUE(std::equal(back, back + 10, a.begin()));
    }
    // Asked right after the stream ends, as a file opened in between could be given the same
    // number.
    EXPECT_EQ(fcntl(handle, F_GETFD), -1) << "the descriptor is closed, so the file is gone";
    EXPECT_EQ(Entries(), 0u);
}

}  // namespace
}  // namespace orlo::engine
