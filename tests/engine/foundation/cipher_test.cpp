/*
 * Checks what the cipher base class adds around a raw block cipher: chain modes, buffers with a
 * short last piece, keying from a password, and two ciphers linked in a chain. The fixture draws
 * its keys from fixed seeds, so two ciphers made alike share key and vector, and one can decipher
 * what the other enciphered. Chaining state lives in the cipher object and carries over from one
 * buffer call to the next, so a test that starts a message again on the same object calls
 * ResetChaining first. Expected values come from a round trip, from chaining computed separately,
 * or from a second cipher in a related mode.
 */
#include "engine/foundation/ciphers/cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/ciphers/cipher_des.h"
#include "engine/foundation/ciphers/cipher_rijndael.h"
#include "tests/support/block_cipher_check.h"

namespace orlo::engine {
namespace {

using Bytes = test::ByteVector;
using test::RandomBytes;
using test::ReferenceChain;

class CipherModes : public ::testing::Test {
  protected:
    // A cipher of the given class keyed with a fixed key and the 0xFF vector.
    template <typename C>
    std::shared_ptr<C> Keyed(std::uint8_t mode) {
        auto c = TCipher::Create<C>();
        const Bytes key = RandomBytes(32, 7);
        // Init is told to read MaxKeySize() bytes from this 32-byte key, so a class with a longer
        // maximum key would read past its end.
        c->Init(key.data(), c->MaxKeySize(), nullptr);
        c->ResetChaining();
        c->SetChainMode(mode);
        return c;
    }
    std::shared_ptr<TCipher_Rijndael> Aes(std::uint8_t mode) {
        auto c = Keyed<TCipher_Rijndael>(mode);
        const Bytes key = RandomBytes(16, 7);
        const Bytes iv(16, 0xFF);
        // This second Init replaces the key and vector set by Keyed but must keep the chain mode
        // chosen there. It also leaves the chain register at the vector, which lets tests encipher
        // straight away without a reset.
        c->Init(key.data(), 16, iv.data());
        return c;
    }
};

TEST_F(CipherModes, EveryLengthClassRoundTripsInModesZeroToFour) {
    for (std::uint8_t mode = 0; mode <= 4; ++mode) {
        for (int blockCipher = 0; blockCipher < 2; ++blockCipher) {
            // The explicit conversion gives both branches a common type, since pointers to the two
            // derived classes don't convert to each other.
            std::shared_ptr<TCipher> enc =
                blockCipher == 0 ? std::shared_ptr<TCipher>(Aes(mode)) : Keyed<TCipher_3TDES>(mode);
            std::shared_ptr<TCipher> dec =
                blockCipher == 0 ? std::shared_ptr<TCipher>(Aes(mode)) : Keyed<TCipher_3TDES>(mode);
            // 16 for Rijndael and 24 for the three-block DES, so the lengths below are tried
            // around both sizes. With 16 they are 0, 1, 15, 16, 17, 83 and 1125.
            const std::size_t b = static_cast<std::size_t>(enc->BlockSize());
            // The last length spans several of the runs that decryption takes at once.
            for (std::size_t n :
                 {std::size_t{0}, std::size_t{1}, b - 1, b, b + 1, 5 * b + 3, 70 * b + 5}) {
                const Bytes plain = RandomBytes(n, static_cast<unsigned>(n));
                Bytes data = plain;
                enc->ResetChaining();
                dec->ResetChaining();
                enc->EncryptBuffer(data.data(), data.data(), static_cast<std::int32_t>(n));
                // A single enciphered byte can equal its plain byte by chance, and an empty buffer
                // has nothing to change, so neither is compared.
                if (n > 1) {
                    EXPECT_NE(data, plain) << "mode " << int(mode) << " n " << n;
                }
                dec->DecryptBuffer(data.data(), data.data(), static_cast<std::int32_t>(n));
                EXPECT_EQ(data, plain) << "mode " << int(mode) << " block " << b << " n " << n;
            }
        }
    }
}

// Enciphering is pinned to the chaining computed here over the raw block cipher;
// deciphering, in place and into another buffer, gives the plain bytes back (lengths up
// to a page, across the runs decryption takes at once).
TEST_F(CipherModes, ModesZeroAndOneMatchComputationOverTheRawBlockCipher) {
    for (int mode : {0, 1}) {
        auto cipher = Aes(static_cast<std::uint8_t>(mode));
        // Same key as the cipher under test; the reference chaining is built on this separate
        // object so that it can't disturb the state being tested.
        auto raw = Aes(4);
        // Whole blocks and short tails both occur: 80 is five blocks, 83 leaves 3 bytes over, and
        // 4056 is 253 blocks and 8 bytes.
        for (std::size_t n : {1, 15, 16, 17, 80, 83, 1037, 4056}) {
            const Bytes plain = RandomBytes(n, 99);
            Bytes out(n);
            const auto size = static_cast<std::int32_t>(n);
            cipher->ResetChaining();
            cipher->EncryptBuffer(plain.data(), out.data(), size);
            EXPECT_EQ(out, ReferenceChain(*raw, plain, Bytes(16, 0xFF), mode))
                << "mode " << mode << " n " << n;
            Bytes apart(n);
            cipher->ResetChaining();
            cipher->DecryptBuffer(out.data(), apart.data(), size);
            EXPECT_EQ(apart, plain) << "mode " << mode << " n " << n;
            cipher->ResetChaining();
            // The in-place pass comes last because it overwrites the enciphered bytes that the
            // pass above still reads.
            cipher->DecryptBuffer(out.data(), out.data(), size);
            EXPECT_EQ(out, plain) << "mode " << mode << " n " << n;
        }
    }
}

TEST_F(CipherModes, ModeZeroContinuesAcrossCallsOnlyAtBlockBoundaries) {
    auto cipher = Aes(0);
    const Bytes plain = RandomBytes(64, 3);
    Bytes whole(64), split(64);
    cipher->EncryptBuffer(plain.data(), whole.data(), 64);
    cipher->ResetChaining();
    // The cut at 32 falls after two whole blocks, so the register holds just what the third block
    // needs and the split output equals the single call's.
    cipher->EncryptBuffer(plain.data(), split.data(), 32);
    cipher->EncryptBuffer(plain.data() + 32, split.data() + 32, 32);
    EXPECT_EQ(split, whole);
    cipher->ResetChaining();
    // 20 bytes are one block and a 4-byte tail. The next call then starts its blocks at byte 20
    // instead of 16, so only the first block is sure to match the single call.
    cipher->EncryptBuffer(plain.data(), split.data(), 20);  // ends with a tail
    cipher->EncryptBuffer(plain.data() + 20, split.data() + 20, 44);
    EXPECT_EQ(std::memcmp(split.data(), whole.data(), 16), 0);
    EXPECT_NE(split, whole);
}

TEST_F(CipherModes, ZeroBytesChangeNothingAndMacModesLeaveDataAlone) {
    auto cipher = Aes(0);
    const Bytes before(cipher->ChainRegister(), cipher->ChainRegister() + 16);
    // Null pointers are accepted with a zero size, and the chain register must stay as it was.
    cipher->EncryptBuffer(nullptr, nullptr, 0);
    EXPECT_EQ(Bytes(cipher->ChainRegister(), cipher->ChainRegister() + 16), before);
    for (std::uint8_t mode : {5, 6, 7}) {
        auto enc = Aes(mode), dec = Aes(mode);
        const Bytes plain = RandomBytes(37, mode);
        Bytes a = plain, b = plain;
        // In modes 5 to 7 the result is the chain register, not the buffer. 37 bytes are two
        // blocks and a 5-byte tail, and both directions must reach the same register, which must
        // also have moved off the starting vector.
        enc->EncryptBuffer(a.data(), a.data(), 37);
        dec->DecryptBuffer(b.data(), b.data(), 37);
        EXPECT_EQ(a, plain);
        EXPECT_EQ(b, plain);
        const Bytes ra(enc->ChainRegister(), enc->ChainRegister() + 16);
        EXPECT_EQ(ra, Bytes(dec->ChainRegister(), dec->ChainRegister() + 16));
        EXPECT_NE(ra, Bytes(16, 0xFF)) << "mode " << int(mode);
    }
    // Modes run from 0 to 7, so 8 is the first value refused.
    EXPECT_THROW(cipher->SetChainMode(8), std::invalid_argument);
}

TEST_F(CipherModes, MacModesFiveAndSixFeedBackAsModesZeroAndOne) {
    const Bytes plain = RandomBytes(48, 11);
    // Each pair is a mode that leaves the data alone and the enciphering mode whose register it
    // must reproduce. The 48 bytes are three whole blocks, so no tail handling enters the
    // comparison.
    for (auto [mac, chained] : {std::pair<std::uint8_t, std::uint8_t>{5, 0}, {6, 1}}) {
        auto macCipher = Aes(mac), chainedCipher = Aes(chained);
        Bytes unchanged = plain, out(plain.size());
        macCipher->EncryptBuffer(unchanged.data(), unchanged.data(), 48);
        chainedCipher->EncryptBuffer(plain.data(), out.data(), 48);
        EXPECT_EQ(Bytes(macCipher->ChainRegister(), macCipher->ChainRegister() + 16),
                  Bytes(chainedCipher->ChainRegister(), chainedCipher->ChainRegister() + 16))
            << "mode " << int(mac);
    }
}

TEST(Cipher, UseBeforeKeyingRaisesCodeThree) {
    auto cipher = TCipher::Create<TCipher_Rijndael>("");
    std::uint8_t data[16] = {};
    try {
        cipher->EncryptBuffer(data, data, 16);
        // FAIL returns from the test, so a missing exception can't pass unnoticed.
        FAIL() << "no exception";
    } catch (const ECipherException& e) {
        EXPECT_EQ(e.ErrorCode(), 3);
        EXPECT_STREQ(e.what(),
                     "TCipher_Rijndael is not initialized call Init() or InitKey() before.");
    }
    EXPECT_THROW(cipher->ProcessBuffer(data, 16, ActionEncrypt), ECipherException);
}

TEST(Cipher, KeyFromPasswordHashAndOwnVectorGivesFFVector) {
    auto cipher = TCipher::Create<TCipher_Rijndael>("secret");
    EXPECT_TRUE(cipher->GetStateFlag(TCipher::kStateKeySet));
    EXPECT_TRUE(cipher->GetStateFlag(TCipher::kStateReady));
    // Without a vector: the encryption of 0xFF bytes under the key.
    Bytes expectedIv(16, 0xFF);
    auto raw = TCipher::Create<TCipher_Rijndael>();
    auto hash = THash_RipeMD256::Create();
    hash->Start();
    hash->Update("secret", 6);
    hash->Finish();
    // The password's 32-byte digest is the key itself. The vector given here doesn't affect
    // EncryptBlock, which then turns the same 0xFF buffer into the expected vector in place.
    raw->Init(hash->Digest(), 32, expectedIv.data());
    raw->EncryptBlock(expectedIv.data());
    EXPECT_EQ(Bytes(cipher->InitVector(), cipher->InitVector() + 16), expectedIv);
    // Passing the cipher's own vector buffer does not preserve its contents: vector and register
    // both end up as 0xFF.
    cipher->InitKey("secret", cipher->InitVector());
    EXPECT_EQ(Bytes(cipher->InitVector(), cipher->InitVector() + 16), Bytes(16, 0xFF));
    EXPECT_EQ(Bytes(cipher->ChainRegister(), cipher->ChainRegister() + 16), Bytes(16, 0xFF));
}

TEST(Cipher, ProtectionChainEncryptsAndDecryptsThroughBothCiphers) {
    auto inner = TCipher::Create<TCipher_1DES>("inner");
    auto outer = TCipher::Create<TCipher_Rijndael>("outer", inner);
    const std::string text = "a text of some length, not a multiple of a block";
    const std::string encoded = outer->ProcessString(text, ActionEncrypt, 4196);
    EXPECT_NE(encoded, text);
    EXPECT_EQ(outer->ProcessString(encoded, ActionDecrypt, 4196), text);
    // outer already leads to inner, so linking inner back to outer would close a loop. The call
    // must throw and leave inner without a link.
    EXPECT_THROW(inner->SetChained(outer), EProtection);
    EXPECT_EQ(inner->GetChained(), nullptr);
}

}  // namespace
}  // namespace orlo::engine
