#include "engine/foundation/ciphers/cipher_blowfish.h"

#include <gtest/gtest.h>

#include "tests/support/block_cipher_check.h"

namespace orlo::engine {
namespace {

using test::EncryptOneBlock;

TEST(CipherBlowfish, PublishedVectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        // The designer's published test data (8-byte keys).
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        // The 32-byte key that page encryption uses; expected value from an
        // independent Blowfish (OpenSSL's).
        {"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F", "0011223344556677",
         "A09FF17F31669C54"},
    };
    TCipher_Blowfish blowfish;
    for (const Case& c : cases)
        EXPECT_EQ(EncryptOneBlock(blowfish, c.key, c.plain), c.cipher) << c.key;
}

}  // namespace
}  // namespace orlo::engine
