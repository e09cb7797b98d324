// DES from its standard tables (bit 1 is the most significant bit of the first
// byte). The S-boxes and permutation P are folded into eight 64-entry tables once.
// Schedule order of the triple ciphers: E(K1), D(K2), E(K3), D(K3), E(K2), D(K1).
#include "engine/foundation/ciphers/cipher_des.h"

#include <cstring>

namespace orlo::engine {
namespace {

// Enciphers and deciphers blocks with DES, alone or in three stages, on 8-byte blocks or on
// 24-byte blocks whose parts are mixed between stages. An Init pads the key with zeros and has
// MakeSchedule turn each 8-byte part into sixteen round subkeys; Transform then runs 8 bytes
// through one schedule in place. Deciphering is the same Transform over a schedule stored
// backwards. The lookup tables are built on first use and shared by all cipher objects. The block
// methods do not check for a key, so Init has to come first.
constexpr std::uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                  62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                  57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                  61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// Entries number the key bits from 1; the first 28 fill half c, the rest half d. Multiples of 8 do
// not occur, so the lowest bit of each key byte has no effect.
constexpr std::uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                   10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                   63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                   14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// The first 24 entries are at most 28 and the last 24 above it, so S-boxes 0 to 3 draw their
// subkeys from c and 4 to 7 from d.
constexpr std::uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                   26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                   51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts add up to 28, a full turn of each half.
constexpr std::uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr std::uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                 2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Each box is stored as four rows of 16 values, indexed as row * 16 + column.
constexpr std::uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// Bit n (1 = most significant) of a 64-bit value held as an integer.
inline std::uint64_t Bit64(std::uint64_t v, int n) {
    // N must be 1 to 64; 0 would shift by the full width, which is undefined.
    return v >> (64 - n) & 1u;
}

std::uint64_t Permute64(std::uint64_t v, const std::uint8_t* table) {
    std::uint64_t r = 0;
    // Output bits are appended from the most significant end, so with kIP the first one is input
    // bit 58.
    for (int i = 0; i < 64; ++i) r = r << 1 | Bit64(v, table[i]);
    return r;
}

struct DesTables {
    std::uint32_t sp[8][64];  // S-box j on a 6-bit piece, placed and permuted by P
    std::uint8_t fp[64];      // inverse of the initial permutation
    // A 64-bit permutation is linear: the OR of what each input byte contributes.
    std::uint64_t ipByByte[8][256];
    std::uint64_t fpByByte[8][256];
    DesTables() {
        for (int j = 0; j < 8; ++j) {
            for (int x = 0; x < 64; ++x) {
                // The outer two bits choose the row and the middle four the column: x = 45
                // (101101) gives row 3, column 6, entry 54.
                const int row = (x >> 4 & 2) | (x & 1), col = x >> 1 & 15;
                // Box 0 lands in the top four bits and box 7 in the lowest four, the order P
                // expects.
                const std::uint32_t placed = std::uint32_t{kS[j][row * 16 + col]} << (28 - 4 * j);
                std::uint32_t permuted = 0;
                for (int i = 0; i < 32; ++i) {
                    // Applying P here spares the rounds a permutation. The boxes fill separate
                    // bits, so Transform can OR their entries together.
                    permuted |= (placed >> (32 - kP[i]) & 1u) << (31 - i);
                }
                sp[j][x] = permuted;
            }
        }
        // Has to run before the byte tables below, which read fp. As kIP[0] is 58, fp[57] becomes
        // 1.
        for (int i = 0; i < 64; ++i) fp[kIP[i] - 1] = static_cast<std::uint8_t>(i + 1);
        for (int b = 0; b < 8; ++b) {
            for (int v = 0; v < 256; ++v) {
                // Byte 0 is the most significant, matching the order in which Load64 reads a
                // block.
                const std::uint64_t placed = std::uint64_t(v) << (56 - 8 * b);
                ipByByte[b][v] = Permute64(placed, kIP);
                fpByByte[b][v] = Permute64(placed, fp);
            }
        }
    }
    static std::uint64_t Apply(const std::uint64_t (&table)[8][256], std::uint64_t v) {
        std::uint64_t r = 0;
        // Replaces 64 single-bit moves by eight lookups. No two input bits share an output
        // position, so OR loses nothing.
        for (int b = 0; b < 8; ++b) r |= table[b][(v >> (56 - 8 * b)) & 255];
        return r;
    }
};

const DesTables& Tables() {
    // A function-local static is built once, on the first call, even when several threads arrive
    // together.
    static const DesTables tables;
    return tables;
}

std::uint64_t Load64(const std::uint8_t* p) {
    return std::uint64_t{LoadBE32(p)} << 32 | LoadBE32(p + 4);
}

void Store64(std::uint8_t* p, std::uint64_t v) {
    StoreBE32(p, static_cast<std::uint32_t>(v >> 32));
    StoreBE32(p + 4, static_cast<std::uint32_t>(v));
}

}  // namespace

void TCipher_1DES::WipeKeySchedule() {
    WipeBytes(schedules_.data(), sizeof schedules_);
}

// Fills one schedule of sixteen rounds with eight 6-bit pieces each. Key8 must point to eight
// readable bytes, so callers pad short keys first.
void TCipher_1DES::MakeSchedule(const std::uint8_t* key8, bool decrypt, TDesSchedule& schedule) {
    const std::uint64_t key = Load64(key8);
    std::uint32_t c = 0, d = 0;  // 28-bit halves, most significant bit first
    for (int i = 0; i < 28; ++i) c = c << 1 | static_cast<std::uint32_t>(Bit64(key, kPC1[i]));
    for (int i = 28; i < 56; ++i) d = d << 1 | static_cast<std::uint32_t>(Bit64(key, kPC1[i]));
    for (int round = 0; round < 16; ++round) {
        for (int s = 0; s < kShifts[round]; ++s) {
            // Rotates within 28 bits: the top bit comes round to the bottom and the mask drops the
            // copy at bit 28, so 0x8000000 becomes 1.
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        const std::uint64_t cd = std::uint64_t{c} << 28 | d;  // bits 1..56 at 55..0
        // For deciphering, the subkey of round 0 goes to slot 15 and so on, which lets Transform
        // walk both kinds of schedule forwards.
        auto& sub = schedule[decrypt ? 15 - round : round];
        for (int j = 0; j < 8; ++j) {
            std::uint8_t piece = 0;
            // Collects six bits, first one highest. The first kPC2 entry, 14, is read with a shift
            // of 56 - 14 = 42.
            for (int k = 0; k < 6; ++k)
                piece = static_cast<std::uint8_t>(piece << 1 | (cd >> (56 - kPC2[6 * j + k]) & 1u));
            sub[j] = piece;
        }
    }
}

void TCipher_1DES::Transform(std::uint8_t* block8, const TDesSchedule& schedule) {
    const DesTables& t = Tables();
    // The initial permutation is applied once, and its upper 32 bits become the left half.
    const std::uint64_t in = DesTables::Apply(t.ipByByte, Load64(block8));
    std::uint32_t l = static_cast<std::uint32_t>(in >> 32), r = static_cast<std::uint32_t>(in);
    for (const auto& sub : schedule) {
        std::uint32_t f = 0;
        for (int j = 0; j < 8; ++j) {
            // Expansion E: piece j is bits 4j .. 4j+5 of R (1-based, cyclic).
            const std::uint32_t piece = Rol32(r, (4 * j + 31) % 32) >> 26;
            // Piece 0 is rotated by 31 and holds bits 32, 1, 2, 3, 4, 5; piece 1 is rotated by 3
            // and holds bits 4 to 9. Neighbouring pieces thus share two bits.
            f |= t.sp[j][(piece ^ sub[j]) & 63];
        }
        const std::uint32_t next = l ^ f;
        l = r;
        r = next;
    }
    // The halves go back exchanged, undoing the swap of the last round. Without this the reversed
    // schedule would not invert the transform.
    Store64(block8, DesTables::Apply(t.fpByByte, std::uint64_t{r} << 32 | l));
}

// BeginInit must come before the copy, as it limits size to the class's maximum, which may not
// exceed the 8 bytes of k. A shorter key leaves zeros at the end.
void TCipher_1DES::Init(const void* key, std::int32_t size, const void* iv) {
    BeginInit(size);
    std::uint8_t k[8] = {};
    std::memcpy(k, key, static_cast<std::size_t>(size));
    MakeSchedule(k, false, schedules_[0]);
    MakeSchedule(k, true, schedules_[1]);
    // The key copy is cleared once both schedules exist; from here on only they are needed.
    WipeBytes(k, sizeof k);
    CompleteInit(iv);
}

void TCipher_1DES::EncryptBlock(std::uint8_t* block) {
    Transform(block, schedules_[0]);
}
void TCipher_1DES::DecryptBlock(std::uint8_t* block) {
    Transform(block, schedules_[1]);
}

// Slots 0 to 2 encipher and 3 to 5 undo them in reverse order. A 16-byte key leaves the third part
// zero; the first part is not repeated in its place. If the first two parts are equal, stages 0
// and 1 cancel and a single DES under the third remains.
void TCipher_3DES::Init(const void* key, std::int32_t size, const void* iv) {
    BeginInit(size);
    std::uint8_t k[24] = {};
    std::memcpy(k, key, static_cast<std::size_t>(size));
    MakeSchedule(k, false, schedules_[0]);
    MakeSchedule(k + 8, true, schedules_[1]);
    MakeSchedule(k + 16, false, schedules_[2]);
    MakeSchedule(k + 16, true, schedules_[3]);
    MakeSchedule(k + 8, false, schedules_[4]);
    MakeSchedule(k, true, schedules_[5]);
    WipeBytes(k, sizeof k);
    CompleteInit(iv);
}

void TCipher_3DES::EncryptBlock(std::uint8_t* block) {
    for (int s : {0, 1, 2}) Transform(block, schedules_[s]);
}

void TCipher_3DES::DecryptBlock(std::uint8_t* block) {
    for (int s : {3, 4, 5}) Transform(block, schedules_[s]);
}

namespace {
// Exchanges word w1 (bytes 4-7) with w2 (bytes 8-11) of a 24-byte block.
void CrossWords(std::uint8_t* block) {
    // With the six words w0 to w5, the 8-byte parts become w0 w2, w1 w3 and w4 w5. A second
    // exchange restores the block, so both directions can use it.
    std::uint8_t t[4];
    std::memcpy(t, block + 4, 4);
    std::memcpy(block + 4, block + 8, 4);
    std::memcpy(block + 8, t, 4);
}
}  // namespace

void TCipher_3TDES::EncryptBlock(std::uint8_t* block) {
    for (int stage : {0, 1, 2}) {
        // Words cross only between stages, twice per block. Each stage then transforms the three
        // parts separately under the same schedule, nine transforms in all.
        if (stage > 0) CrossWords(block);
        for (int part = 0; part < 3; ++part) Transform(block + 8 * part, schedules_[stage]);
    }
}

void TCipher_3TDES::DecryptBlock(std::uint8_t* block) {
    for (int stage : {3, 4, 5}) {
        // Crossing before stages 4 and 5 mirrors enciphering: each exchange is undone between the
        // same two stages where it was made.
        if (stage > 3) CrossWords(block);
        for (int part = 0; part < 3; ++part) Transform(block + 8 * part, schedules_[stage]);
    }
}

}  // namespace orlo::engine
