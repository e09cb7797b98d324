#include "engine/foundation/ciphers/cipher_rijndael.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "tests/support/block_cipher_check.h"

namespace orlo::engine {
namespace {

using test::EncryptOneBlock;

TEST(CipherRijndael, Fips197VectorsFor128And192BitKeys) {
    TCipher_Rijndael cipher;
    const std::string plain = "00112233445566778899AABBCCDDEEFF";
    EXPECT_EQ(EncryptOneBlock(cipher, "000102030405060708090A0B0C0D0E0F", plain),
              "69C4E0D86A7B0430D8CDB78070B4C55A");
    EXPECT_EQ(cipher.RoundCount(), 10);
    EXPECT_EQ(EncryptOneBlock(cipher, "000102030405060708090A0B0C0D0E0F1011121314151617", plain),
              "DDA97CA4864CDFE06EAF70A0EC0D7191");
    EXPECT_EQ(cipher.RoundCount(), 12);
}

// AES keys' runs of blocks go through libcrypto, single blocks and chains of every key through
// the processor's AES instructions: on random keys of every length class and random pages, in
// every chaining mode, the bytes are those of the tables here, and so are the bytes deciphered.
TEST(CipherRijndael, LibraryAndProcessorRoundsGiveTheBytesOfTheOwnTables) {
    const unsigned seed = 4242;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    for (int round = 0; round < 96; ++round) {
        const std::size_t keySize =
            std::array<std::size_t, 8>{16, 24, 5, 17, 32, 25, 31, 32}[round % 8];
        const test::ByteVector key = test::RandomBytes(keySize, rng());
        const std::size_t n = round % 3 == 0 ? rng() % 100 : 4056;
        const test::ByteVector plain = test::RandomBytes(n, rng());
        const auto mode = static_cast<std::uint8_t>(round % 8);
        test::ByteVector coded[2], decoded[2];
        for (int library = 0; library < 2; ++library) {
            TCipher_Rijndael cipher;
            cipher.UseLibrary = library == 1;
            cipher.SetChainMode(mode);
            cipher.Init(key.data(), static_cast<std::int32_t>(keySize), nullptr);
            ASSERT_EQ(cipher.UsesLibrary(), library == 1 && keySize <= 24);
            if (library == 0) {
                ASSERT_FALSE(cipher.UsesProcessorRounds());
            }
            coded[library] = decoded[library] = plain;
            cipher.EncryptBuffer(plain.data(), coded[library].data(), static_cast<std::int32_t>(n));
            cipher.ResetChaining();
            cipher.DecryptBuffer(coded[library].data(), decoded[library].data(),
                                 static_cast<std::int32_t>(n));
        }
        ASSERT_EQ(coded[1], coded[0]) << "round " << round << " mode " << int(mode);
        ASSERT_EQ(decoded[0], plain) << "round " << round;
        ASSERT_EQ(decoded[1], plain) << "round " << round;
    }
}

// Buffers enciphered together, each from the vector, against the same buffers enciphered one
// by one (ResetChaining, EncryptBuffer): the bytes, and the chaining left for what follows, in
// every mode, on the processor's chains, libcrypto and the tables, for groups of one to nine
// buffers of sizes with and without a short last piece.
TEST(CipherRijndael, BuffersEncipheredTogetherGetTheBytesOfOneByOne) {
    const unsigned seed = 90210;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    for (int round = 0; round < 120; ++round) {
        const std::size_t keySize = std::array<std::size_t, 4>{32, 16, 25, 32}[round % 4];
        const bool library = round % 5 != 0;
        const auto mode = static_cast<std::uint8_t>(round % 8);
        const auto count = static_cast<std::int32_t>(1 + rng() % 9);
        const auto size =
            static_cast<std::int32_t>(std::array<std::size_t, 5>{4056, 0, 16, 40, 9}[rng() % 5]);
        const test::ByteVector key = test::RandomBytes(keySize, rng());
        std::vector<test::ByteVector> together, alone;
        for (std::int32_t i = 0; i < count; ++i) {
            together.push_back(test::RandomBytes(static_cast<std::size_t>(size), rng()));
        }
        alone = together;
        TCipher_Rijndael grouped, single;
        for (TCipher_Rijndael* cipher : {&grouped, &single}) {
            cipher->UseLibrary = library;
            cipher->SetChainMode(mode);
            cipher->Init(key.data(), static_cast<std::int32_t>(keySize), nullptr);
            cipher->EncryptBuffer(key.data(), test::ByteVector(keySize).data(),
                                  static_cast<std::int32_t>(keySize));  // chaining moved on
        }
        std::vector<std::uint8_t*> buffers;
        for (test::ByteVector& buffer : together) buffers.push_back(buffer.data());
        grouped.EncryptBuffersFromVector(buffers.data(), count, size);
        for (test::ByteVector& buffer : alone) {
            single.ResetChaining();
            single.EncryptBuffer(buffer.data(), buffer.data(), size);
        }
        SCOPED_TRACE(::testing::Message() << "round " << round << " key " << keySize << " mode "
                                          << int(mode) << " count " << count << " size " << size
                                          << " processor " << grouped.UsesProcessorRounds());
        ASSERT_EQ(together, alone);
        ASSERT_TRUE(std::equal(grouped.ChainRegister(), grouped.ChainRegister() + 16,
                               single.ChainRegister()));
    }
}

TEST(CipherRijndael, ShortKeysActAsZeroPaddedAesKeys) {
    TCipher_Rijndael cipher;
    const std::string plain = "00112233445566778899AABBCCDDEEFF";
    // A 17-byte key is the 24-byte AES key with seven zero bytes after it.
    EXPECT_EQ(EncryptOneBlock(cipher, "000102030405060708090A0B0C0D0E0F10", plain),
              EncryptOneBlock(cipher, "000102030405060708090A0B0C0D0E0F1000000000000000", plain));
    EXPECT_EQ(cipher.RoundCount(), 12);
    // A key of 5 bytes acts as a 16-byte key.
    EXPECT_EQ(EncryptOneBlock(cipher, "0102030405", plain),
              EncryptOneBlock(cipher, "01020304050000000000000000000000", plain));
}

TEST(CipherRijndael, ThirtyTwoByteKeysUseTheOwnExpansionNotAes256) {
    TCipher_Rijndael cipher;
    const std::string key = "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F";
    const std::string plain = "00112233445566778899AABBCCDDEEFF";
    const std::string out = EncryptOneBlock(cipher, key, plain);
    EXPECT_EQ(cipher.RoundCount(), 14);
    EXPECT_NE(out, "8EA2B7CA516745BFEAFC49904B496089");  // FIPS-197 AES-256
    // Derived from the 8-word rule (words 4..7 chained twice after SubWord of the
    // new word 3) by an independent script: a plain AES round function with only
    // that key expansion, itself checked first to give the FIPS-197 AES-256 value
    // with the standard expansion.
    EXPECT_EQ(out, "7DB8CA4EBC1555CD9B4E8C321B572299");
    TCipher_Rijndael tables;
    tables.UseLibrary = false;
    EXPECT_EQ(EncryptOneBlock(tables, key, plain), "7DB8CA4EBC1555CD9B4E8C321B572299");
}

}  // namespace
}  // namespace orlo::engine
