// Twofish. The permutations q0 and q1 are built from their published 4-bit
// tables; MDS works in GF(2^8) mod 0x169, the Reed-Solomon code mod 0x14D.
#include "engine/foundation/ciphers/cipher_twofish.h"

#include <cstring>

#include "engine/foundation/memory/little_endian.h"

namespace orlo::engine {
namespace {

// First index picks q0 or q1; the second picks one of four nibble tables, used in pairs: 0 and 1
// in the first stage, 2 and 3 in the second.
constexpr std::uint8_t kQt[2][4][16] = {
    {{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
     {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
     {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
     {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}},
    {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
     {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
     {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
     {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}}};

// Row i yields output byte i and column j belongs to input byte j.
constexpr std::uint8_t kMds[4][4] = {{0x01, 0xEF, 0x5B, 0x5B},
                                     {0x5B, 0xEF, 0xEF, 0x01},
                                     {0xEF, 0x5B, 0x01, 0xEF},
                                     {0xEF, 0x01, 0xEF, 0x5B}};
// Each row reduces eight key bytes to one byte, so an 8-byte key group becomes one 32-bit S word.
constexpr std::uint8_t kRs[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                                    {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                                    {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                                    {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

// The modulus is a parameter because two fields are in use. It must include bit 8, which is the
// bit the XOR clears from x.
std::uint8_t GfMul(std::uint8_t a, std::uint8_t b, unsigned poly) {
    unsigned r = 0, x = a;
    for (; b != 0; b >>= 1) {
        if (b & 1) r ^= x;
        x <<= 1;
        if (x & 0x100) x ^= poly;
    }
    return static_cast<std::uint8_t>(r);
}

struct TwofishTables {
    std::uint8_t q[2][256];
    std::uint32_t mds[4][256];  // column j of MDS times byte x, as a word
    TwofishTables() {
        for (int n = 0; n < 2; ++n) {
            for (int x = 0; x < 256; ++x) {
                int a = x >> 4, b = x & 15;
                for (int stage = 0; stage < 2; ++stage) {
                    const int a1 = a ^ b;
                    // Rotates the low nibble right by one, then cuts the result to four bits. For
                    // q0 and x = 0 the first stage gives a = 8, b = 0xE; the second looks up a1 =
                    // 6 and b1 = 0xF, giving 9 and 0xA, so q0[0] is 0xA9.
                    const int b1 = (a ^ ((b >> 1) | (b << 3)) ^ (8 * a)) & 15;
                    a = kQt[n][2 * stage][a1];
                    b = kQt[n][2 * stage + 1][b1];
                }
                // The halves change places: b becomes the high nibble.
                q[n][x] = static_cast<std::uint8_t>(b << 4 | a);
            }
        }
        for (int j = 0; j < 4; ++j) {
            for (int x = 0; x < 256; ++x) {
                std::uint32_t w = 0;
                for (int i = 0; i < 4; ++i) {
                    // Row i lands in bits 8i and up, matching the little-endian words the cipher
                    // uses.
                    w |= std::uint32_t{GfMul(kMds[i][j], static_cast<std::uint8_t>(x), 0x169)}
                         << (8 * i);
                }
                mds[j][x] = w;
            }
        }
    }
};

const TwofishTables& Tables() {
    static const TwofishTables tables;
    return tables;
}

// Which permutation (q0 or q1) byte i of h passes at each stage, from the
// outermost (stage 0, no key word) to stage 4 (used only with four key words).
constexpr int kQOrder[4][5] = {{1, 0, 0, 1, 1}, {0, 0, 1, 1, 0}, {1, 1, 0, 0, 0}, {0, 1, 1, 0, 1}};

// h(x, L) without the final MDS step, for one byte position.
std::uint8_t HByte(int i, std::uint8_t y, const std::uint32_t* list, int k) {
    const TwofishTables& t = Tables();
    // q applied at stage 4 (k = 4), 3 (k >= 3), then the three fixed stages.
    if (k == 4) y = t.q[kQOrder[i][4]][y] ^ static_cast<std::uint8_t>(list[3] >> (8 * i));
    // k must be 2, 3 or 4. Key words are used from list[k - 1] down to list[0], and the last two
    // stages with key words run for every key size.
    if (k >= 3) y = t.q[kQOrder[i][3]][y] ^ static_cast<std::uint8_t>(list[2] >> (8 * i));
    y = t.q[kQOrder[i][2]][y] ^ static_cast<std::uint8_t>(list[1] >> (8 * i));
    y = t.q[kQOrder[i][1]][y] ^ static_cast<std::uint8_t>(list[0] >> (8 * i));
    return t.q[kQOrder[i][0]][y];
}

// Each byte of x passes HByte at its own position and then its MDS column. HByte stays separate so
// that Init can build sbox_ from it.
std::uint32_t H(std::uint32_t x, const std::uint32_t* list, int k) {
    const TwofishTables& t = Tables();
    std::uint32_t r = 0;
    for (int i = 0; i < 4; ++i)
        r ^= t.mds[i][HByte(i, static_cast<std::uint8_t>(x >> (8 * i)), list, k)];
    return r;
}

}  // namespace

// sbox_ is derived from the key just as the subkeys are, so both are cleared.
void TCipher_Twofish::WipeKeySchedule() {
    WipeBytes(subkeys_.data(), sizeof subkeys_);
    WipeBytes(sbox_.data(), sizeof sbox_);
}

void TCipher_Twofish::Init(const void* key, std::int32_t size, const void* iv) {
    InitWithRule(key, size, iv, OddSubkeys::Engine);
}

void TCipher_Twofish::InitWithRule(const void* key, std::int32_t size, const void* iv,
                                   OddSubkeys rule) {
    BeginInit(size);
    std::uint8_t k[32] = {};
    std::memcpy(k, key, static_cast<std::size_t>(size));
    // The length rounds up to 16, 24 or 32 bytes: 5 bytes give 4 words and 20 give 6. kk, the
    // number of 8-byte groups, is then 2, 3 or 4, the range HByte accepts.
    const int words = size <= 16 ? 4 : size <= 24 ? 6 : 8;
    const int kk = words / 2;
    std::uint32_t even[4] = {}, odd[4] = {}, s[4] = {};
    for (int i = 0; i < kk; ++i) {
        // The first word of each group feeds the even list and the second the odd list; both are
        // read little-endian.
        even[i] = LoadLE<std::uint32_t>(k + 8 * i);
        odd[i] = LoadLE<std::uint32_t>(k + 8 * i + 4);
        std::uint32_t v = 0;
        for (int row = 0; row < 4; ++row) {
            std::uint8_t acc = 0;
            for (int c = 0; c < 8; ++c) acc ^= GfMul(kRs[row][c], k[8 * i + c], 0x14D);
            v |= std::uint32_t{acc} << (8 * row);
        }
        // With kk = 2, group 0 goes to s[1] and group 1 to s[0], so HByte applies group 0 first.
        s[kk - 1 - i] = v;  // S words in reverse order
    }
    for (int i = 0; i < 20; ++i) {
        // The multiplication copies the index into all four bytes: i = 1 gives 0x02020202 here and
        // 0x03030303 for b. The highest index, 39, still fits a byte, so nothing carries over.
        const std::uint32_t a = H(static_cast<std::uint32_t>(2 * i) * 0x01010101u, even, kk);
        const std::uint32_t b =
            Rol32(H(static_cast<std::uint32_t>(2 * i + 1) * 0x01010101u, odd, kk), 8);
        subkeys_[2 * i] = a + b;
        // The sum wraps modulo 2^32. The rule alters only the odd subkeys: published Twofish adds
        // 2 * b, while Engine adds b >> 1. Data must be decrypted under the rule it was encrypted
        // with.
        subkeys_[2 * i + 1] = Rol32(a + (rule == OddSubkeys::Engine ? b >> 1 : 2 * b), 9);
    }
    const TwofishTables& t = Tables();
    for (int i = 0; i < 4; ++i) {
        for (int x = 0; x < 256; ++x) {
            // Folds the key-dependent permutations and the MDS column into one table per byte
            // position. This costs 1024 HByte calls per key and spares the rounds from walking the
            // S words.
            sbox_[i][x] = t.mds[i][HByte(i, static_cast<std::uint8_t>(x), s, kk)];
        }
    }
    WipeBytes(k, sizeof k);
    WipeBytes(even, sizeof even);
    WipeBytes(odd, sizeof odd);
    WipeBytes(s, sizeof s);
    CompleteInit(iv);
}

// Gives the same result as H(x, s, kk) with the S words from Init, in four lookups.
std::uint32_t TCipher_Twofish::G0(std::uint32_t x) const {
    return sbox_[0][x & 255] ^ sbox_[1][(x >> 8) & 255] ^ sbox_[2][(x >> 16) & 255] ^
           sbox_[3][x >> 24];
}

void TCipher_Twofish::EncryptBlock(std::uint8_t* block) {
    std::uint32_t r[4];
    // Subkeys 0 to 3 whiten the input, 4 to 7 whiten the output, and 8 to 39 serve the 16 rounds
    // in pairs.
    for (int i = 0; i < 4; ++i) r[i] = LoadLE<std::uint32_t>(block + 4 * i) ^ subkeys_[i];
    for (int round = 0; round < 16; ++round) {
        const std::uint32_t t0 = G0(r[0]);
        // Rotating the input by one byte lets both halves share the same four tables.
        const std::uint32_t t1 = G0(Rol32(r[1], 8));
        // r[2] is rotated after the XOR but r[3] before it; DecryptBlock depends on exactly this
        // order.
        r[2] = Ror32(r[2] ^ (t0 + t1 + subkeys_[2 * round + 8]), 1);
        r[3] = Rol32(r[3], 1) ^ (t0 + 2 * t1 + subkeys_[2 * round + 9]);
        // The swap happens in every round, the last included, which is why the output takes r[2]
        // and r[3] first.
        std::swap(r[0], r[2]);
        std::swap(r[1], r[3]);
    }
    // Undo the last swap and whiten.
    StoreLE<std::uint32_t>(block, r[2] ^ subkeys_[4]);
    StoreLE<std::uint32_t>(block + 4, r[3] ^ subkeys_[5]);
    StoreLE<std::uint32_t>(block + 8, r[0] ^ subkeys_[6]);
    StoreLE<std::uint32_t>(block + 12, r[1] ^ subkeys_[7]);
}

void TCipher_Twofish::DecryptBlock(std::uint8_t* block) {
    std::uint32_t r[4];
    // Loads the words into the places they held after the last swap of EncryptBlock, not in index
    // order.
    r[2] = LoadLE<std::uint32_t>(block) ^ subkeys_[4];
    r[3] = LoadLE<std::uint32_t>(block + 4) ^ subkeys_[5];
    r[0] = LoadLE<std::uint32_t>(block + 8) ^ subkeys_[6];
    r[1] = LoadLE<std::uint32_t>(block + 12) ^ subkeys_[7];
    for (int round = 15; round >= 0; --round) {
        // Swapping first puts back the r[0] and r[1] that encryption gave to G0 in this round. t0
        // and t1 therefore come out the same, and G0 never has to be inverted.
        std::swap(r[0], r[2]);
        std::swap(r[1], r[3]);
        const std::uint32_t t0 = G0(r[0]);
        const std::uint32_t t1 = G0(Rol32(r[1], 8));
        // Mirrors the encryption steps: r[2] is rotated left before the XOR and r[3] right after
        // it, each undoing its one-bit turn.
        r[2] = Rol32(r[2], 1) ^ (t0 + t1 + subkeys_[2 * round + 8]);
        r[3] = Ror32(r[3] ^ (t0 + 2 * t1 + subkeys_[2 * round + 9]), 1);
    }
    // After round 0 the words are in index order again, so the input whitening comes off without a
    // swap.
    for (int i = 0; i < 4; ++i) StoreLE<std::uint32_t>(block + 4 * i, r[i] ^ subkeys_[i]);
}

}  // namespace orlo::engine
