/*
 * Checks a packed bit array by making the same changes to it and to a plain vector of bools, then
 * comparing answers. ExpectMatches is the common end of the random, insertion and loading tests,
 * so a query added there is tried by all of them. Stream forms are checked both as the array saves
 * them and as Form builds them by hand, with counts or lengths that do not fit the bits. The error
 * tests compare messages or native codes, then check that the refused calls left the array as it
 * was.
 */
#include "engine/foundation/memory/bits_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/streams/memory_stream.h"
#include "tests/support/engine_error.h"

namespace orlo::engine {
namespace {

using test::RaisedEngineError;
using Model = std::vector<bool>;

// Every query of the array against the model, and the padding invariant.
void ExpectMatches(const TZEMBitsArray& a, const Model& m) {
    const auto n = static_cast<std::int32_t>(m.size());
    ASSERT_EQ(a.BitCount(), n);
    const auto set = static_cast<std::int32_t>(std::count(m.begin(), m.end(), true));
    ASSERT_EQ(a.SetBitCount(), set);
    ASSERT_EQ(a.CountSetBits(), set);
    // With 13 bits, byte 1 shifted right by 5 leaves bits 13 to 15, which must be zero. A multiple
    // of 8 has no padding, and n / 8 would then point past the last byte.
    if (n % 8 != 0) {
        ASSERT_EQ(a.Bits()[n / 8] >> (n % 8), 0) << "padding bits stay zero";
    }
    std::vector<std::int32_t> setBits;
    for (std::int32_t i = 0; i < n; ++i) {
        ASSERT_EQ(a.GetBit(i), m[static_cast<std::size_t>(i)]) << i;
        if (m[static_cast<std::size_t>(i)]) setBits.push_back(i);
    }
    for (bool value : {false, true}) {
        // Starts at a value that is no bit number, so an answer of true that leaves it unset is
        // caught.
        std::int32_t found = -7;
        auto it = std::find(m.begin(), m.end(), value);
        ASSERT_EQ(a.FindFirstBit(value, found), it != m.end());
        if (it != m.end()) {
            ASSERT_EQ(found, it - m.begin());
        }
    }
    // Ordinals count from zero: with bits 1, 4 and 9 set, ordinal 2 is bit 9.
    for (std::size_t k = 0; k < setBits.size(); ++k) {
        ASSERT_EQ(a.FindNthSetBit(static_cast<std::int32_t>(k)), setBits[k]);
    }
    // A clear bit takes the ordinal of the nearest set bit below it, and -1 where there is none.
    // With bits 1, 4 and 9 set, bit 0 gives -1 and bit 5 gives 1.
    std::int32_t ordinal = -1;
    for (std::int32_t i = 0; i < n; ++i) {
        if (m[static_cast<std::size_t>(i)]) ++ordinal;
        ASSERT_EQ(a.GetSetBitOrdinal(i), ordinal) << i;
    }
    // FindSetBit from every start, both ways, and from both ends.
    for (std::int32_t cur = -1; cur <= n; ++cur) {
        std::int32_t found = -7;
        // The search excludes its start, hence upper_bound here and the element before lower_bound
        // below. With bits 1, 4 and 9 set, a start of 4 gives 9 upwards and 1 downwards.
        auto next = std::upper_bound(setBits.begin(), setBits.end(), cur);
        ASSERT_EQ(a.FindSetBit(false, true, cur, found), next != setBits.end());
        if (next != setBits.end()) {
            ASSERT_EQ(found, *next);
        }
        auto prev = std::lower_bound(setBits.begin(), setBits.end(), cur);
        const bool hasPrev = prev != setBits.begin();
        ASSERT_EQ(a.FindSetBit(false, false, cur, found), hasPrev) << cur;
        if (hasPrev) {
            ASSERT_EQ(found, *(prev - 1));
        }
    }
    std::int32_t found = -7;
    ASSERT_EQ(a.FindSetBit(true, true, 0, found), !setBits.empty());
    if (!setBits.empty()) {
        ASSERT_EQ(found, setBits.front());
    }
    // With the first argument true the start is not used: going down from bit 0 would find
    // nothing, yet the last set bit is expected.
    ASSERT_EQ(a.FindSetBit(true, false, 0, found), !setBits.empty());
    if (!setBits.empty()) {
        ASSERT_EQ(found, setBits.back());
    }
}

void ExpectStreamRoundTrip(const TZEMBitsArray& a, const Model& m) {
    TZEMMemoryStream s;
    a.SaveToStream(s);
    // Two four-byte counts, then the bits rounded up to whole bytes: 9 bits take 8 + 2 = 10 bytes.
    ASSERT_EQ(s.Size(), 8 + (a.BitCount() + 7) / 8);
    s.SetPosition(0);
    TZEMBitsArray back;
    back.LoadFromStream(s);
    // The load must consume exactly what the save wrote, so that data following in the same stream
    // would be read from the right place.
    ASSERT_EQ(s.Position(), s.Size());
    ExpectMatches(back, m);
}

// Random operations against std::vector<bool> for sizes around byte and word boundaries.
TEST(TZEMBitsArray, MatchesAVectorOfBoolModel) {
    const unsigned seed = 7031;
    std::mt19937 rng(seed);
    for (std::int32_t size : {1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 71, 72, 73, 200}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " size " << size);
        TZEMBitsArray a;
        Model m;
        a.SetSize(size);
        m.resize(static_cast<std::size_t>(size));
        for (int step = 0; step < 40; ++step) {
            const unsigned op = rng() % 10;
            // Of ten draws, six set or clear a bit, one sets all and three resize. An empty model
            // always skips the first branch, where the remainder by its size would divide by zero.
            if (op < 6 && !m.empty()) {
                const auto bit = static_cast<std::int32_t>(rng() % m.size());
                const bool value = rng() % 3 != 0;
                a.SetBit(bit, value);
                m[static_cast<std::size_t>(bit)] = value;
            } else if (op == 6) {
                a.SetAllBits();
                std::fill(m.begin(), m.end(), true);
            } else {
                // Shrink and grow across byte boundaries: bits dropped never come back.
                const auto newSize = static_cast<std::int32_t>(rng() % (size + 12));
                // Drawn from the starting size, not the current one, so the array can fall to zero
                // and grow again: for size 1 the range is 0 to 12.
                a.SetSize(newSize);
                m.resize(static_cast<std::size_t>(newSize), false);
            }
            ExpectMatches(a, m);
        }
        ExpectStreamRoundTrip(a, m);
        // Nine more bits always add at least one whole byte, and the new bits must read as clear
        // even if the last operation set every bit.
        a.SetSize(static_cast<std::int32_t>(m.size()) + 9);  // grown after the last operation
        m.resize(m.size() + 9, false);
        ExpectMatches(a, m);
    }
}

// Zero bytes put before the first move every bit up by eight per byte, over arrays whose
// last byte is partly padding or whole, and keep the counts and the padding right.
TEST(TZEMBitsArray, InsertedZeroBytesMoveTheBitsUp) {
    // Inserting 3 bytes before 13 bits gives 37 bits, with old bit 0 at bit 24. The case with 0
    // bytes must change nothing.
    const struct {
        std::int32_t bits;
        std::int32_t bytes;
    } cases[] = {{13, 1}, {13, 3}, {16, 2}, {1, 1}, {200, 0}, {200, 7}};
    std::mt19937 rng(31);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bits << " bits, " << c.bytes << " bytes");
        TZEMBitsArray a;
        a.SetSize(c.bits);
        Model m(static_cast<std::size_t>(c.bits));
        for (std::int32_t i = 0; i < c.bits; ++i) {
            m[static_cast<std::size_t>(i)] = rng() % 2 == 0;
            a.SetBit(i, m[static_cast<std::size_t>(i)]);
        }
        a.InsertZeroBytes(c.bytes);
        m.insert(m.begin(), static_cast<std::size_t>(8 * c.bytes), false);
        ExpectMatches(a, m);
    }
}

TEST(TZEMBitsArray, FindsBitsAndOrdinalsOfASmallArray) {
    TZEMBitsArray a;
    a.SetSize(10);
    for (int bit : {1, 4, 9}) a.SetBit(bit, true);
    // Setting a bit that is already set must not count it twice: the count stays 3.
    a.SetBit(4, true);
    EXPECT_EQ(a.SetBitCount(), 3);
    EXPECT_EQ(a.FindNthSetBit(2), 9);
    EXPECT_EQ(a.GetSetBitOrdinal(4), 1);
    EXPECT_EQ(a.GetSetBitOrdinal(5), 1);
    std::int32_t found = 0;
    EXPECT_TRUE(a.FindSetBit(true, false, 0, found));
    EXPECT_EQ(found, 9);
    EXPECT_TRUE(a.FindSetBit(false, true, 4, found));
    EXPECT_EQ(found, 9);
}

TEST(TZEMBitsArray, BitNumbersOutsideTheArrayRaise) {
    TZEMBitsArray a;
    // Ten bits occupy two bytes, so bit 10 still falls within the storage. It must be refused by
    // the bit count, not by the byte length.
    a.SetSize(10);
    a.SetBit(3, true);
    struct Case {
        const char* shows;
        std::function<void()> action;
        const char* message;
    };
    // The cases share one array by reference, so a change made by any refused call would show in
    // the checks after the loop. For FindNthSetBit the limit in the message is the number of set
    // bits, 1, not the size.
    const Case cases[] = {
        {"get at BitCount", [&] { a.GetBit(10); },
         "Invalid bit no = 10, number of bits = 10 - Native error: 10394"},
        {"get negative", [&] { a.GetBit(-1); },
         "Invalid bit no = -1, number of bits = 10 - Native error: 10394"},
        {"set at BitCount", [&] { a.SetBit(10, true); },
         "Invalid bit no = 10, number of bits = 10 - Native error: 10395"},
        {"set negative", [&] { a.SetBit(-8, false); },
         "Invalid bit no = -8, number of bits = 10 - Native error: 10395"},
        {"ordinal at SetBitCount", [&] { a.FindNthSetBit(1); },
         "Invalid bit no = 1, number of bits = 1 - Native error: 10428"},
        {"negative ordinal", [&] { a.FindNthSetBit(-1); },
         "Invalid bit no = -1, number of bits = 1 - Native error: 10428"},
        {"ordinal of BitCount", [&] { a.GetSetBitOrdinal(10); },
         "Invalid bit no = 10, number of bits = 10 - Native error: 10429"},
        {"ordinal of a negative bit", [&] { a.GetSetBitOrdinal(-2); },
         "Invalid bit no = -2, number of bits = 10 - Native error: 10429"},
        {"negative size", [&] { a.SetSize(-1); },
         "Invalid bit no = -1, number of bits = 10 - Native error: 10394"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        EXPECT_STREQ(RaisedEngineError(c.action).what(), c.message);
    }
    EXPECT_EQ(a.BitCount(), 10);
    EXPECT_EQ(a.SetBitCount(), 1);
}

TEST(TZEMBitsArray, StreamFormSizesAndLayout) {
    TZEMBitsArray a;
    TZEMMemoryStream empty;
    a.SaveToStream(empty);
    // An empty array still writes both counts.
    EXPECT_EQ(empty.Size(), 8);
    a.SetSize(8);
    a.SetBit(0, true);
    a.SetBit(7, true);
    TZEMMemoryStream s;
    a.SaveToStream(s);
    ASSERT_EQ(s.Size(), 9);
    const auto* bytes = static_cast<const unsigned char*>(s.Memory());
    EXPECT_EQ(LoadLE<std::int32_t>(bytes), 8);
    EXPECT_EQ(LoadLE<std::int32_t>(bytes + 4), 2);
    // Bit 0 is the lowest bit of its byte and bit 7 the highest: 0x01 + 0x80 = 0x81.
    EXPECT_EQ(bytes[8], 0x81);
}

// Builds a stream form by hand: the two counts and the given bytes.
std::vector<unsigned char> Form(std::int32_t bitCount, std::int32_t setBitCount,
                                std::vector<unsigned char> bits) {
    std::vector<unsigned char> v(8);
    StoreLE<std::int32_t>(v.data(), bitCount);
    // Stored as given, without comparing it with the bits, so that callers can build forms that
    // contradict themselves.
    StoreLE<std::int32_t>(v.data() + 4, setBitCount);
    v.insert(v.end(), bits.begin(), bits.end());
    return v;
}

TEST(TZEMBitsArray, MalformedStreamFormsAreRefusedAndLeaveTheArrayAlone) {
    struct Case {
        const char* shows;
        std::vector<unsigned char> form;
        std::int32_t code;
    };
    // The code tells which part failed: the bit count, the set-bit count or the bits themselves.
    // For 0x7FFFFFFF bits, adding 7 to round up to bytes would overflow a 32-bit integer, yet the
    // answer must be the same as for any other missing bytes.
    const Case cases[] = {
        {"empty stream", {}, 10401},
        {"truncated bit count", {8, 0, 0}, 10401},
        {"no set-bit count", {8, 0, 0, 0}, 10426},
        {"truncated set-bit count", {8, 0, 0, 0, 1, 0}, 10426},
        {"bytes missing", Form(16, 1, {0x01}), 10402},
        {"negative bit count", Form(-5, 0, {}), 10401},
        {"huge bit count, few bytes", Form(0x7FFFFFFF, 1, {0xFF, 0xFF}), 10402},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        TZEMBitsArray a;
        // The array holds something before the load, so a partial load that replaced its size or
        // bits would be seen.
        a.SetSize(12);
        a.SetBit(11, true);
        TZEMMemoryStream s;
        if (!c.form.empty()) s.Write(c.form.data(), static_cast<std::int32_t>(c.form.size()));
        s.SetPosition(0);
        EXPECT_EQ(RaisedEngineError([&] { a.LoadFromStream(s); }).NativeError(), c.code);
        Model m(12);
        m[11] = true;
        ExpectMatches(a, m);
    }
}

// The stored set-bit count does not decide the result: 0x05 has bits 0 and 2 set, so the count
// must be 2 whether the form says 4 or -3. Of 0xFF with a size of 3 only the low three bits may
// remain.
TEST(TZEMBitsArray, LyingSetBitCountAndSetPaddingAreMendedOnLoad) {
    struct Case {
        const char* shows;
        std::vector<unsigned char> form;
        Model expected;
    };
    const Case cases[] = {
        {"set-bit count too high", Form(4, 4, {0x05}), {true, false, true, false}},
        {"set-bit count negative", Form(4, -3, {0x05}), {true, false, true, false}},
        {"padding bits set", Form(3, 3, {0xFF}), {true, true, true}},
        {"no bits", Form(0, 9, {}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        TZEMMemoryStream s;
        s.Write(c.form.data(), static_cast<std::int32_t>(c.form.size()));
        s.SetPosition(0);
        TZEMBitsArray a;
        a.LoadFromStream(s);
        ExpectMatches(a, c.expected);
    }
}

TEST(BufferBits, SetAndTestSingleBitsOfAnyBuffer) {
    unsigned char buffer[3] = {0x00, 0xFF, 0x00};
    SetBufferBit(true, 0, buffer);
    SetBufferBit(true, 23, buffer);
    SetBufferBit(false, 9, buffer);
    SetBufferBit(true, 9, buffer);
    // Bit 12 is bit 4 of byte 1, so 0xFF becomes 0xEF. Bit 9, cleared and set again, leaves no
    // trace there.
    SetBufferBit(false, 12, buffer);
    EXPECT_EQ(buffer[0], 0x01);
    EXPECT_EQ(buffer[1], 0xEF);
    EXPECT_EQ(buffer[2], 0x80);
    for (std::int32_t bit = 0; bit < 24; ++bit) {
        EXPECT_EQ(GetBufferBit(bit, buffer), ((buffer[bit / 8] >> (bit % 8)) & 1) != 0);
    }
    // The calls pass no buffer length, and only negative bit numbers are expected to raise here.
    EXPECT_EQ(RaisedEngineError([&] { GetBufferBit(-1, buffer); }).NativeError(), 10394);
    EXPECT_EQ(RaisedEngineError([&] { SetBufferBit(true, -1, buffer); }).NativeError(), 10395);
}

}  // namespace
}  // namespace orlo::engine
