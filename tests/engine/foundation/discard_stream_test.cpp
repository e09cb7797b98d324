#include "engine/foundation/streams/discard_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "engine/foundation/streams/memory_stream.h"

namespace orlo::engine {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Every answer the discard stream gives, to random writes, seeks, resizes and reads and to
// the edges (no bytes, negative counts, seeks before 0 or past the 32-bit range, a write
// whose end would pass it), is the memory stream's answer to the same call.
TEST(TZEMDiscardStream, AnswersAsAMemoryStreamDoes) {
    const unsigned seed = 20261214;
    std::mt19937 rng(seed);
    TZEMDiscardStream discard;
    TZEMMemoryStream memory;
    const std::vector<unsigned char> bytes(700, 'x');
    std::vector<unsigned char> into(700);
    const struct {
        const char* shows;
        std::int64_t offset;
        TSeekOrigin origin;
    } edges[] = {
        {"before the start", -1, TSeekOrigin::soBeginning},
        {"far back from here", -1000000, TSeekOrigin::soCurrent},
        {"past the 32-bit range", std::int64_t{kMax} + 1, TSeekOrigin::soBeginning},
        {"to the last 32-bit place", kMax - 10, TSeekOrigin::soBeginning},
        {"past the end", 50, TSeekOrigin::soEnd},
    };
    for (const auto& edge : edges) {
        SCOPED_TRACE(edge.shows);
        EXPECT_EQ(discard.Seek(edge.offset, edge.origin), memory.Seek(edge.offset, edge.origin));
        // At the last 32-bit places a write of 20 bytes would pass the range: it takes none.
        for (const std::int32_t count : {0, -5, 20}) {
            EXPECT_EQ(discard.Write(bytes.data(), count), memory.Write(bytes.data(), count));
        }
        EXPECT_EQ(discard.Position(), memory.Position());
        EXPECT_EQ(discard.Size(), memory.Size());
    }
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " step " << step);
        const int op = static_cast<int>(rng() % 4);
        if (op == 0) {
            const auto count = static_cast<std::int32_t>(rng() % 310) - 10;
            ASSERT_EQ(discard.Write(bytes.data(), count), memory.Write(bytes.data(), count));
        } else if (op == 1) {
            const auto origin = static_cast<TSeekOrigin>(rng() % 3);
            const std::int64_t offset = static_cast<std::int64_t>(rng() % 1200) - 600;
            ASSERT_EQ(discard.Seek(offset, origin), memory.Seek(offset, origin));
        } else if (op == 2) {
            const std::int64_t size = static_cast<std::int64_t>(rng() % 1500) - 20;
            discard.SetSize(size);
            memory.SetSize(size);
        } else {
            const auto count = static_cast<std::int32_t>(rng() % 300);
            EXPECT_EQ(discard.Read(into.data(), count), 0);
            memory.Seek(memory.Read(into.data(), count) * -1, TSeekOrigin::soCurrent);
        }
        ASSERT_EQ(discard.Position(), memory.Position());
        ASSERT_EQ(discard.Size(), memory.Size());
    }
}

}  // namespace
}  // namespace orlo::engine
