// TZEMByteKeyMap against std::unordered_map<std::string, ...>: random keys of 0 to 40 bytes
// (short ones in the open-addressing table, long ones beside it, keys alike but for their
// length or a zero byte at the end), found and put in random order across growth and
// Clear; and values that stay where they were put while more are added. Seeds are fixed
// and printed on a mismatch.
#include "engine/sql/expressions/byte_key_map.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace orlo::engine {
namespace {

constexpr std::uint32_t kSeed = 20261214;

TEST(ByteKeyMap, FindsWhatAnUnorderedMapFinds) {
    std::mt19937 seeds(kSeed);
    for (int round = 0; round < 4; ++round) {
        const std::uint32_t seed = seeds();
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " (from " << kSeed << ")");
        std::mt19937 dice(seed);
        // Few distinct bytes and lengths: keys repeat, and many differ in one byte only.
        auto key = [&dice] {
            std::string made(dice() % 41, '\0');
            for (char& byte : made) byte = static_cast<char>(dice() % 3);
            return made;
        };
        TZEMByteKeyMap<int> map;
        std::unordered_map<std::string, int> model;
        for (int step = 0; step < 20000; ++step) {
            if (dice() % 5000 == 0) {
                map.Clear();
                model.clear();
            }
            const std::string asked = key();
            int* found = map.Find(asked);
            const auto expected = model.find(asked);
            ASSERT_EQ(found != nullptr, expected != model.end()) << "step " << step;
            if (found != nullptr) {
                ASSERT_EQ(*found, expected->second) << "step " << step;
            } else {
                EXPECT_EQ(map.Add(asked, step), step);
                model.emplace(asked, step);
            }
        }
    }
}

TEST(ByteKeyMap, ValuesStayWhereTheyWerePut) {
    TZEMByteKeyMap<std::string> map;
    std::vector<const std::string*> places;
    for (int i = 0; i < 5000; ++i) {
        // Four-byte keys and, every seventh, keys too long for the table.
        std::string key(i % 7 == 0 ? 20 : 4, 'k');
        key.replace(0, sizeof i, reinterpret_cast<const char*>(&i), sizeof i);
        places.push_back(&map.Add(key, "v" + std::to_string(i)));
    }
    for (int i = 0; i < 5000; ++i) {
        std::string key(i % 7 == 0 ? 20 : 4, 'k');
        key.replace(0, sizeof i, reinterpret_cast<const char*>(&i), sizeof i);
        ASSERT_EQ(map.Find(key), places[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(*places[static_cast<std::size_t>(i)], "v" + std::to_string(i));
    }
}

}  // namespace
}  // namespace orlo::engine
