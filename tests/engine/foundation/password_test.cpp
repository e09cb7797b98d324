/*
 * Checks the page ciphers, which encipher and decipher a buffer in place under a numeric code and
 * a password. EncipherPage and DecipherPage are compared with a reference assembled from the hash
 * and cipher classes. Those two functions then serve as the yardstick for TPageCipher, which keeps
 * its state between calls, and for its EncipherAll, which takes several pages at once. The last
 * tests cover a wrong password and unknown codes. Random inputs come from fixed seeds, so a
 * failure can be repeated.
 */
#include "engine/foundation/ciphers/password.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/foundation/ciphers/cipher_blowfish.h"
#include "engine/foundation/ciphers/cipher_des.h"
#include "engine/foundation/ciphers/cipher_rijndael.h"
#include "engine/foundation/ciphers/cipher_square.h"
#include "engine/foundation/ciphers/cipher_twofish.h"
#include "tests/support/block_cipher_check.h"

namespace orlo::engine {
namespace {

using Bytes = test::ByteVector;
using test::RandomBytes;

// The page cipher of a code rebuilt from its parts: key = the first
// min(digest, max key) bytes of the hash of the password, mode 0 from 0xFF bytes.
template <typename C>
Bytes Reference(THashClass hashClass, const std::string& password, const Bytes& plain) {
    // The hash has to go through Start, Update and Finish in this order before Digest can be read.
    auto hash = hashClass();
    hash->Start();
    hash->Update(password.data(), static_cast<std::int32_t>(password.size()));
    hash->Finish();
    C cipher;
    // A digest longer than the cipher's largest key is cut to that length, so ciphers with short
    // keys use only the front of the digest.
    cipher.Init(hash->Digest(), std::min(hash->DigestSize(), cipher.MaxKeySize()), nullptr);
    return test::ReferenceChain(cipher, plain,
                                Bytes(static_cast<std::size_t>(cipher.BlockSize()), 0xFF), 0);
}

TEST(PageCipher, EveryCodeMatchesItsConstructionAndRoundTrips) {
    const std::string password = "Operator's pass";
    using Ref = Bytes (*)(THashClass, const std::string&, const Bytes&);
    // One row ties a cipher code to its reference function, the hash that makes its key and its
    // expected name.
    struct Code {
        Ref reference;
        THashClass hash;
        const char* name;
    };
    // The row position is the cipher code, so the rows must stay in code order. There are eight
    // rows, for codes 0 to 7; a higher kMaxCipherID needs a new row, or the loop below would read
    // past the array.
    const Code codes[] = {
        {Reference<TCipher_Rijndael>, THash_RipeMD128::Create, "Rijndael_128"},
        {Reference<TCipher_Rijndael>, THash_RipeMD256::Create, "Rijndael_256"},
        {Reference<TCipher_1DES>, THash_RipeMD128::Create, "DES_Single"},
        {Reference<TCipher_3TDES>, THash_RipeMD128::Create, "DES_Triple"},
        {Reference<TCipher_Blowfish>, THash_RipeMD256::Create, "Blowfish"},
        {Reference<TCipher_Twofish>, THash_RipeMD128::Create, "Twofish_128"},
        {Reference<TCipher_Twofish>, THash_RipeMD256::Create, "Twofish_256"},
        {Reference<TCipher_Square>, THash_RipeMD128::Create, "Square"},
    };
    for (std::uint8_t id = 0; id <= kMaxCipherID; ++id) {
        EXPECT_EQ(CipherAlgorithmName(id), codes[id].name);
        // The lengths lie on and beside multiples of 8 and 16, so whole blocks, short tails and
        // buffers smaller than one block are all covered. 4097, for example, leaves one byte after
        // 256 blocks of 16. Zero must succeed as well.
        for (std::size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 23, 24, 25, 256, 4096, 4097}) {
            const Bytes plain = RandomBytes(n, static_cast<unsigned>(n + id));
            Bytes page = plain;
            ASSERT_TRUE(EncipherPage(id, page.data(), static_cast<std::int32_t>(n), password));
            EXPECT_EQ(page, codes[id].reference(codes[id].hash, password, plain))
                << "code " << int(id) << " n " << n;
            Bytes again = plain;  // deterministic: equal pages, equal cipher bytes
            EncipherPage(id, again.data(), static_cast<std::int32_t>(n), password);
            EXPECT_EQ(again, page);
            // Deciphers the bytes produced above in place, so the page must return to the plain
            // text at every length, tails included.
            ASSERT_TRUE(DecipherPage(id, page.data(), static_cast<std::int32_t>(n), password));
            EXPECT_EQ(page, plain) << "code " << int(id) << " n " << n;
        }
    }
}

// One keyed page cipher through a random run of codes, passwords, sizes and directions
// gives at every step the bytes of a cipher made for that buffer alone.
TEST(PageCipher, KeyedOnceGivesTheBytesOfAFreshCipherPerBuffer) {
    const unsigned seed = 20261213;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const std::string passwords[] = {"first", "second", ""};
    // One object lives through all 200 steps, so any state left by an earlier code, password or
    // direction would show up as a difference from the fresh result.
    TPageCipher keyed;
    for (int step = 0; step < 200; ++step) {
        // Code 1 comes up in about 17 of 24 steps and the first password in about two of three.
        // Long runs with the same key therefore alternate with sudden changes, which tests both
        // keeping a key and replacing it.
        const auto id = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() % (kMaxCipherID + 1) : 1);
        const std::string& password = passwords[rng() % 2 == 0 ? 0 : rng() % 3];
        // About a third of the buffers have 0 to 39 bytes; the others have 4056.
        const std::size_t n = rng() % 3 == 0 ? rng() % 40 : 4056;
        const bool encipher = rng() % 2 == 0;
        const Bytes plain = RandomBytes(n, rng());
        Bytes fresh = plain, page = plain;
        const auto size = static_cast<std::int32_t>(n);
        ASSERT_TRUE(encipher ? EncipherPage(id, fresh.data(), size, password)
                             : DecipherPage(id, fresh.data(), size, password));
        ASSERT_TRUE(encipher ? keyed.Encipher(id, page.data(), size, password)
                             : keyed.Decipher(id, page.data(), size, password));
        ASSERT_EQ(page, fresh) << "step " << step << " code " << int(id) << " n " << n;
    }
    // Being keyed already must not let an unknown code through.
    Bytes page = RandomBytes(16, 3);
    EXPECT_FALSE(keyed.Encipher(kMaxCipherID + 1, page.data(), 16, "first"));
}

// Pages enciphered together under every code give each page the bytes Encipher gives it, in
// groups that fill the cipher's lanes, leave one over or hold a single page.
TEST(PageCipher, EncipherAllGivesEveryBufferTheBytesOfEncipher) {
    const unsigned seed = 777;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    TPageCipher keyed;
    for (std::uint8_t id = 0; id <= kMaxCipherID; ++id) {
        for (const std::int32_t count : {1, 4, 6}) {
            // Each size is a multiple of 8 but, except for 0, not of 16: 24 is one and a half
            // 16-byte blocks. Ciphers with 16-byte blocks therefore always have a tail to handle
            // in the grouped path.
            for (const std::int32_t size : {4056, 984, 24, 0}) {
                std::vector<Bytes> pages;
                std::vector<std::uint8_t*> buffers;
                for (std::int32_t i = 0; i < count; ++i) {
                    pages.push_back(RandomBytes(static_cast<std::size_t>(size), rng()));
                }
                // Copied before the call, because EncipherAll overwrites the pages through the
                // pointers in buffers.
                std::vector<Bytes> expected = pages;
                for (Bytes& page : pages) buffers.push_back(page.data());
                ASSERT_TRUE(keyed.EncipherAll(id, buffers.data(), count, size, "pages"));
                for (Bytes& page : expected) {
                    ASSERT_TRUE(EncipherPage(id, page.data(), size, "pages"));
                }
                ASSERT_EQ(pages, expected)
                    << "code " << int(id) << " count " << count << " size " << size;
            }
        }
    }
    Bytes page = RandomBytes(16, 3);
    std::uint8_t* buffer = page.data();
    EXPECT_FALSE(keyed.EncipherAll(kMaxCipherID + 1, &buffer, 1, 16, "pages"));
    // RandomBytes gives the same bytes for the same length and seed, so this shows that the
    // refused call left the page alone.
    EXPECT_EQ(page, RandomBytes(16, 3));
}

TEST(PageCipher, WrongPasswordGivesOtherBytes) {
    const Bytes plain = RandomBytes(256, 1);
    Bytes page = plain;
    // Neither result is checked here; the test only requires that the wrong password does not
    // bring the plain bytes back.
    EncipherPage(1, page.data(), 256, "right");
    DecipherPage(1, page.data(), 256, "wrong");
    EXPECT_NE(page, plain);
}

TEST(PageCipher, UnknownCodeFailsAndLeavesBufferUntouched) {
    const Bytes plain = RandomBytes(64, 2);
    // 8 is the first code after the eight known ones and 255 the largest a byte can hold.
    for (std::uint8_t id : {8, 9, 255}) {
        Bytes page = plain;
        EXPECT_FALSE(EncipherPage(id, page.data(), 64, "pw"));
        EXPECT_FALSE(DecipherPage(id, page.data(), 64, "pw"));
        EXPECT_EQ(page, plain);
    }
    EXPECT_EQ(CipherAlgorithmName(8), "");
}

}  // namespace
}  // namespace orlo::engine
