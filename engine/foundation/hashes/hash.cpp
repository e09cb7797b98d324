// MD4 framing and the three compression functions. Message words are read
// little-endian; the digest is the state words stored little-endian.
#include "engine/foundation/hashes/hash.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/hashes/byte_helpers.h"
#include "engine/foundation/memory/little_endian.h"

namespace orlo::engine {
namespace {

// Message word order and rotations of the RIPEMD lines (first four rounds).
constexpr std::uint8_t kRL[64] = {0, 1,  2,  3,  4,  5,  6,  7, 8,  9, 10, 11, 12, 13, 14, 15,
                                  7, 4,  13, 1,  10, 6,  15, 3, 12, 0, 9,  5,  2,  14, 11, 8,
                                  3, 10, 14, 4,  9,  15, 8,  1, 2,  7, 0,  6,  13, 11, 5,  12,
                                  1, 9,  11, 10, 0,  8,  12, 4, 13, 3, 7,  15, 14, 5,  6,  2};
// Word order of the right line, one row per round. A row is a permutation of 0 to 15, so a round
// reads each message word once; the first row is (9 * i + 5) % 16.
constexpr std::uint8_t kRR[64] = {5,  14, 7, 0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12,
                                  6,  11, 3, 7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,
                                  15, 5,  1, 3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13,
                                  8,  6,  4, 1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14};
// Rotations of the left line, indexed by the same step as kRL: step 0 mixes in word 0 and rotates
// by 11.
constexpr std::uint8_t kSL[64] = {11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,
                                  7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,
                                  11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,
                                  11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12};
constexpr std::uint8_t kSR[64] = {8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,
                                  9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,
                                  9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,
                                  15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8};
// Indexed by round, not by step. The left line adds nothing in round 0, the right line nothing in
// round 3.
constexpr std::uint32_t kKL[4] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC};
constexpr std::uint32_t kKR[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x00000000};

inline std::uint32_t F1(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return x ^ y ^ z;
}
// Bitwise choice: where x has a 1 the bit comes from y, elsewhere from z. MD4's first round uses
// it too.
inline std::uint32_t F2(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return (x & y) | (~x & z);
}
inline std::uint32_t F3(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return (x | ~y) ^ z;
}
// The same kind of choice steered by z: a 1 takes x, a 0 takes y.
inline std::uint32_t F4(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return (x & z) | (y & ~z);
}

// Round function j (0-3) of the left line; the right line uses them in reverse.
inline std::uint32_t RoundF(int j, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    switch (j) {
        case 0:
            return F1(x, y, z);
        case 1:
            return F2(x, y, z);
        case 2:
            return F3(x, y, z);
        default:
            return F4(x, y, z);
    }
}

struct Line {
    std::uint32_t a, b, c, d;
};

// One step of a RIPEMD-128/256 line: a := rol(a + f + x + k, s), then rotate.
inline void Step(Line& l, std::uint32_t f, std::uint32_t x, std::uint32_t k, int s) {
    const std::uint32_t t = Rol32(l.a + f + x + k, static_cast<std::uint32_t>(s));
    // The braces build a whole new Line from the old values before l changes, so no register is
    // overwritten too early.
    l = {l.d, t, l.b, l.c};
}

// Sixteen steps take the four registers through four full cycles, so a to d are back in their own
// places at the end. The swap after a round in RIPEMD-256 and the final additions count on that.
void RunRound(int round, Line& left, Line& right, const std::uint32_t* x) {
    for (int i = round * 16; i < round * 16 + 16; ++i) {
        Step(left, RoundF(round, left.b, left.c, left.d), x[kRL[i]], kKL[round], kSL[i]);
        Step(right, RoundF(3 - round, right.b, right.c, right.d), x[kRR[i]], kKR[round], kSR[i]);
    }
}

void LoadWords(const std::uint8_t* block, std::uint32_t* x) {
    for (int i = 0; i < 16; ++i) x[i] = LoadLE<std::uint32_t>(block + 4 * i);
}

}  // namespace

void THash::BeginProcess(TProtectionAction action) {
    Start();
    // Has to follow Start, whose InitialState would put the fixed words back.
    if (action == ActionWipe) RandomizeState();
    TProtection::BeginProcess(action);
}

// The chain ends first. After ActionHash the digest stays readable through Digest(); the other
// actions call Start, which for these hashes wipes it and resets the state.
void THash::EndProcess(TProtectionAction action) {
    TProtection::EndProcess(action);
    if (action == ActionHash) {
        Finish();
    } else {
        Start();
    }
}

// Encrypting runs the chained protection first and this digest stream second; decrypting reverses
// that, so the layers come off in the opposite order. A cleared action bit skips this object's
// part but still forwards to the chain.
void THash::ProcessChunk(std::uint8_t* buffer, std::int32_t size, TProtectionAction action) {
    if (action != ActionDecrypt) TProtection::ProcessChunk(buffer, size, action);
    if (HasAction(action)) {
        const std::int32_t n = DigestSize();
        switch (action) {
            case ActionHash:
                Update(buffer, size);
                break;
            case ActionScramble:
            case ActionWipe:
                // Start is not called between pieces, so a digest also depends on the pieces
                // before it. A 40-byte buffer with a 16-byte digest goes in pieces of 16, 16 and
                // 8, the last one taking the first 8 digest bytes.
                for (std::int32_t at = 0; at < size; at += n) {
                    const std::int32_t piece = std::min(n, size - at);
                    Update(buffer + at, piece);
                    Finish();
                    std::memcpy(buffer + at, Digest(), static_cast<std::size_t>(piece));
                }
                break;
            case ActionEncrypt:
            case ActionDecrypt:
                for (std::int32_t at = 0; at < size; at += n) {
                    // Bounds DigestSize at 64; the hashes here need 16 or 32.
                    std::uint8_t previous[64];
                    std::memcpy(previous, Digest(), static_cast<std::size_t>(n));
                    Update(previous, n);
                    Finish();
                    WipeBytes(previous, sizeof previous);
                    // The stream comes from the digest and the state, not from the buffer, so the
                    // same XOR encrypts and decrypts.
                    XorBlocks(buffer + at, Digest(), std::min(n, size - at), buffer + at);
                }
                break;
        }
    }
    if (action == ActionDecrypt) TProtection::ProcessChunk(buffer, size, action);
}

THash_MD4::~THash_MD4() {
    WipeBytes(digest_.data(), digest_.size());
    WipeBytes(state_.data(), sizeof state_);
    WipeBytes(buffer_.data(), buffer_.size());
}

// MD4 and RIPEMD-128 compress into the first four words; the other six keep these values.
void THash_MD4::InitialState() {
    state_ = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0,
              0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567, 0x3C2D1E0F};
}

// The right line starts at index 4, so 0x76543210 must sit there, where the MD4 set has
// 0xC3D2E1F0.
void THash_RipeMD256::InitialState() {
    state_ = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0x76543210,
              0xFEDCBA98, 0x89ABCDEF, 0x01234567, 0x01234567, 0x3C2D1E0F};
}

void THash_MD4::RandomizeState() {
    RandomizeBytes(TimeSeed(), state_.data(), static_cast<std::int32_t>(sizeof state_));
}

// Needed before the first message, since construction leaves state_ zero, and before a new
// independent one, since Finish resets neither state_ nor count_.
void THash_MD4::Start() {
    buffer_.fill(0);
    WipeBytes(digest_.data(), digest_.size());  // a finished digest does not outlive its message
    InitialState();
    count_ = 0;
}

void THash_MD4::Update(const void* data, std::int32_t size) {
    if (size <= 0) return;
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint32_t used = count_ % 64;
    count_ += static_cast<std::uint32_t>(size);
    auto left = static_cast<std::uint32_t>(size);
    // Completes a partial block first. With 50 bytes held and 100 arriving, 14 fill the block, 64
    // are compressed straight from the caller's memory and 22 are kept.
    if (used > 0) {
        const std::uint32_t take = std::min(64 - used, left);
        std::memcpy(buffer_.data() + used, p, take);
        p += take;
        left -= take;
        used += take;
        if (used < 64) return;
        CompressBlock(buffer_.data());
    }
    for (; left >= 64; left -= 64, p += 64) CompressBlock(p);
    std::memcpy(buffer_.data(), p, left);
}

void THash_MD4::Finish() {
    std::uint32_t used = count_ % 64;
    buffer_[used++] = 0x80;
    // The length takes the last 8 bytes of a block. With 55 bytes buffered the 0x80 brings used to
    // 56 and the length still fits; with 56 it reaches 57 and the length moves to an extra block.
    if (used > 56) {
        std::fill(buffer_.begin() + used, buffer_.end(), 0);
        CompressBlock(buffer_.data());
        used = 0;
    }
    std::fill(buffer_.begin() + used, buffer_.begin() + 56, 0);
    StoreLE<std::uint32_t>(buffer_.data() + 56, count_ * 8);
    StoreLE<std::uint32_t>(buffer_.data() + 60, 0);
    CompressBlock(buffer_.data());
    // Clears the message tail. The next piece in ProcessChunk is then placed at count_ % 64 with
    // zeros in front of it.
    buffer_.fill(0);
    for (std::size_t i = 0; i < state_.size(); ++i)
        StoreLE<std::uint32_t>(digest_.data() + 4 * i, state_[i]);
}

void THash_MD4::CompressBlock(const std::uint8_t* block) {
    std::uint32_t x[16];
    LoadWords(block, x);
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    constexpr int kS1[4] = {3, 7, 11, 19}, kS2[4] = {3, 5, 9, 13}, kS3[4] = {3, 9, 11, 15};
    constexpr int kOrder2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    // The step number with its four bits reversed: 1 becomes 8, 2 becomes 4, 3 becomes 12.
    constexpr int kOrder3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    auto rotate = [&](std::uint32_t t) {
        // t was computed from the old registers before the call, so a can be dropped. The moves
        // must run in this order, or one would read a register already overwritten.
        a = d;
        d = c;
        c = b;
        b = t;
    };
    for (int i = 0; i < 16; ++i) rotate(Rol32(a + F2(b, c, d) + x[i], kS1[i % 4]));
    for (int i = 0; i < 16; ++i) {
        // Bitwise majority: a bit is 1 when at least two of b, c and d have it.
        const std::uint32_t g = (b & c) | (b & d) | (c & d);
        rotate(Rol32(a + g + x[kOrder2[i]] + 0x5A827999, kS2[i % 4]));
    }
    for (int i = 0; i < 16; ++i)
        rotate(Rol32(a + F1(b, c, d) + x[kOrder3[i]] + 0x6ED9EBA1, kS3[i % 4]));
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    WipeBytes(x, sizeof x);
}

void THash_RipeMD128::CompressBlock(const std::uint8_t* block) {
    std::uint32_t x[16];
    LoadWords(block, x);
    Line left{state_[0], state_[1], state_[2], state_[3]};
    Line right = left;
    for (int round = 0; round < 4; ++round) RunRound(round, left, right, x);
    // A new word sums an old state word and one register from either line, each shifted by a
    // place. t holds back the new first word because state_[0] is still read for state_[3].
    const std::uint32_t t = state_[1] + left.c + right.d;
    state_[1] = state_[2] + left.d + right.a;
    state_[2] = state_[3] + left.a + right.b;
    state_[3] = state_[0] + left.b + right.c;
    state_[0] = t;
    WipeBytes(x, sizeof x);
}

void THash_RipeMD256::CompressBlock(const std::uint8_t* block) {
    std::uint32_t x[16];
    LoadWords(block, x);
    Line left{state_[0], state_[1], state_[2], state_[3]};
    Line right{state_[4], state_[5], state_[6], state_[7]};
    // After each round one chaining word crosses between the lines: A, B, C, D.
    std::uint32_t Line::*const exchanged[4] = {&Line::a, &Line::b, &Line::c, &Line::d};
    for (int round = 0; round < 4; ++round) {
        RunRound(round, left, right, x);
        // The lines mix only through these swaps; without them the halves of the state would be
        // two separate 128-bit hashes.
        std::swap(left.*exchanged[round], right.*exchanged[round]);
    }
    state_[0] += left.a;
    state_[1] += left.b;
    state_[2] += left.c;
    state_[3] += left.d;
    state_[4] += right.a;
    state_[5] += right.b;
    state_[6] += right.c;
    state_[7] += right.d;
    WipeBytes(x, sizeof x);
}

}  // namespace orlo::engine
