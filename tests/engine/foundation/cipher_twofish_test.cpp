#include "engine/foundation/ciphers/cipher_twofish.h"

#include <gtest/gtest.h>

#include "tests/support/block_cipher_check.h"

namespace orlo::engine {
namespace {

using test::Bytes;
using test::EncryptOneBlock;
using test::Hex;

const char* const kKeys[] = {
    "00000000000000000000000000000000",
    "0123456789ABCDEFFEDCBA98765432100011223344556677",
    "0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF",
};
const char kZero[] = "00000000000000000000000000000000";

TEST(CipherTwofish, PublishedVectorsWithThePublishedSchedule) {
    // Everything but the odd subkeys is shared with the engine's schedule.
    const char* const expected[] = {"9F589F5CF6122C32B6BFEC2F2AE8C35A",
                                    "CFD1D2E5A9BE9CDF501F13B892BD2248",
                                    "37527BE0052334B89F0CFCCAE87CFA20"};
    for (int i = 0; i < 3; ++i) {
        TCipher_Twofish cipher;
        const std::string key = Bytes(kKeys[i]);
        cipher.InitWithRule(key.data(), static_cast<std::int32_t>(key.size()), nullptr,
                            TCipher_Twofish::OddSubkeys::Published);
        std::string block = Bytes(kZero);
        cipher.EncryptBlock(reinterpret_cast<std::uint8_t*>(block.data()));
        EXPECT_EQ(Hex(block), expected[i]) << kKeys[i];
        cipher.DecryptBlock(reinterpret_cast<std::uint8_t*>(block.data()));
        EXPECT_EQ(Hex(block), kZero);
    }
}

TEST(CipherTwofish, EngineScheduleHalvesBInOddSubkeys) {
    // Derived with an independent Twofish written from the 1998 paper, first
    // checked against the published vectors above, then with K[2i+1] =
    // ROL(A + (B shr 1), 9) in place of ROL(A + 2B, 9).
    struct Case {
        const char* key;
        const char* cipher;
    };
    const Case cases[] = {
        {"00000000000000000000000000000000", "9CCCA731B3D900D85D912173155BA26D"},
        {"0123456789ABCDEFFEDCBA9876543210", "F833D08A8E8540C67A714794ED0D7763"},
        {"0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF",
         "DB827BAEB3815CD13D95F2EE56975ABB"},
    };
    TCipher_Twofish cipher;
    for (const Case& c : cases) EXPECT_EQ(EncryptOneBlock(cipher, c.key, kZero), c.cipher) << c.key;
}

}  // namespace
}  // namespace orlo::engine
