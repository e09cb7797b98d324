// Rijndael tables are computed once from GF(2^8) (polynomial 0x11B): the S-box
// as inverse plus affine map, and four round tables per direction. Round keys
// are big-endian column words; decryption uses the equivalent inverse cipher.
// AES keys (16, 24 bytes) take runs of independent blocks to libcrypto's ECB transform in one
// call; single blocks and chains of every key go to the processor's AES instructions where
// present (a library call per block costs more than the block): an instruction is one standard
// round under any round key, so the engine's own expansion keeps its bytes.
#include "engine/foundation/ciphers/cipher_rijndael.h"

#include <openssl/evp.h>

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Only chooses which versions of the processor helpers are compiled. Whether the running machine
// has the instructions is asked at run time by ProcessorHasAes, so both conditions must hold
// before an intrinsic runs.
#define ORLO_PROCESSOR_AES 1
#endif

namespace orlo::engine {

// Holds one libcrypto context per direction, keyed once by Init so that later calls do no key
// setup. The cipher drops the object when Init returns false, so Encrypt and Decrypt only meet
// contexts that were fully set up.
class TCipher_Rijndael::Library {
  public:
    // False when libcrypto refuses: the tables serve instead.
    bool Init(const std::uint8_t* key, std::int32_t size) {
        // The caller passes 4 * nk with nk 4 or 6, so size is 16 or 24 here. Any other value would
        // take the 192-bit branch and read 24 key bytes.
        const EVP_CIPHER* aes = size == 16 ? EVP_aes_128_ecb() : EVP_aes_192_ecb();
        // The null test comes first because a context allocation can fail. Padding must be off:
        // with it on, a decrypting update holds back its last block, and Run would see fewer bytes
        // than it asked for.
        return encrypt_ && decrypt_ &&
               EVP_EncryptInit_ex(encrypt_.get(), aes, nullptr, key, nullptr) == 1 &&
               EVP_DecryptInit_ex(decrypt_.get(), aes, nullptr, key, nullptr) == 1 &&
               EVP_CIPHER_CTX_set_padding(encrypt_.get(), 0) == 1 &&
               EVP_CIPHER_CTX_set_padding(decrypt_.get(), 0) == 1;
    }
    // Whole blocks in place.
    void Encrypt(std::uint8_t* blocks, std::int32_t count) {
        Run(encrypt_.get(), blocks, count, EVP_EncryptUpdate);
    }
    void Decrypt(std::uint8_t* blocks, std::int32_t count) {
        Run(decrypt_.get(), blocks, count, EVP_DecryptUpdate);
    }

  private:
    // Contexts are wiped by libcrypto when freed.
    struct Free {
        void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
    };
    using Update = int (*)(EVP_CIPHER_CTX*, unsigned char*, int*, const unsigned char*, int);
    static void Run(EVP_CIPHER_CTX* context, std::uint8_t* blocks, std::int32_t count,
                    Update update) {
        if (count <= 0) return;
        int produced = 0;
        // Input and output are the same buffer, and a short result counts as failure: 3 blocks
        // must produce exactly 48 bytes. The product is an int, so count has to stay below 2^27.
        if (update(context, blocks, &produced, blocks, 16 * count) != 1 || produced != 16 * count) {
            ThrowCipherError(4, "AES block transform failed");
        }
    }

    std::unique_ptr<EVP_CIPHER_CTX, Free> encrypt_{EVP_CIPHER_CTX_new()};
    std::unique_ptr<EVP_CIPHER_CTX, Free> decrypt_{EVP_CIPHER_CTX_new()};
};
namespace {

// Each te entry joins the S-box and the column mix for one state byte, and td does the same for
// the inverse direction, so a round on a column costs four lookups and four XORs, the last with
// the round key.
struct AesTables {
    std::uint8_t sbox[256];
    std::uint8_t inverse[256];
    std::uint32_t te[4][256];
    std::uint32_t td[4][256];

    // Shift-and-add product. Bit 7 is tested before the shift because the cast back to a byte
    // drops it; 0x1B is the polynomial without its top bit. Mul(0x80, 2) shifts 0x80 out, leaves
    // 0x1B, and returns that.
    static std::uint8_t Mul(std::uint8_t a, std::uint8_t b) {
        std::uint8_t r = 0;
        while (b != 0) {
            if (b & 1) r ^= a;
            a = static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
            b >>= 1;
        }
        return r;
    }

    AesTables() {
        for (int x = 0; x < 256; ++x) {
            std::uint8_t inv = 0;
            // Searches for the y with x * y = 1. Zero has no inverse, so the search is skipped and
            // inv stays 0, which makes sbox[0] equal to 0x63.
            for (int y = 1; y < 256 && x != 0; ++y) {
                if (Mul(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)) == 1) {
                    inv = static_cast<std::uint8_t>(y);
                    break;
                }
            }
            std::uint8_t s = inv;
            // XORs the inverse with itself rotated left by 1 to 4 bits. For x = 1 the inverse is
            // 1, the XOR gives 0x1F, and the constant below turns it into 0x7C.
            for (int r = 1; r <= 4; ++r) {
                s ^= static_cast<std::uint8_t>((inv << r) | (inv >> (8 - r)));
            }
            s ^= 0x63;
            sbox[x] = s;
            // The S-box is a permutation, so this fills every slot of inverse, but only once the
            // loop has ended. The round tables need the complete array and therefore get a loop of
            // their own.
            inverse[s] = static_cast<std::uint8_t>(x);
        }
        for (int x = 0; x < 256; ++x) {
            const std::uint8_t s = sbox[x], i = inverse[x];
            // The mix column (2, 1, 1, 3) times s as a big-endian word. For x = 0, s is 0x63 and e
            // is 0xC66363A5.
            const std::uint32_t e = std::uint32_t{Mul(s, 2)} << 24 | std::uint32_t{s} << 16 |
                                    std::uint32_t{s} << 8 | Mul(s, 3);
            const std::uint32_t d = std::uint32_t{Mul(i, 14)} << 24 |
                                    std::uint32_t{Mul(i, 9)} << 16 |
                                    std::uint32_t{Mul(i, 13)} << 8 | Mul(i, 11);
            for (int t = 0; t < 4; ++t) {
                // Table t serves state row t: the same column turned down by t bytes, so te[1][0]
                // is 0xA5C66363.
                te[t][x] = Ror32(e, 8 * t);
                td[t][x] = Ror32(d, 8 * t);
            }
        }
    }

    std::uint32_t SubWord(std::uint32_t w) const {
        return std::uint32_t{sbox[w >> 24]} << 24 | std::uint32_t{sbox[(w >> 16) & 255]} << 16 |
               std::uint32_t{sbox[(w >> 8) & 255]} << 8 | sbox[w & 255];
    }

    // The td tables already contain the inverse S-box. Passing each byte through sbox first
    // cancels it and leaves the bare inverse column mix, which is what a round key needs.
    std::uint32_t InvMixColumn(std::uint32_t w) const {
        return td[0][sbox[w >> 24]] ^ td[1][sbox[(w >> 16) & 255]] ^ td[2][sbox[(w >> 8) & 255]] ^
               td[3][sbox[w & 255]];
    }
};

const AesTables& Tables() {
    // Built on the first call; the language makes the initialization of a local static happen once
    // even when threads race for it.
    static const AesTables tables;
    return tables;
}

inline std::uint32_t Byte(std::uint32_t w, int n) {
    // n counts from the most significant byte: Byte(0x11223344, 1) is 0x22.
    return (w >> (24 - 8 * n)) & 255;
}

// Round keys (rounds + 1 of 16 bytes, state order) and whole blocks in place. Decryption takes
// the equivalent inverse cipher's keys, as the tables do. Blocks run four at a time: one
// block's rounds wait on each other, independent blocks overlap.
#ifdef ORLO_PROCESSOR_AES
bool ProcessorHasAes() {
    static const bool has = __builtin_cpu_supports("aes") != 0;
    return has;
}

template <bool kEncrypt>
__attribute__((target("aes,sse2"))) void RunOnProcessor(const std::uint8_t* keyBytes, int rounds,
                                                        std::uint8_t* blocks, std::int32_t count) {
    // Fourteen rounds, the largest count Init sets, need 15 keys.
    __m128i keys[15];
    for (int r = 0; r <= rounds; ++r) {
        keys[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keyBytes + 16 * r));
    }
    auto* at = reinterpret_cast<__m128i*>(blocks);
    constexpr int kLanes = 4;
    for (std::int32_t i = 0; i < count;) {
        // Fewer than four remaining blocks go one at a time: a count of 6 runs as 4, 1, 1.
        const int lanes = count - i >= kLanes ? kLanes : 1;
        __m128i s[kLanes];
        for (int l = 0; l < lanes; ++l) s[l] = _mm_xor_si128(_mm_loadu_si128(at + i + l), keys[0]);
        for (int r = 1; r < rounds; ++r) {
            for (int l = 0; l < lanes; ++l) {
                // The decrypting instruction applies the inverse column mix before it XORs the
                // key, so the middle keys must already have been through InvMixColumn, as Init
                // arranges.
                s[l] = kEncrypt ? _mm_aesenc_si128(s[l], keys[r]) : _mm_aesdec_si128(s[l], keys[r]);
            }
        }
        // The last round has no column mix, hence the separate instruction and the loop above
        // stopping one round early.
        for (int l = 0; l < lanes; ++l) {
            s[l] = kEncrypt ? _mm_aesenclast_si128(s[l], keys[rounds])
                            : _mm_aesdeclast_si128(s[l], keys[rounds]);
            _mm_storeu_si128(at + i + l, s[l]);
        }
        i += lanes;
    }
}

// Whole blocks of up to four buffers, each chained from its register (C = E(P ^ F), then
// F ^= C or F = C): one chain's blocks wait on each other, the chains' rounds overlap.
template <bool kXorFeedback>
__attribute__((target("aes,sse2"))) void ChainOnProcessor(const std::uint8_t* keyBytes, int rounds,
                                                          std::uint8_t* const* buffers, int lanes,
                                                          std::int32_t blocks,
                                                          std::uint8_t* feedback) {
    __m128i keys[15];
    for (int r = 0; r <= rounds; ++r) {
        keys[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keyBytes + 16 * r));
    }
    constexpr int kLanes = 4;
    // lanes must not exceed four, the size of these arrays.
    __m128i f[kLanes], s[kLanes];
    for (int l = 0; l < lanes; ++l) {
        f[l] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(feedback + 16 * l));
    }
    for (std::int32_t i = 0; i < blocks; ++i) {
        for (int l = 0; l < lanes; ++l) {
            const __m128i plain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffers[l]) + i);
            // The chaining register and the first round key are both plain XORs, so they can be
            // merged in either order.
            s[l] = _mm_xor_si128(_mm_xor_si128(plain, f[l]), keys[0]);
        }
        for (int r = 1; r < rounds; ++r) {
            for (int l = 0; l < lanes; ++l) s[l] = _mm_aesenc_si128(s[l], keys[r]);
        }
        for (int l = 0; l < lanes; ++l) {
            s[l] = _mm_aesenclast_si128(s[l], keys[rounds]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(buffers[l]) + i, s[l]);
            f[l] = kXorFeedback ? _mm_xor_si128(f[l], s[l]) : s[l];
        }
    }
    // Writing the registers back lets a later call continue each chain from where this one
    // stopped.
    for (int l = 0; l < lanes; ++l) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(feedback + 16 * l), f[l]);
    }
}
#else
// Returning false keeps processorRounds_ false in Init, so the empty templates below are never
// reached.
bool ProcessorHasAes() {
    return false;
}

template <bool kEncrypt>
void RunOnProcessor(const std::uint8_t*, int, std::uint8_t*, std::int32_t) {}

template <bool kXorFeedback>
void ChainOnProcessor(const std::uint8_t*, int, std::uint8_t* const*, int, std::int32_t,
                      std::uint8_t*) {}
#endif

}  // namespace

TCipher_Rijndael::TCipher_Rijndael(std::shared_ptr<TProtection> protection)
    : TCipher({16, 32}, std::move(protection)) {}

// Defined here because deleting library_ needs the complete Library type. The wipe is called from
// this destructor since the override is out of reach once the base destructor runs.
TCipher_Rijndael::~TCipher_Rijndael() {
    WipeKeySchedule();
}

// Clears the library object and the flag together with the keys, so nothing still selects a path
// whose key bytes are gone.
void TCipher_Rijndael::WipeKeySchedule() {
    library_.reset();
    WipeBytes(encryptKeys_.data(), sizeof encryptKeys_);
    WipeBytes(decryptKeys_.data(), sizeof decryptKeys_);
    WipeBytes(encryptBytes_.data(), sizeof encryptBytes_);
    WipeBytes(decryptBytes_.data(), sizeof decryptBytes_);
    processorRounds_ = false;
    roundCount_ = 0;
}

void TCipher_Rijndael::Init(const void* key, std::int32_t size, const void* iv) {
    BeginInit(size);
    const AesTables& t = Tables();
    // The key length rounds up to the next AES size: 5 bytes give 10 rounds, 20 give 12 and 25
    // give 14. That makes nk 4, 6 or 8 and total 44, 52 or 60 words, the last filling the key
    // arrays exactly.
    roundCount_ = size <= 16 ? 10 : size <= 24 ? 12 : 14;
    const int nk = roundCount_ - 6;
    const int total = 4 * (roundCount_ + 1);
    std::uint8_t padded[32] = {};
    std::memcpy(padded, key, static_cast<std::size_t>(size));
    // Longer keys stay away from libcrypto, which would expand them its own way and produce other
    // bytes. If Init is refused, the reset leaves the processor or table path to serve the key.
    if (UseLibrary && nk <= 6) {  // AES-128 or AES-192 under the zero-padded key
        library_ = std::make_unique<Library>();
        if (!library_->Init(padded, 4 * nk)) library_.reset();
    }
    std::uint32_t w[8];
    for (int j = 0; j < nk; ++j) w[j] = LoadBE32(padded + 4 * j);
    WipeBytes(padded, sizeof padded);
    std::uint8_t rcon = 1;
    // Each pass stores nk words and derives the next nk from them. The bound on made + j cuts the
    // last group short: with nk = 6 the ninth pass starts at word 48 and stores only 4 words.
    for (int made = 0; made < total; made += nk) {
        for (int j = 0; j < nk && made + j < total; ++j) encryptKeys_[made + j] = w[j];
        // Next group from this one, in place.
        w[0] ^= t.SubWord(Rol32(w[nk - 1], 8)) ^ std::uint32_t{rcon} << 24;
        // Doubling in the field gives 1, 2, 4 up to 0x80, then 0x1B and 0x36, so the constant
        // still fits a byte.
        rcon = AesTables::Mul(rcon, 2);
        // Runs upward because every word needs its already updated neighbour.
        for (int j = 1; j < nk; ++j) w[j] ^= w[j - 1];
        if (nk == 8) {
            // The engine's own step: words 4 to 7 are chained a second time.
            w[4] ^= t.SubWord(w[3]);
            // w[5] already contains old w[5] ^ old w[4] ^ w[3]. XORing in the new w[4] cancels the
            // last two, leaving old w[5] ^ SubWord(w[3]).
            for (int j = 5; j < 8; ++j) w[j] ^= w[j - 1];
        }
    }
    WipeBytes(w, sizeof w);
    const int rounds = roundCount_;
    // Decryption takes the round keys backwards: with 10 rounds, its round 1 uses encryption words
    // 36 to 39. The first and last keys stay as they are because no column mix lies between them
    // and the ends of the cipher.
    for (int r = 0; r <= rounds; ++r) {
        for (int c = 0; c < 4; ++c) {
            const std::uint32_t k = encryptKeys_[4 * (rounds - r) + c];
            decryptKeys_[4 * r + c] = (r == 0 || r == rounds) ? k : t.InvMixColumn(k);
        }
    }
    // UseLibrary = false turns this path off as well as libcrypto, which is what leaves the tables
    // alone in charge.
    if (UseLibrary && ProcessorHasAes()) {
        for (int word = 0; word < 4 * (rounds + 1); ++word) {
            StoreBE32(encryptBytes_.data() + 4 * word, encryptKeys_[word]);
            StoreBE32(decryptBytes_.data() + 4 * word, decryptKeys_[word]);
        }
        processorRounds_ = true;
    }
    CompleteInit(iv);
}

void TCipher_Rijndael::EncryptBlocks(const std::uint8_t* in, std::uint8_t* out,
                                     std::int32_t count) {
    // With neither fast path the base class handles the run. Otherwise libcrypto comes first, the
    // reverse of the preference in EncryptBlock, because one call covers many blocks.
    if (!library_ && !processorRounds_) {
        TCipher::EncryptBlocks(in, out, count);
        return;
    }
    // Both fast paths work in place, so the input is moved to out first; memmove allows the two
    // ranges to overlap.
    if (in != out) std::memmove(out, in, static_cast<std::size_t>(16 * count));
    if (library_) {
        library_->Encrypt(out, count);
    } else {
        RunOnProcessor<true>(encryptBytes_.data(), roundCount_, out, count);
    }
}

void TCipher_Rijndael::DecryptBlocks(const std::uint8_t* in, std::uint8_t* out,
                                     std::int32_t count) {
    if (!library_ && !processorRounds_) {
        TCipher::DecryptBlocks(in, out, count);
        return;
    }
    if (in != out) std::memmove(out, in, static_cast<std::size_t>(16 * count));
    // For keys above 24 bytes library_ is null, so these runs take the processor branch.
    if (library_) {
        library_->Decrypt(out, count);
    } else {
        RunOnProcessor<false>(decryptBytes_.data(), roundCount_, out, count);
    }
}

bool TCipher_Rijndael::EncryptChains(std::uint8_t* const* buffers, std::int32_t lanes,
                                     std::int32_t blocks, bool xorFeedback,
                                     std::uint8_t* feedback) {
    // False means nothing was touched: buffers and feedback are as they were and the caller must
    // do the chaining itself.
    if (!processorRounds_ || lanes > kChainLanes) return false;
    if (xorFeedback) {
        ChainOnProcessor<true>(encryptBytes_.data(), roundCount_, buffers, lanes, blocks, feedback);
    } else {
        ChainOnProcessor<false>(encryptBytes_.data(), roundCount_, buffers, lanes, blocks,
                                feedback);
    }
    return true;
}

void TCipher_Rijndael::EncryptBlock(std::uint8_t* block) {
    // The three paths give the same bytes; the tables below run only when neither of the others is
    // set up for this key.
    if (processorRounds_) {
        RunOnProcessor<true>(encryptBytes_.data(), roundCount_, block, 1);
        return;
    }
    if (library_) {
        library_->Encrypt(block, 1);
        return;
    }
    const AesTables& t = Tables();
    const std::uint32_t* rk = encryptKeys_.data();
    std::uint32_t s[4], n[4];
    for (int c = 0; c < 4; ++c) s[c] = LoadBE32(block + 4 * c) ^ rk[c];
    for (int r = 1; r < roundCount_; ++r) {
        rk += 4;
        for (int c = 0; c < 4; ++c) {
            // Taking row j from column c + j performs the row shift, and the mask wraps it: for c
            // = 3, row 1 comes from column 0.
            n[c] = t.te[0][Byte(s[c], 0)] ^ t.te[1][Byte(s[(c + 1) & 3], 1)] ^
                   t.te[2][Byte(s[(c + 2) & 3], 2)] ^ t.te[3][Byte(s[(c + 3) & 3], 3)] ^ rk[c];
        }
        // Every new column reads all four old ones, so results collect in n and replace s only
        // when the round is complete.
        std::memcpy(s, n, sizeof s);
    }
    rk += 4;
    for (int c = 0; c < 4; ++c) {
        // The final round uses the bare S-box, since te would add a column mix that this round
        // does not have.
        n[c] = (std::uint32_t{t.sbox[Byte(s[c], 0)]} << 24 |
                std::uint32_t{t.sbox[Byte(s[(c + 1) & 3], 1)]} << 16 |
                std::uint32_t{t.sbox[Byte(s[(c + 2) & 3], 2)]} << 8 |
                t.sbox[Byte(s[(c + 3) & 3], 3)]) ^
               rk[c];
        StoreBE32(block + 4 * c, n[c]);
    }
}

void TCipher_Rijndael::DecryptBlock(std::uint8_t* block) {
    if (processorRounds_) {
        RunOnProcessor<false>(decryptBytes_.data(), roundCount_, block, 1);
        return;
    }
    if (library_) {
        library_->Decrypt(block, 1);
        return;
    }
    const AesTables& t = Tables();
    const std::uint32_t* rk = decryptKeys_.data();
    std::uint32_t s[4], n[4];
    for (int c = 0; c < 4; ++c) s[c] = LoadBE32(block + 4 * c) ^ rk[c];
    for (int r = 1; r < roundCount_; ++r) {
        rk += 4;
        for (int c = 0; c < 4; ++c) {
            // The rows shift the other way here: c + 3 modulo 4 is c - 1, so for c = 0 row 1 comes
            // from column 3.
            n[c] = t.td[0][Byte(s[c], 0)] ^ t.td[1][Byte(s[(c + 3) & 3], 1)] ^
                   t.td[2][Byte(s[(c + 2) & 3], 2)] ^ t.td[3][Byte(s[(c + 1) & 3], 3)] ^ rk[c];
        }
        std::memcpy(s, n, sizeof s);
    }
    rk += 4;
    for (int c = 0; c < 4; ++c) {
        // As in encryption, the last round leaves out the mix and so reads the plain inverse
        // S-box.
        n[c] = (std::uint32_t{t.inverse[Byte(s[c], 0)]} << 24 |
                std::uint32_t{t.inverse[Byte(s[(c + 3) & 3], 1)]} << 16 |
                std::uint32_t{t.inverse[Byte(s[(c + 2) & 3], 2)]} << 8 |
                t.inverse[Byte(s[(c + 1) & 3], 3)]) ^
               rk[c];
        StoreBE32(block + 4 * c, n[c]);
    }
}

}  // namespace orlo::engine
