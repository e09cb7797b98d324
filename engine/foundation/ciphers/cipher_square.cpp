// Square on a state of four big-endian row words. Encryption is
//   s := in ^ theta(k0); seven times s := theta(pi(gamma(s))) ^ theta(kt);
//   out := pi(gamma(s)) ^ k8
// (theta: row-wise multiplication by c = (2,1,1,3) in GF(2^8) mod 0x1F5; gamma:
// the S-box; pi: transposition), the published cipher with its initial inverse
// theta folded into the round keys. Decryption has the same shape with the
// inverses and the round keys reversed.
#include "engine/foundation/ciphers/cipher_square.h"

#include <cstring>

namespace orlo::engine {
namespace {

// Must remain a permutation of 0 to 255: the decryption S-box is made by inverting it, and a
// repeated value would leave a slot of sd unset.
constexpr std::uint8_t kSe[256] = {
    0xB1, 0xCE, 0xC3, 0x95, 0x5A, 0xAD, 0xE7, 0x02, 0x4D, 0x44, 0xFB, 0x91, 0x0C, 0x87, 0xA1, 0x50,
    0xCB, 0x67, 0x54, 0xDD, 0x46, 0x8F, 0xE1, 0x4E, 0xF0, 0xFD, 0xFC, 0xEB, 0xF9, 0xC4, 0x1A, 0x6E,
    0x5E, 0xF5, 0xCC, 0x8D, 0x1C, 0x56, 0x43, 0xFE, 0x07, 0x61, 0xF8, 0x75, 0x59, 0xFF, 0x03, 0x22,
    0x8A, 0xD1, 0x13, 0xEE, 0x88, 0x00, 0x0E, 0x34, 0x15, 0x80, 0x94, 0xE3, 0xED, 0xB5, 0x53, 0x23,
    0x4B, 0x47, 0x17, 0xA7, 0x90, 0x35, 0xAB, 0xD8, 0xB8, 0xDF, 0x4F, 0x57, 0x9A, 0x92, 0xDB, 0x1B,
    0x3C, 0xC8, 0x99, 0x04, 0x8E, 0xE0, 0xD7, 0x7D, 0x85, 0xBB, 0x40, 0x2C, 0x3A, 0x45, 0xF1, 0x42,
    0x65, 0x20, 0x41, 0x18, 0x72, 0x25, 0x93, 0x70, 0x36, 0x05, 0xF2, 0x0B, 0xA3, 0x79, 0xEC, 0x08,
    0x27, 0x31, 0x32, 0xB6, 0x7C, 0xB0, 0x0A, 0x73, 0x5B, 0x7B, 0xB7, 0x81, 0xD2, 0x0D, 0x6A, 0x26,
    0x9E, 0x58, 0x9C, 0x83, 0x74, 0xB3, 0xAC, 0x30, 0x7A, 0x69, 0x77, 0x0F, 0xAE, 0x21, 0xDE, 0xD0,
    0x2E, 0x97, 0x10, 0xA4, 0x98, 0xA8, 0xD4, 0x68, 0x2D, 0x62, 0x29, 0x6D, 0x16, 0x49, 0x76, 0xC7,
    0xE8, 0xC1, 0x96, 0x37, 0xE5, 0xCA, 0xF4, 0xE9, 0x63, 0x12, 0xC2, 0xA6, 0x14, 0xBC, 0xD3, 0x28,
    0xAF, 0x2F, 0xE6, 0x24, 0x52, 0xC6, 0xA0, 0x09, 0xBD, 0x8C, 0xCF, 0x5D, 0x11, 0x5F, 0x01, 0xC5,
    0x9F, 0x3D, 0xA2, 0x9B, 0xC9, 0x3B, 0xBE, 0x51, 0x19, 0x1F, 0x3F, 0x5C, 0xB2, 0xEF, 0x4A, 0xCD,
    0xBF, 0xBA, 0x6F, 0x64, 0xD9, 0xF3, 0x3E, 0xB4, 0xAA, 0xDC, 0xD5, 0x06, 0xC0, 0x7E, 0xF6, 0x66,
    0x6C, 0x84, 0x71, 0x38, 0xB9, 0x1D, 0x7F, 0x9D, 0x48, 0x8B, 0x2A, 0xDA, 0xA5, 0x33, 0x82, 0x39,
    0xD6, 0x78, 0x86, 0xFA, 0xE4, 0x2B, 0xA9, 0x1E, 0x89, 0x60, 0x6B, 0xEA, 0x55, 0x4C, 0xF7, 0xE2,
};

constexpr std::uint8_t kTheta[4] = {2, 1, 1, 3};
// Undoes kTheta: multiplying a row by one and then the other gives the row back. The two must
// change together.
constexpr std::uint8_t kInverseTheta[4] = {14, 9, 13, 11};

// Works in unsigned so that the ninth bit survives the shift; 0x1F5 includes that bit and clears
// it. GfMul(0x80, 2) reaches 0x100 and returns 0xF5.
std::uint8_t GfMul(std::uint8_t a, std::uint8_t b) {
    unsigned r = 0, x = a;
    for (; b != 0; b >>= 1) {
        if (b & 1) r ^= x;
        x <<= 1;
        if (x & 0x100) x ^= 0x1F5;
    }
    return static_cast<std::uint8_t>(r);
}

// The byte v times each coefficient, as a big-endian word.
std::uint32_t Spread(std::uint8_t v, const std::uint8_t* c) {
    return std::uint32_t{GfMul(v, c[0])} << 24 | std::uint32_t{GfMul(v, c[1])} << 16 |
           std::uint32_t{GfMul(v, c[2])} << 8 | GfMul(v, c[3]);
}

// One table per direction is enough, because Run rotates its entries for the other three rows.
struct SquareTables {
    std::uint8_t sd[256];
    std::uint32_t te[256];  // Spread(Se(x), theta)
    std::uint32_t td[256];  // Spread(Sd(x), inverse theta)
    SquareTables() {
        // sd has to be complete before the second loop reads it. As kSe[0] is 0xB1, sd[0xB1]
        // becomes 0, and te[0] is 0x97B1B126.
        for (int x = 0; x < 256; ++x) sd[kSe[x]] = static_cast<std::uint8_t>(x);
        for (int x = 0; x < 256; ++x) {
            te[x] = Spread(kSe[x], kTheta);
            td[x] = Spread(sd[x], kInverseTheta);
        }
    }
};

const SquareTables& Tables() {
    static const SquareTables tables;
    return tables;
}

inline std::uint8_t ByteOf(std::uint32_t w, int j) {
    return static_cast<std::uint8_t>(w >> (24 - 8 * j));
}

// Applies theta alone, without the S-box, which is what round keys need. Byte k contributes its
// spread word turned by k bytes: 0x01000000 gives 0x02010103 and 0x00010000 gives 0x03020101.
std::uint32_t ThetaRow(std::uint32_t row) {
    std::uint32_t r = 0;
    for (int k = 0; k < 4; ++k) r ^= Ror32(Spread(ByteOf(row, k), kTheta), 8 * k);
    return r;
}

// Serves both directions; keys, table and sbox must belong to the same one. The table includes the
// row mix, while sbox is the bare substitution for the last round.
void Run(std::uint8_t* block, const std::array<std::array<std::uint32_t, 4>, 9>& keys,
         const std::uint32_t* table, const std::uint8_t* sbox) {
    std::uint32_t s[4], n[4];
    for (int i = 0; i < 4; ++i) s[i] = LoadBE32(block + 4 * i) ^ keys[0][i];
    for (int round = 1; round < 8; ++round) {
        for (int i = 0; i < 4; ++i) {
            // New row i takes byte i of each old row, which is the transposition. The whole state
            // is read for each row, so n is copied back only after all four.
            n[i] = table[ByteOf(s[0], i)] ^ Ror32(table[ByteOf(s[1], i)], 8) ^
                   Ror32(table[ByteOf(s[2], i)], 16) ^ Ror32(table[ByteOf(s[3], i)], 24) ^
                   keys[round][i];
        }
        std::memcpy(s, n, sizeof s);
    }
    for (int i = 0; i < 4; ++i) {
        // No row mix in the last round, which is why key 8 is the one encryption key stored
        // without theta.
        n[i] = (std::uint32_t{sbox[ByteOf(s[0], i)]} << 24 |
                std::uint32_t{sbox[ByteOf(s[1], i)]} << 16 |
                std::uint32_t{sbox[ByteOf(s[2], i)]} << 8 | sbox[ByteOf(s[3], i)]) ^
               keys[8][i];
        StoreBE32(block + 4 * i, n[i]);
    }
}

}  // namespace

void TCipher_Square::WipeKeySchedule() {
    WipeBytes(encryptKeys_.data(), sizeof encryptKeys_);
    WipeBytes(decryptKeys_.data(), sizeof decryptKeys_);
}

void TCipher_Square::Init(const void* key, std::int32_t size, const void* iv) {
    BeginInit(size);
    std::uint8_t k[16] = {};
    // Needs size to be at most 16; shorter keys keep zeros at the end.
    std::memcpy(k, key, static_cast<std::size_t>(size));
    RoundKeys plain{};  // K^0 .. K^8 of the published schedule
    for (int i = 0; i < 4; ++i) plain[0][i] = LoadBE32(k + 4 * i);
    for (int t = 1; t <= 8; ++t) {
        const auto& p = plain[t - 1];
        auto& q = plain[t];
        // The constant moves up one bit per round, from 0x01000000 at t = 1 to 0x80000000 at t =
        // 8, so it never leaves the word.
        q[0] = p[0] ^ Rol32(p[3], 8) ^ (0x01000000u << (t - 1));
        // Ascending order matters, since each word takes in the new word before it.
        for (int i = 1; i < 4; ++i) q[i] = p[i] ^ q[i - 1];
    }
    for (int t = 0; t < 8; ++t) {
        for (int i = 0; i < 4; ++i) encryptKeys_[t][i] = ThetaRow(plain[t][i]);
    }
    encryptKeys_[8] = plain[8];
    // The middle keys are the plain ones because inverse theta cancels the theta that encryption
    // put on them: decryption round 1 uses plain[7].
    for (int t = 0; t < 8; ++t) decryptKeys_[t] = plain[8 - t];
    // Encryption starts by XORing theta(K^0), so decryption ends with that same value and not with
    // plain[0].
    decryptKeys_[8] = encryptKeys_[0];
    // The first row of plain is the padded key itself, so it is cleared along with k.
    WipeBytes(plain.data(), sizeof plain);
    WipeBytes(k, sizeof k);
    CompleteInit(iv);
}

void TCipher_Square::EncryptBlock(std::uint8_t* block) {
    Run(block, encryptKeys_, Tables().te, kSe);
}

void TCipher_Square::DecryptBlock(std::uint8_t* block) {
    Run(block, decryptKeys_, Tables().td, Tables().sd);
}

}  // namespace orlo::engine
