/*
 * Checks TZEMMemoryStream, a byte stream over one block from the memory manager, in four ways: how
 * the block grows and is released, how a stream starts from an existing block or a reserved
 * capacity, what reads, writes and seeks do at the limits, and a long random run against a
 * std::vector. Size, Capacity and Position are separate values: a seek may leave the position past
 * the end without changing the size, while shrinking pulls the position back. The random run
 * repeats from its fixed seed, and the trace prints the failing step.
 */
#include "engine/foundation/streams/memory_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/foundation/memory/memory_manager.h"

namespace orlo::engine {
namespace {

// A stream without a block returns null from Memory(), so that case yields an empty vector instead
// of pointer arithmetic on null.
std::vector<unsigned char> Content(TZEMMemoryStream& s) {
    auto* p = static_cast<unsigned char*>(s.Memory());
    return p == nullptr ? std::vector<unsigned char>{}
                        : std::vector<unsigned char>(p, p + s.Size());
}

TEST(TZEMMemoryStream, GrowsByDoublingAndShrinksInPlace) {
    TZEMMemoryStream s;
    const unsigned char data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(s.Write(data, 10), 10);
    EXPECT_EQ(s.Capacity(), 10) << "the first block is exactly the size asked";
    // The eleventh byte no longer fits, and the new capacity is twice the size needed (2 * 11 =
    // 22), not twice the old capacity (20). SetSize(100) below follows the same rule and gives
    // 200.
    EXPECT_EQ(s.Write(data, 1), 1);
    EXPECT_EQ(s.Size(), 11);
    EXPECT_EQ(s.Capacity(), 22);

    s.SetSize(100);
    s.SetPosition(50);
    void* block = s.Memory();
    // Shrinking to a size above zero keeps the same block and its 200 bytes, but moves the
    // position from 50 back to the new end at 10.
    s.SetSize(10);
    EXPECT_EQ(s.Memory(), block);
    EXPECT_EQ(s.Position(), 10);
    EXPECT_EQ(s.Capacity(), 200);

    // Taken while the 200-byte block is still held, so the drop after SetSize(0) is exactly that
    // block. Nothing between the two readings may allocate from the manager.
    const std::int64_t before = MemoryManager().AllocatedSize();
    s.SetSize(0);
    EXPECT_EQ(s.Memory(), nullptr);
    EXPECT_EQ(s.Capacity(), 0);
    EXPECT_EQ(MemoryManager().AllocatedSize(), before - 200);
}

TEST(TZEMMemoryStream, TakesOverABlockOrStartsWithACapacity) {
    // Only the pointer is passed to the stream, yet it reports 5 bytes, so the length has to come
    // from the block itself. The test does not free the block, because the stream has taken it
    // over.
    auto* block = static_cast<unsigned char*>(MemoryManager().GetMem(5));
    std::memcpy(block, "abcde", 5);
    TZEMMemoryStream taken(block);
    EXPECT_EQ(taken.Size(), 5);
    EXPECT_EQ(taken.Capacity(), 5);
    EXPECT_EQ(taken.Position(), 0);
    char out[5];
    EXPECT_EQ(taken.Read(out, 5), 5);
    EXPECT_EQ(0, std::memcmp(out, "abcde", 5));

    TZEMMemoryStream reserved(nullptr, 64);
    EXPECT_EQ(reserved.Size(), 0);
    EXPECT_EQ(reserved.Capacity(), 64);
}

TEST(TZEMMemoryStream, ReadAtOrPastTheEndAndRefusedSeeks) {
    TZEMMemoryStream s;
    s.Write("xyz", 3);
    char c;
    EXPECT_EQ(s.Read(&c, 1), 0);
    EXPECT_EQ(s.Position(), 3);
    // The end is at 3, so this lands on 8. Seeking past the end is allowed, and a read there
    // returns 0 and leaves the position alone.
    EXPECT_EQ(s.Seek(5, TSeekOrigin::soEnd), 8);
    EXPECT_EQ(s.Read(&c, 1), 0);
    EXPECT_EQ(s.Position(), 8);
    // 8 - 9 would be -1; a refused seek returns the unchanged position.
    EXPECT_EQ(s.Seek(-9, TSeekOrigin::soCurrent), 8) << "negative position refused";
    EXPECT_EQ(s.Seek(INT64_MAX, TSeekOrigin::soCurrent), 8) << "overflowing position refused";
    EXPECT_EQ(s.Seek(-1, TSeekOrigin::soEnd), 2);
    EXPECT_EQ(s.Read(&c, -1), 0);
    EXPECT_EQ(s.Write(&c, 0), 0);
    EXPECT_EQ(s.Write(&c, -1), 0);
    s.SetPosition(INT32_MAX);
    EXPECT_EQ(s.Write(&c, 1), 0) << "a write that would pass 2^31 bytes";
    EXPECT_EQ(s.Size(), 3);
}

// The stream against a std::vector model: writes (also past the end), reads, seeks from
// all three origins (also negative), and size changes; every byte below Size must match,
// gaps included, which the model fills with zeros.
TEST(TZEMMemoryStream, BehavesLikeAVectorModel) {
    const unsigned seed = 20240611;
    std::mt19937 rng(seed);
    TZEMMemoryStream s;
    std::vector<unsigned char> model;
    std::int64_t pos = 0;
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " step " << step);
        const int op = static_cast<int>(rng() % 5);
        if (op == 0) {
            std::vector<unsigned char> data(rng() % 300);
            for (auto& b : data) b = static_cast<unsigned char>(rng());
            ASSERT_EQ(s.Write(data.data(), static_cast<std::int32_t>(data.size())),
                      static_cast<std::int32_t>(data.size()));
            // An empty write changes nothing, even with the position past the end, so the model
            // must not grow here.
            if (!data.empty()) {
                // A write past the end fills the gap with zeros: with size 10 and position 15,
                // three bytes give size 18 and zeros at 10 to 14.
                if (pos + data.size() > model.size()) model.resize(pos + data.size(), 0);
                std::copy(data.begin(), data.end(), model.begin() + pos);
                pos += data.size();
            }
        } else if (op == 1) {
            const auto want = static_cast<std::int32_t>(rng() % 300);
            std::vector<unsigned char> got(static_cast<std::size_t>(want) + 1);
            const std::int32_t n = s.Read(got.data(), want);
            // The position may lie past the end, where the difference turns negative once it is an
            // int64: size 3 and position 8 give -5, which becomes an expected count of 0.
            const std::int64_t expect =
                std::max<std::int64_t>(0, std::min<std::int64_t>(want, model.size() - pos));
            ASSERT_EQ(n, expect);
            ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, model.begin() + pos));
            pos += n;
        } else if (op == 2) {
            const auto origin = static_cast<TSeekOrigin>(rng() % 3);
            const std::int64_t offset = static_cast<std::int64_t>(rng() % 1200) - 600;
            const std::int64_t base = origin == TSeekOrigin::soBeginning ? 0
                                      : origin == TSeekOrigin::soCurrent
                                          ? pos
                                          : static_cast<std::int64_t>(model.size());
            if (base + offset >= 0) pos = base + offset;
            ASSERT_EQ(s.Seek(offset, origin), pos);
        } else if (op == 3) {
            // Ranges from -20 to 1479, so negative sizes occur too; the model treats them as zero.
            const std::int64_t size = static_cast<std::int64_t>(rng() % 1500) - 20;
            s.SetSize(size);
            model.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)), 0);
            pos = std::min<std::int64_t>(pos, model.size());
        } else {
            ASSERT_EQ(s.Position(), pos);
        }
        ASSERT_EQ(s.Size(), static_cast<std::int64_t>(model.size()));
        ASSERT_LE(s.Size(), s.Capacity());
        ASSERT_EQ(Content(s), model);
    }
}

}  // namespace
}  // namespace orlo::engine
