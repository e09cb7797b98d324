#include "common/text_scrambler.h"

#include <gtest/gtest.h>

#include <random>

#include "common/built_in_keys.h"
#include "common/hex_text.h"
#include "common/session_key.h"

namespace orlo::common {
namespace {

std::string RandomText(std::mt19937& random, std::size_t length) {
    std::string text(length, '\0');
    for (char& c : text) c = static_cast<char>(random());
    return text;
}

TEST(TextScrambler, RoundTripsEveryByteUnderKeysOfOneToEightBytes) {
    const unsigned seed = 99;
    std::mt19937 random(seed);
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    for (std::size_t key_length = 1; key_length <= 8; ++key_length) {
        const std::string key = RandomText(random, key_length);
        // Every prefix length, so that the length term of the keystream varies too.
        for (std::size_t length = 0; length <= all.size(); ++length) {
            const std::string text = all.substr(all.size() - length);
            const std::string hex = ScrambleToHex(text, key);
            ASSERT_EQ(hex.size(), 2 * length);
            ASSERT_EQ(UnscrambleFromHex(hex, key), text)
                << "seed " << seed << " key length " << key_length << " length " << length;
        }
    }
}

// Worked by hand from the keystream rule (n + K[i mod m] + m + i + 1) mod 256.
TEST(TextScrambler, MatchesHandComputedAnswers) {
    // "AB" under "k": 0x41^(2+107+1+0+1) = 0x41^0x6F, 0x42^0x70.
    EXPECT_EQ(ScrambleToHex("AB", "k"), "2E32");
    // "Hi!" under "xy": 0x48^126, 0x69^128, 0x21^128.
    EXPECT_EQ(ScrambleToHex("Hi!", "xy"), "36E9A1");
    // The sum wraps: 1 + 255 + 1 + 0 + 1 = 258, so the keystream byte is 2.
    EXPECT_EQ(ScrambleToHex(std::string(1, '\0'), "\xFF"), "02");
    EXPECT_EQ(UnscrambleFromHex("36e9a1", "xy"), "Hi!");
}

TEST(TextScrambler, KeystreamDependsOnTheLength) {
    const std::string key(kDefaultInitialProtocolKey);
    EXPECT_NE(ScrambleToHex("A", key).substr(0, 2), ScrambleToHex("AA", key).substr(0, 2));
}

TEST(TextScrambler, EdgeInputs) {
    EXPECT_EQ(ScrambleToHex("", "key"), "");
    EXPECT_EQ(UnscrambleFromHex("", "key"), "");
    EXPECT_EQ(UnscrambleFromHex("ABC", "key"), "");
    EXPECT_EQ(UnscrambleFromHex("2e32", "k"), UnscrambleFromHex("2E32", "k"));
    // An empty key is the one-byte key 0, not a failure.
    EXPECT_EQ(ScrambleToHex("AB", ""), ScrambleToHex("AB", std::string(1, '\0')));
    EXPECT_EQ(UnscrambleFromHex(ScrambleToHex("AB", ""), ""), "AB");
    std::uint8_t untouched[2] = {1, 2};
    ScrambleBuffer(untouched, 0, "k");
    ScrambleBuffer(untouched, -5, "k");
    EXPECT_EQ(untouched[0], 1);
    EXPECT_EQ(untouched[1], 2);
}

// Protocol lines as a peer might send them: any hex-ish text under session keys.
TEST(TextScrambler, RandomLinesUnscrambleWithoutFailing) {
    const unsigned seed = 31337;
    std::mt19937 random(seed);
    const std::string alphabet = "0123456789ABCDEFabcdef XG\r\n";
    for (int round = 0; round < 2000; ++round) {
        std::string line(random() % 40, ' ');
        for (char& c : line) c = alphabet[random() % alphabet.size()];
        const std::string key = round % 2 ? NewSessionKeyText() : std::string();
        const std::string text = UnscrambleFromHex(line, key);
        if (line.size() % 2 != 0) {
            ASSERT_EQ(text, "") << "seed " << seed;
        } else {
            // Scrambling again gives the canonical form of the line.
            ASSERT_EQ(ScrambleToHex(text, key), TextToHex(HexToText(line))) << "seed " << seed;
        }
    }
}

}  // namespace
}  // namespace orlo::common
