// Key derivation, vector handling and the chaining modes of the cipher framework.
// Mode table (F = feedback register, E/D = block transforms):
//   0: C = E(P ^ F), F ^= C            1 (CBC): C = E(P ^ F), F = C
//   2 (CFB-8), 3 (OFB-8): per byte from E(F)[0]    4 (ECB): C = E(P)
//   5, 6, 7: data unchanged, only F accumulates (a MAC the engine never reads).
// A final piece shorter than a block (modes 0, 1, 4) is XORed with E(F).
#include "engine/foundation/ciphers/cipher.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace orlo::engine {

namespace {
// Bytes deciphered in one bulk call: a multiple of every block size.
constexpr std::int32_t kDecipherRun = 512;

// dest := a ^ b for a whole block (8 or 16 bytes), eight bytes at a time; dest may be a or
// b. Inlined in the chaining loops, where a call per block would cost as much as the AES
// instructions do.
inline void XorBlock(const std::uint8_t* a, const std::uint8_t* b, std::int32_t size,
                     std::uint8_t* dest) {
    // Size must be a multiple of 8, since a size of 12 would touch 16 bytes. Both words are loaded
    // before the store, which is what lets dest be one of the inputs; memcpy keeps unaligned
    // buffers legal.
    for (std::int32_t i = 0; i < size; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        x ^= y;
        std::memcpy(dest + i, &x, 8);
    }
}
}  // namespace

void ThrowCipherError(std::int32_t code, const std::string& message) {
    throw ECipherException(code, message);
}

TCipher::TCipher(const TCipherSizes& sizes, std::shared_ptr<TProtection> protection)
    : TProtection(std::move(protection)),
      sizes_(sizes),
      keyHashClass_(THash_RipeMD256::Create),
      scratchBlock_(static_cast<std::size_t>(sizes.blockSize)),
      initVector_(static_cast<std::size_t>(sizes.blockSize)),
      chainRegister_(static_cast<std::size_t>(sizes.blockSize), 0xFF) {
    initVector_.Fill(0xFF);  // the schedules of the classes start zero-filled
}

// Takes a bit number, not a mask: bit 1 changes the value 2.
void TCipher::SetStateFlag(std::uint32_t bit, bool value) {
    if (value) {
        stateFlags_ |= 1u << bit;
    } else {
        stateFlags_ &= ~(1u << bit);
    }
}

// The chaining mode and the key hash class survive, so a cipher can be keyed again without setting
// them anew.
void TCipher::Wipe() {
    SetStateFlag(kStateKeySet, false);
    SetStateFlag(kStateReady, false);
    scratchBlock_.Wipe();
    WipeKeySchedule();
    initVector_.Fill(0xFF);
    chainRegister_.Fill(0xFF);
}

void TCipher::SetChainMode(std::uint8_t mode) {
    if (mode > 7) throw std::invalid_argument("chaining mode above 7");
    chainMode_ = mode;
}

void TCipher::SetKeyHashClass(THashClass hashClass) {
    if (hashClass == nullptr) hashClass = THash_RipeMD256::Create;
    if (hashClass == keyHashClass_) return;
    // The old hasher goes now and KeyHash makes the new one on first use. Setting the class
    // already in force returns earlier and keeps the object.
    keyHasher_.reset();
    keyHashClass_ = hashClass;
}

THash& TCipher::KeyHash() {
    if (!keyHasher_) keyHasher_ = keyHashClass_();
    return *keyHasher_;
}

// Hashes the password, keys the cipher through the virtual Init and marks the key as set. With the
// 32-byte RIPEMD-256 digest, Blowfish (at most 56 key bytes) gets all 32 bytes.
void TCipher::InitKey(std::string_view password, const void* iv) {
    THash& hash = KeyHash();
    hash.Start();
    hash.Update(password.data(), static_cast<std::int32_t>(password.size()));
    hash.Finish();
    const std::int32_t digestSize = hash.DigestSize();
    TWipedBytes key(static_cast<std::size_t>(digestSize));
    std::memcpy(key.data(), hash.Digest(), key.size());
    hash.Start();  // the digest does not stay behind in the hash object
    Init(key.data(), std::min(digestSize, MaxKeySize()), iv);
    ResetChaining();
    // Has to follow Init, because the wipe in BeginInit clears this flag.
    SetStateFlag(kStateKeySet, true);
}

// Size is changed in the caller's variable, so an Init must call this before it copies key bytes;
// a negative size becomes 0.
void TCipher::BeginInit(std::int32_t& size) {
    SetStateFlag(kStateReady, false);
    Wipe();
    size = std::clamp(size, 0, MaxKeySize());
}

// Must run after the key schedule is built, as the branch without a vector enciphers with it. A
// given iv must supply a full block of bytes.
void TCipher::CompleteInit(const void* iv) {
    if (iv != nullptr) {
        std::memmove(initVector_.data(), iv, initVector_.size());
    } else {
        // The vector still holds the 0xFF bytes left by Wipe, so the result depends on the key
        // alone.
        EncryptBlock(initVector_.data());
    }
    std::memcpy(chainRegister_.data(), initVector_.data(), chainRegister_.size());
    SetStateFlag(kStateReady, true);
}

void TCipher::ResetChaining() {
    if (std::memcmp(chainRegister_.data(), initVector_.data(), initVector_.size()) != 0) {
        // The outgoing register stays in the scratch block only until the next operation that uses
        // that block.
        std::memcpy(scratchBlock_.data(), chainRegister_.data(), scratchBlock_.size());
        std::memcpy(chainRegister_.data(), initVector_.data(), chainRegister_.size());
    }
}

void TCipher::CheckReady() const {
    if (!GetStateFlag(kStateReady)) {
        ThrowCipherError(
            3, fmt::format("{} is not initialized call Init() or InitKey() before.", ClassName()));
    }
}

// Copies each block to its destination and transforms it there. In and out must be the same or not
// overlap at all: with a partial overlap, writing one block could spoil input not yet read.
void TCipher::EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::int32_t count) {
    const auto b = static_cast<std::size_t>(BlockSize());
    for (std::int32_t i = 0; i < count; ++i, in += b, out += b) {
        std::memmove(out, in, b);
        EncryptBlock(out);
    }
}

void TCipher::DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::int32_t count) {
    const auto b = static_cast<std::size_t>(BlockSize());
    for (std::int32_t i = 0; i < count; ++i, in += b, out += b) {
        std::memmove(out, in, b);
        DecryptBlock(out);
    }
}

// Works for both directions, since XOR with the same keystream undoes itself. With 16-byte blocks
// and 20 bytes of data, the last 4 bytes meet the first 4 of E(F). The register then takes in the
// whole keystream block and no data, so both sides end with the same F.
void TCipher::CodeTail(const std::uint8_t* in, std::uint8_t* out, std::int32_t n) {
    std::memcpy(scratchBlock_.data(), chainRegister_.data(), scratchBlock_.size());
    EncryptBlock(scratchBlock_.data());
    XorBlocks(in, scratchBlock_.data(), n, out);
    XorBlocks(chainRegister_.data(), scratchBlock_.data(), BlockSize(), chainRegister_.data());
}

// Enciphers a copy, so the register itself is unchanged. The full E(F) stays in the scratch block,
// which EncryptBuffer relies on for the tail of modes 5 and 6.
std::uint8_t TCipher::KeystreamByte() {
    std::memcpy(scratchBlock_.data(), chainRegister_.data(), scratchBlock_.size());
    EncryptBlock(scratchBlock_.data());
    return scratchBlock_[0];
}

void TCipher::FeedBack(const std::uint8_t* block) {
    if (chainMode_ == 0 || chainMode_ == 5) {
        XorBlock(chainRegister_.data(), block, BlockSize(), chainRegister_.data());
    } else {
        std::memcpy(chainRegister_.data(), block, chainRegister_.size());
    }
}

void TCipher::ShiftIn(std::uint8_t fed) {
    // The oldest byte drops off the front: 1 2 3 4 5 6 7 8 with 9 fed in becomes 2 3 4 5 6 7 8 9.
    // The ranges overlap, hence memmove.
    std::memmove(chainRegister_.data(), chainRegister_.data() + 1, chainRegister_.size() - 1);
    chainRegister_[chainRegister_.size() - 1] = fed;
}

// Modes 2, 3 and 7 go byte by byte; the others take whole blocks and then the tail. The register
// is not reset here, so consecutive calls form one chain, but a call with a partial block puts a
// tail step into that chain. Data split over calls must therefore be split the same way when it is
// deciphered.
void TCipher::EncryptBuffer(const void* source, void* dest, std::int32_t size) {
    CheckReady();
    const auto* in = static_cast<const std::uint8_t*>(source);
    auto* out = static_cast<std::uint8_t*>(dest);
    const std::int32_t b = BlockSize();
    std::uint8_t* f = chainRegister_.data();
    std::uint8_t* x = scratchBlock_.data();
    std::int32_t at = 0;
    switch (chainMode_) {
        case 2:
        case 3:
        case 7:
            for (; at < size; ++at) {
                const std::uint8_t k = KeystreamByte();
                const std::uint8_t c = in[at] ^ k;
                if (chainMode_ != 7) out[at] = c;
                // Mode 3 feeds back the keystream, which makes it independent of the data; modes 2
                // and 7 feed back the cipher byte, which mode 7 computes but does not write out.
                ShiftIn(chainMode_ == 3 ? k : c);
            }
            break;
        default:
            // In place, whole blocks of modes 0 and 1 go as one chain where the cipher runs one.
            if (chainMode_ <= 1 && in == out && size >= b &&
                EncryptChains(&out, 1, size / b, chainMode_ == 0, f)) {
                // Skips what the chain call has done: 40 bytes in 16-byte blocks give 32, so the
                // block loop is passed over and 8 bytes remain for the tail.
                at = size / b * b;
            }
            for (; at + b <= size; at += b) {
                switch (chainMode_) {
                    case 0:
                    case 1:
                    case 5:
                    case 6:
                        // The cipher block is formed in the scratch block and fed back from there,
                        // so writing over the input in place does no harm.
                        XorBlock(in + at, f, b, x);
                        EncryptBlock(x);
                        FeedBack(x);
                        if (chainMode_ <= 1) std::memcpy(out + at, x, static_cast<std::size_t>(b));
                        break;
                    case 4:
                        EncryptBlocks(in + at, out + at, 1);
                        break;
                    default:
                        break;
                }
            }
            if (at < size && chainMode_ <= 6) {
                if (chainMode_ >= 5) {
                    // Called for its side effect: it leaves E(F) in x, which the next line XORs
                    // into F.
                    KeystreamByte();  // the tail's bytes are not used
                    XorBlocks(f, x, b, f);
                } else {
                    CodeTail(in + at, out + at, size - at);
                }
            }
    }
    // The modes that leave data unchanged must still deliver it to a separate destination. The
    // clamp keeps a negative size from turning into a huge unsigned count.
    if (chainMode_ >= 5 && in != out)
        std::memmove(out, in, static_cast<std::size_t>(std::max(size, 0)));
}

void TCipher::EncryptBuffersFromVector(std::uint8_t* const* buffers, std::int32_t count,
                                       std::int32_t size) {
    // Needed here as well as in EncryptBuffer, because buffers that go through EncryptChains skip
    // that call.
    CheckReady();
    const std::int32_t b = BlockSize();
    const std::int32_t blocks = std::max(size, 0) / b;
    // Chains run together for blocks of up to 16 bytes (the triple-block DES has 24).
    std::array<std::uint8_t, kChainLanes * 16> feedback{};
    // Ten buffers go as groups of 4, 4 and 2. A single one left over takes the EncryptBuffer path.
    for (std::int32_t at = 0; at < count; at += kChainLanes) {
        const std::int32_t lanes = std::min(count - at, kChainLanes);
        // The feedback array has 16 bytes for each lane, so four lanes of 24-byte blocks would not
        // fit; those ciphers go one buffer at a time.
        const bool together = lanes > 1 && chainMode_ <= 1 && blocks > 0 && b <= 16;
        for (std::int32_t l = 0; together && l < lanes; ++l) {
            std::memcpy(feedback.data() + l * b, initVector_.data(), static_cast<std::size_t>(b));
        }
        // On false the buffers are still untouched, so the loop below can encipher them from the
        // start.
        const bool chained = together && EncryptChains(buffers + at, lanes, blocks, chainMode_ == 0,
                                                       feedback.data());
        for (std::int32_t l = 0; l < lanes; ++l) {
            ResetChaining();
            if (!chained) {
                EncryptBuffer(buffers[at + l], buffers[at + l], size);
                continue;
            }
            // Loads the register with the end of this lane's own chain, which CodeTail needs for
            // the partial block. After the last lane it also leaves the chaining as one-by-one
            // calls would.
            std::memcpy(chainRegister_.data(), feedback.data() + l * b,
                        static_cast<std::size_t>(b));
            if (blocks * b < size) {
                std::uint8_t* tail = buffers[at + l] + blocks * b;
                CodeTail(tail, tail, size - blocks * b);
            }
        }
    }
    WipeBytes(feedback.data(), feedback.size());
}

void TCipher::DecryptBuffer(const void* source, void* dest, std::int32_t size) {
    // In mode 3 the keystream does not depend on the data, so enciphering again restores it. Modes
    // 5 to 7 only accumulate over the data, which is the same work in both directions.
    if (chainMode_ == 3 || chainMode_ >= 5) {
        EncryptBuffer(source, dest, size);
        return;
    }
    CheckReady();
    const auto* in = static_cast<const std::uint8_t*>(source);
    auto* out = static_cast<std::uint8_t*>(dest);
    const std::int32_t b = BlockSize();
    std::uint8_t* f = chainRegister_.data();
    std::int32_t at = 0;
    if (chainMode_ == 2) {
        for (; at < size; ++at) {
            const std::uint8_t k = KeystreamByte();
            // The cipher byte is saved before out is written, since both may be the same address,
            // and it is what goes into the register.
            const std::uint8_t c = in[at];
            ShiftIn(c);
            out[at] = c ^ k;
        }
        return;
    }
    // The blocks are deciphered a run at a time (unlike enciphering, no block waits for
    // the one before); the run's cipher text is kept apart, as out may be in and the
    // feedback takes the cipher blocks.
    std::array<std::uint8_t, kDecipherRun> cipherRun{};
    // Whole blocks only: 32 of 16 bytes, or 21 of 24 bytes, which fill 504 of the 512.
    const std::int32_t runBlocks = kDecipherRun / b;
    while (at + b <= size) {
        const std::int32_t blocks = std::min(runBlocks, (size - at) / b);
        const std::int32_t bytes = blocks * b;
        std::memcpy(cipherRun.data(), in + at, static_cast<std::size_t>(bytes));
        DecryptBlocks(cipherRun.data(), out + at, blocks);
        if (chainMode_ != 4) {
            for (std::int32_t i = 0; i < bytes; i += b) {
                // F still holds the feedback from the preceding cipher block, also across runs, so
                // the XOR must come before FeedBack moves it on.
                XorBlock(out + at + i, f, b, out + at + i);
                FeedBack(cipherRun.data() + i);
            }
        }
        at += bytes;
    }
    WipeBytes(cipherRun.data(), cipherRun.size());
    // After the whole blocks F equals what enciphering had at this point, so CodeTail produces the
    // same keystream.
    if (at < size) CodeTail(in + at, out + at, size - at);
}

void TCipher::RestartOrRandomize(TProtectionAction action) {
    // Hashing leaves the register alone, so it can run without disturbing a chain.
    if (action == ActionHash) return;
    if (action == ActionWipe) {
        RandomizeBytes(TimeSeed(), chainRegister_.data(), BlockSize());
    } else {
        ResetChaining();
    }
}

void TCipher::BeginProcess(TProtectionAction action) {
    // Checked first, so a cipher without a key throws before the register or the base class state
    // changes.
    CheckReady();
    RestartOrRandomize(action);
    TProtection::BeginProcess(action);
}

void TCipher::EndProcess(TProtectionAction action) {
    // The reverse order of BeginProcess: the base class finishes before the register is restarted
    // or randomized.
    TProtection::EndProcess(action);
    RestartOrRandomize(action);
}

// Enciphering runs the base class step first and the cipher last; deciphering removes the cipher
// first, so the layers come off in reverse order. When HasAction rejects the action, only the base
// class step runs.
void TCipher::ProcessChunk(std::uint8_t* buffer, std::int32_t size, TProtectionAction action) {
    if (action == ActionDecrypt) {
        if (HasAction(action)) DecryptBuffer(buffer, buffer, size);
        TProtection::ProcessChunk(buffer, size, action);
    } else {
        TProtection::ProcessChunk(buffer, size, action);
        if (HasAction(action)) EncryptBuffer(buffer, buffer, size);
    }
}

}  // namespace orlo::engine
