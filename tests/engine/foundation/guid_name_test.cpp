#include "engine/foundation/text/guid_name.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/forked_child.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

TEST(GenerateGuidName, PrefixAndABracedVersion4GuidThatNeverRepeats) {
    // Upper-case hexadecimal digits at every place but the braces and hyphens; the version
    // digit is 4 and the variant digit one of 8, 9, A, B.
    const std::string shape = "{hhhhhhhh-hhhh-4hhh-vhhh-hhhhhhhhhhhh}";
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string name = GenerateGuidName("TEMPORARY_INDEX_");
        ASSERT_EQ(name.size(), 16u + 38u);
        ASSERT_EQ(name.substr(0, 16), "TEMPORARY_INDEX_");
        for (std::size_t i = 0; i < shape.size(); ++i) {
            const char c = name[16 + i];
            const bool ok = shape[i] == 'h'   ? std::isxdigit(c) && !std::islower(c)
                            : shape[i] == 'v' ? std::string("89AB").find(c) != std::string::npos
                                              : c == shape[i];
            ASSERT_TRUE(ok) << name << " at " << i;
        }
        ASSERT_TRUE(seen.insert(name).second) << name;
    }
    EXPECT_EQ(GenerateGuidName("").size(), 38u);
}

// The name written in place is the one grown a character at a time: every byte value at
// every place (the digits and the hyphens between them), random GUIDs, and prefixes empty,
// within and beyond a string's inline room.
TEST(GuidName, WrittenInPlaceAsGrownByCharacters) {
    constexpr std::uint32_t kSeed = 20261217;
    std::mt19937 random(kSeed);
    std::vector<std::array<std::uint8_t, 16>> guids;
    for (int place = 0; place < 16; ++place) {
        for (int value = 0; value < 256; ++value) {
            std::array<std::uint8_t, 16> bytes{};
            bytes[place] = static_cast<std::uint8_t>(value);
            guids.push_back(bytes);
        }
    }
    for (int i = 0; i < 1000; ++i) {
        std::array<std::uint8_t, 16> bytes;
        for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
        guids.push_back(bytes);
    }
    const auto name = [](const char* prefix, const std::array<std::uint8_t, 16>& bytes) {
        std::uint8_t raw[16];
        std::copy(bytes.begin(), bytes.end(), raw);
        return GuidName(prefix, raw);
    };
    for (const char* prefix : {"", "R", "TEMPORARY_TABLE_", "TEMPORARY_INDEX_OF_A_LONG_NAME_"}) {
        for (const auto& bytes : guids) {
            const std::string inPlace = name(prefix, bytes);
            test::ScopedSwitch off(GuidNames::FormattedInPlaceAllowed, false);
            ASSERT_EQ(inPlace, name(prefix, bytes)) << "seed " << kSeed;
        }
    }
}

TEST(GenerateGuidName, ThreadsAndForkedChildrenDrawNamesOfTheirOwn) {
    // The parent has drawn names before it forks and threads start: neither a child nor a
    // thread goes on with the parent's names, and none repeats its own.
    constexpr int kNames = 1000;
    std::set<std::string> seen;
    auto take = [&](const std::vector<std::string>& names) {
        for (const std::string& name : names) ASSERT_TRUE(seen.insert(name).second) << name;
    };
    take({GenerateGuidName(""), GenerateGuidName("")});
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const int code = test::RunInChild([&] {
        for (int i = 0; i < kNames; ++i) {
            const std::string name = GenerateGuidName("");
            if (write(pipeEnds[1], name.data(), name.size()) != 38) return 1;
        }
        return 0;
    });
    close(pipeEnds[1]);
    ASSERT_EQ(code, 0);
    std::vector<std::string> child;
    char name[38];
    while (read(pipeEnds[0], name, sizeof name) == static_cast<ssize_t>(sizeof name)) {
        child.emplace_back(name, sizeof name);
    }
    close(pipeEnds[0]);
    ASSERT_EQ(child.size(), static_cast<std::size_t>(kNames));
    std::vector<std::vector<std::string>> threads(4);
    std::vector<std::thread> running;
    for (auto& names : threads) {
        running.emplace_back([&names] {
            for (int i = 0; i < kNames; ++i) names.push_back(GenerateGuidName(""));
        });
    }
    for (std::thread& t : running) t.join();
    std::vector<std::string> parent;
    for (int i = 0; i < 100 * kNames; ++i) parent.push_back(GenerateGuidName(""));
    take(child);
    for (const auto& names : threads) take(names);
    take(parent);
}

}  // namespace
}  // namespace orlo::engine
