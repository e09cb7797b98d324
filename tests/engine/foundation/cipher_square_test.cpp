#include "engine/foundation/ciphers/cipher_square.h"

#include <gtest/gtest.h>

#include "tests/support/block_cipher_check.h"

namespace orlo::engine {
namespace {

using test::EncryptOneBlock;

TEST(CipherSquare, PublishedKnownAnswerAndShortKeys) {
    TCipher_Square cipher;
    // Variable-key known-answer vector of the designers' test set (I=87).
    EXPECT_EQ(EncryptOneBlock(cipher, "00000000000000000000020000000000",
                              "00000000000000000000000000000000"),
              "A9DF031B4E25E89F527EFFF89CB0BEBA");
    // A short key is zero-padded to 16 bytes.
    EXPECT_EQ(EncryptOneBlock(cipher, "0102", "00112233445566778899AABBCCDDEEFF"),
              EncryptOneBlock(cipher, "01020000000000000000000000000000",
                              "00112233445566778899AABBCCDDEEFF"));
}

}  // namespace
}  // namespace orlo::engine
