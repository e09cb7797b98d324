#include "engine/foundation/ciphers/cipher_des.h"

#include <gtest/gtest.h>

#include "tests/support/block_cipher_check.h"

namespace orlo::engine {
namespace {

using test::Bytes;
using test::EncryptOneBlock;
using test::Hex;

TEST(CipherDES, PublishedSingleDesVectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"133457799BBCDFF1", "0123456789ABCDEF",
         "85E813540F0AB405"},  // the standard worked example
        {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},  // "Now is t"
        {"0101010101010101", "95F8A5E5DD31D900", "8000000000000000"},  // variable-plaintext KAT
        {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},  // variable-key KAT
    };
    TCipher_1DES des;
    for (const Case& c : cases) EXPECT_EQ(EncryptOneBlock(des, c.key, c.plain), c.cipher) << c.key;
}

TEST(CipherDES, ParityBitsAreIgnored) {
    TCipher_1DES des;
    EXPECT_EQ(EncryptOneBlock(des, "133457799BBCDFF1", "0123456789ABCDEF"),
              EncryptOneBlock(des, "123456789ABCDEF0", "0123456789ABCDEF"));
}

TEST(CipherDES, TripleDesIsEdeWithZeroThirdKeyFor16ByteKeys) {
    TCipher_3DES triple;
    TCipher_1DES single;
    // Three equal parts: single DES.
    EXPECT_EQ(EncryptOneBlock(triple, "133457799BBCDFF1133457799BBCDFF1133457799BBCDFF1",
                              "0123456789ABCDEF"),
              "85E813540F0AB405");
    // NIST SP 800-67 example, three independent keys ("The qufck brown fox jump").
    const std::string key = "0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123";
    EXPECT_EQ(EncryptOneBlock(triple, key, "5468652071756663"), "A826FD8CE53B855F");
    // 16 bytes: K3 is eight zero bytes (expected value from an independent DES,
    // OpenSSL's, keyed K1 || K2 || 00..00).
    EXPECT_EQ(EncryptOneBlock(triple, "0123456789ABCDEFFEDCBA9876543210", "0001020304050607"),
              "134760172B9DE207");
}

TEST(CipherDES, ThreeBlockConstructionCrossesOnlyWordsOneAndTwo) {
    TCipher_3TDES cipher;
    EXPECT_EQ(cipher.BlockSize(), 24);
    // Derived from the construction with an independent DES (OpenSSL's): each of the
    // three parts E(K1), words 1 and 2 exchanged, each part D(K2), exchanged again,
    // each part E(K3), with K1, K2 from the 16-byte key and K3 zero.
    const std::string key = "0123456789ABCDEFFEDCBA9876543210";
    const std::string plain = "000102030405060708090A0B0C0D0E0F1011121314151617";
    const std::string reference = EncryptOneBlock(cipher, key, plain);
    EXPECT_EQ(reference, "A30DF5FB95775B65F6CE98CF6F964EF8424578B7F490AEB5");

    auto encrypt = [&](std::string block) {
        cipher.EncryptBlock(reinterpret_cast<std::uint8_t*>(block.data()));
        return block;
    };
    const std::string base = Bytes(plain), out = encrypt(base);
    std::string flipW1 = base, flipP2 = base;
    flipW1[5] ^= 1;   // a bit of w1
    flipP2[20] ^= 1;  // a bit of P2 (w5)
    const std::string outW1 = encrypt(flipW1), outP2 = encrypt(flipP2);
    EXPECT_NE(outW1.substr(0, 8), out.substr(0, 8));
    EXPECT_NE(outW1.substr(8, 8), out.substr(8, 8));
    EXPECT_EQ(outP2.substr(0, 16), out.substr(0, 16));
    EXPECT_NE(outP2.substr(16), out.substr(16));
    EXPECT_EQ(Hex(out), reference);
}

}  // namespace
}  // namespace orlo::engine
