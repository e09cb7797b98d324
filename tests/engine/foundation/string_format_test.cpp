/*
 * Checks the text encodings chosen by numeric code, in both directions: base64, hex in either
 * letter case, and the two line-based formats with a count at the start of the line. The tests go
 * through EncodeWithFormat and DecodeWithFormat, except that the leniency of base64 decoding is
 * tried on its class directly. Malformed text and unknown codes raise EStringFormat.
 */
#include "engine/foundation/hashes/string_format.h"

#include <gtest/gtest.h>

namespace orlo::engine {
namespace {

TEST(StringFormat, Rfc4648Base64AndHexVectors) {
    struct Case {
        const char* data;
        const char* base64;
        const char* hex;
    };
    const Case cases[] = {{"", "", ""},
                          {"f", "Zg==", "66"},
                          {"fo", "Zm8=", "666F"},
                          {"foo", "Zm9v", "666F6F"},
                          {"foob", "Zm9vYg==", "666F6F62"},
                          {"fooba", "Zm9vYmE=", "666F6F6261"},
                          {"foobar", "Zm9vYmFy", "666F6F626172"}};
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeWithFormat(c.data, 4196), c.base64);
        EXPECT_EQ(DecodeWithFormat(c.base64, 4196), c.data);
        EXPECT_EQ(EncodeWithFormat(c.data, 16), c.hex);
        EXPECT_EQ(DecodeWithFormat(c.hex, 16), c.data);
    }
    EXPECT_EQ(EncodeWithFormat("foo", -1), "Zm9v");  // -1: the default format
}

TEST(StringFormat, Base64DecodingSkipsSeparatorsAndNeverInventsBytes) {
    const TStringFormat_MIME64 b64;
    // Two digits carry 12 bits: one byte, and four bits left over that give no byte.
    EXPECT_EQ(b64.Decode("YQ"), "a");
    EXPECT_EQ(b64.Decode("YWJjZA"), "abcd");
    EXPECT_EQ(b64.Decode("="), "");
    EXPECT_EQ(b64.Decode("YW\r\nJj ZA ==\n"), "abcd");
    // Data after padding is refused, not silently replaced by zero bytes.
    EXPECT_THROW(b64.Decode("YQ==YWJj"), EStringFormat);
    EXPECT_EQ(b64.Decode("YQ=="), "a");
}

TEST(StringFormat, HexPrefixesAndOddDigits) {
    // In "1f2" the digit without a partner is dropped, leaving the one byte 0x1F.
    for (const char* text : {"0x1F", "$1F", "1F", "1f2", "0X1f"}) {
        EXPECT_EQ(DecodeWithFormat(text, 16), "\x1F") << text;
    }
    EXPECT_EQ(EncodeWithFormat("\xAB\x01", 1016), "ab01");
    EXPECT_EQ(DecodeWithFormat("AB01", 1016), "\xAB\x01");
}

TEST(StringFormat, UuAndXxRoundTripAndRejectBadCounts) {
    std::string data;
    // 37 is odd, so the 100 bytes all differ and include zero and values above 127; at 45 bytes a
    // line they need three lines.
    for (int i = 0; i < 100; ++i) data.push_back(static_cast<char>(i * 37));
    for (std::int32_t code : {21845, 22616}) {
        const std::string text = EncodeWithFormat(data, code);
        EXPECT_EQ(DecodeWithFormat(text, code), data) << code;
    }
    // '#' is 32 + 3, the count of bytes in the line; 'N' below is 32 + 46.
    EXPECT_EQ(EncodeWithFormat("Cat", 21845), "#0V%T");
    EXPECT_THROW(DecodeWithFormat("N0V%T", 21845), EStringFormat);  // count 46 > 45
    EXPECT_THROW(DecodeWithFormat("#0V", 21845), EStringFormat);    // line shorter than count
}

TEST(StringFormat, UnknownCodeRaises) {
    try {
        EncodeWithFormat("x", 12345);
        FAIL();
    } catch (const EStringFormat& e) {
        EXPECT_STREQ(e.what(), "String Format \"12345\" not exists.");
    }
    EXPECT_EQ(EncodeWithFormat("x", 0), "");
    EXPECT_EQ(FindStringFormat(99), nullptr);
}

}  // namespace
}  // namespace orlo::engine
