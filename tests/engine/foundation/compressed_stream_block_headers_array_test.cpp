/*
 * Checks an array that keeps block headers and their positions in step, and how its capacity grows
 * and shrinks in growing deltas.
 */
#include "engine/foundation/compression/compressed_stream_block_headers_array.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orlo::engine {
namespace {

TEST(TZEMCompressedStreamBlockHeadersArray, KeepsHeadersAndPositionsTogether) {
    TZEMCompressedStreamBlockHeadersArray a;
    EXPECT_EQ(a.Count(), 0);
    for (int i = 0; i < 45; ++i) {
        // The last header field is the compressed size plus 20, as in a real chain; entry 44 has
        // 144 and 164.
        a.Append({100 + i, 4096, static_cast<std::uint32_t>(i), 120 + i}, 1000 * i);
        ASSERT_EQ(a.Headers().size(), a.Positions().size());
    }
    EXPECT_EQ(a.Count(), 45);
    EXPECT_EQ(a.Capacity(), 60) << "deltas 20 then 40";
    EXPECT_EQ(a.Headers()[44].CompressedSize, 144);
    EXPECT_EQ(a.Headers()[44].NextHeaderOffset, 164);
    EXPECT_EQ(a.Positions()[44], 44000);

    a.SetSize(40);  // spare room 20 is above the shrink delta 10, which then doubles
    EXPECT_EQ(a.Capacity(), 40);
    a.SetSize(20);  // spare room 20 is not above 20
    EXPECT_EQ(a.Capacity(), 40);
    // Growing back within the capacity of 40 must not bring the dropped values to light again.
    a.SetSize(30);
    EXPECT_EQ(a.Headers()[25].CompressedSize, 0) << "a re-grown entry starts empty";
    EXPECT_EQ(a.Positions()[25], 0);
    // Leaves 40 - 19 = 21 spare entries, one above the limit of 20 that held before, so the
    // capacity drops to the count.
    a.SetSize(19);
    EXPECT_EQ(a.Capacity(), 19);
    EXPECT_EQ(a.Positions().size(), 19u);
    a.SetSize(0);
    EXPECT_EQ(a.Capacity(), 0);
    EXPECT_THROW(a.SetSize(-1), std::out_of_range);
}

}  // namespace
}  // namespace orlo::engine
