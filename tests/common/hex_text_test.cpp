/*
 * Checks the conversions between bytes, numbers and hexadecimal text. Two kinds of reader are held
 * apart: HexToText accepts whatever it is given and puts zero for a bad digit, while HexToByte and
 * HexDigitValue throw EConvertError. The last test feeds both the same random texts and requires
 * them to agree wherever the strict one accepts.
 */
#include "common/hex_text.h"

#include <gtest/gtest.h>

#include <random>

#include "common/convert_error.h"

namespace orlo::common {
namespace {

std::string AllBytes() {
    std::string text;
    // The counter is an int because an unsigned char would wrap before reaching 256.
    for (int b = 0; b < 256; ++b) text += static_cast<char>(b);
    return text;
}

TEST(HexText, EveryByteRoundTripsAsTwoUppercaseDigits) {
    const std::string hex = TextToHex(AllBytes());
    ASSERT_EQ(hex.size(), 512u);
    EXPECT_EQ(hex.substr(0, 8), "00010203");
    // Byte n has its digits at offset 2n; 7F to 80 is where a signed char turns negative.
    EXPECT_EQ(hex.substr(0x7F * 2, 6), "7F8081");
    EXPECT_EQ(hex.substr(496), "F8F9FAFBFCFDFEFF");
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(HexToText(hex), AllBytes());
    EXPECT_EQ(TextToHex(""), "");
    EXPECT_EQ(HexToText(""), "");
}

TEST(HexText, ReaderToleratesCaseOddLengthAndStrayCharacters) {
    // A stray character counts as digit 0 in its place, so "G1" is 01 and "1G" is 10. The expected
    // text is a std::string because some results hold a zero byte.
    const struct {
        const char* hex;
        std::string text;
    } cases[] = {
        {"abcdef", "\xAB\xCD\xEF"},
        {"aBcD", "\xAB\xCD"},
        {"ABC", ""},  // odd length
        {"G1", "\x01"},
        {"1G", "\x10"},
        {"  ", std::string(1, '\0')},
        {"zz7f", std::string("\0\x7F", 2)},
    };
    for (const auto& c : cases) EXPECT_EQ(HexToText(c.hex), c.text) << c.hex;
}

TEST(HexText, ValueWriters) {
    EXPECT_EQ(NibbleToHexChar(0), '0');
    EXPECT_EQ(NibbleToHexChar(9), '9');
    EXPECT_EQ(NibbleToHexChar(10), 'A');
    EXPECT_EQ(NibbleToHexChar(0xFF), 'F');  // high bits ignored
    EXPECT_EQ(ByteToHex(10), "0A");
    EXPECT_EQ(ByteToHex(0xFF), "FF");
    EXPECT_EQ(WordToHex(0xABCD), "ABCD");
    EXPECT_EQ(WordToHex(0x000F), "000F");
}

TEST(HexText, IntToHexSignedWritesSignAndMagnitude) {
    // The top bit is the sign and the rest the magnitude, not two's complement: -255 is 80000000
    // plus FF. INT32_MIN has a magnitude too large for 31 bits and leaves the sign bit alone.
    const struct {
        std::int32_t value;
        const char* hex;
    } cases[] = {
        {0, "00000000"},          {255, "000000FF"},         {-1, "80000001"},
        {-255, "800000FF"},       {65536, "00010000"},       {-65536, "80010000"},
        {2147483647, "7FFFFFFF"}, {-2147483647, "FFFFFFFF"}, {INT32_MIN, "80000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(IntToHexSigned(c.value), c.hex) << c.value;
}

TEST(HexText, HexToByteAcceptsExactlyTwoDigits) {
    EXPECT_EQ(HexToByte("ff"), 255);
    EXPECT_EQ(HexToByte("0A"), 10);
    EXPECT_EQ(HexToByte("7f"), 127);
    // A strtol-style parser would take " 1", "-1" and "0x".
    for (const char* bad : {"", "F", "FFF", "0G", "G0", " 1", "1 ", "-1", "0x"}) {
        EXPECT_THROW(HexToByte(bad), EConvertError) << '"' << bad << '"';
    }
    try {
        HexDigitValue('g');
        FAIL() << "no error";
    } catch (const EConvertError& error) {
        EXPECT_STREQ(error.what(), "Hexadecimal conversion error");
    }
}

// Random texts never make the readers fail except by the conversion error.
TEST(HexText, RandomInputGivesThePartResultsOnly) {
    const unsigned seed = 4711;
    std::mt19937 random(seed);
    const std::string alphabet = "0123456789abcdefABCDEFgxyz \t\r\n;%\x80\xFF";
    for (int round = 0; round < 3000; ++round) {
        // Lengths run from 0 to 11, so odd ones, which must give an empty text, are common.
        std::string hex(random() % 12, ' ');
        for (char& c : hex) c = alphabet[random() % alphabet.size()];
        const std::string text = HexToText(hex);
        ASSERT_EQ(text.size(), hex.size() % 2 == 0 ? hex.size() / 2 : 0u) << "seed " << seed;
        try {
            const std::uint8_t byte = HexToByte(hex);
            ASSERT_EQ(hex.size(), 2u);
            ASSERT_EQ(static_cast<char>(byte), text[0]);
        } catch (const EConvertError&) {
        }
    }
}

}  // namespace
}  // namespace orlo::common
