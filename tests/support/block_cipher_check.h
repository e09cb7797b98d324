// Helpers of the cipher tests: hex conversion, seeded random bytes, a one-block
// known-answer check (keys the cipher, encrypts one block, checks that decryption
// restores it, returns the cipher text in hex), and chaining modes 0 and 1
// computed directly over a raw block transform.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/ciphers/cipher.h"
#include "engine/foundation/hashes/string_format.h"

namespace orlo::test {

inline std::string Hex(std::string_view bytes) {
    return engine::TStringFormat_HEX().Encode(bytes);
}
inline std::string Bytes(std::string_view hex) {
    return engine::TStringFormat_HEX().Decode(hex);
}

using ByteVector = std::vector<std::uint8_t>;

inline ByteVector RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    ByteVector b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

// Mode 0 (F ^= C) or mode 1 (F = C) of C = E(P ^ F) from the given feedback; a
// final piece is XORed with E(F).
inline ByteVector ReferenceChain(engine::TCipher& raw, const ByteVector& plain, ByteVector feedback,
                                 int mode) {
    const std::size_t b = feedback.size();
    ByteVector out(plain.size());
    std::size_t at = 0;
    for (; at + b <= plain.size(); at += b) {
        ByteVector x(b);
        for (std::size_t i = 0; i < b; ++i) x[i] = plain[at + i] ^ feedback[i];
        raw.EncryptBlock(x.data());
        for (std::size_t i = 0; i < b; ++i) {
            out[at + i] = x[i];
            feedback[i] = mode == 0 ? feedback[i] ^ x[i] : x[i];
        }
    }
    if (at < plain.size()) {
        raw.EncryptBlock(feedback.data());
        for (std::size_t i = at; i < plain.size(); ++i) out[i] = plain[i] ^ feedback[i - at];
    }
    return out;
}

inline std::string EncryptOneBlock(engine::TCipher& cipher, std::string_view keyHex,
                                   std::string_view plainHex) {
    const std::string key = Bytes(keyHex);
    cipher.Init(key.data(), static_cast<std::int32_t>(key.size()), nullptr);
    std::string block = Bytes(plainHex);
    cipher.EncryptBlock(reinterpret_cast<std::uint8_t*>(block.data()));
    const std::string out = Hex(block);
    cipher.DecryptBlock(reinterpret_cast<std::uint8_t*>(block.data()));
    EXPECT_EQ(Hex(block), plainHex) << "decryption of " << out;
    return out;
}

}  // namespace orlo::test
