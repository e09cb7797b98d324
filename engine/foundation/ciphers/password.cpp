// Page cipher: a cipher object keyed from the password by the algorithm's hash, run in
// mode 0 from an all-0xFF vector restarted for each buffer.
#include "engine/foundation/ciphers/password.h"

#include <cstring>
#include <memory>
#include <vector>

#include "engine/foundation/ciphers/cipher_blowfish.h"
#include "engine/foundation/ciphers/cipher_des.h"
#include "engine/foundation/ciphers/cipher_rijndael.h"
#include "engine/foundation/ciphers/cipher_square.h"
#include "engine/foundation/ciphers/cipher_twofish.h"
#include "engine/foundation/hashes/byte_helpers.h"

namespace orlo::engine {
namespace {

// Turns an algorithm code and a password into a keyed cipher and runs buffers through it. The
// member functions check their arguments and then go through Key, which reuses the kept cipher
// while code and password stay the same. EncipherPage and DecipherPage take the same path on a
// temporary object, so they key afresh on each call. The code is also the index into kAlgorithms,
// so it has to be range-checked before the table is read.
struct Algorithm {
    const char* name;
    std::shared_ptr<TCipher> (*create)();
    THashClass keyHash;
};

template <typename C>
std::shared_ptr<TCipher> Make() {
    return TCipher::Create<C>();
}

// The row number is the algorithm code, so reordering rows would make stored pages unreadable. The
// two Rijndael rows, like the two Twofish rows, create the same class and differ in the hash
// alone: RIPEMD-128 yields 16 bytes, RIPEMD-256 yields 32.
const Algorithm kAlgorithms[kMaxCipherID + 1] = {
    {"Rijndael_128", Make<TCipher_Rijndael>, THash_RipeMD128::Create},
    {"Rijndael_256", Make<TCipher_Rijndael>, THash_RipeMD256::Create},
    {"DES_Single", Make<TCipher_1DES>, THash_RipeMD128::Create},
    {"DES_Triple", Make<TCipher_3TDES>, THash_RipeMD128::Create},
    {"Blowfish", Make<TCipher_Blowfish>, THash_RipeMD256::Create},
    {"Twofish_128", Make<TCipher_Twofish>, THash_RipeMD128::Create},
    {"Twofish_256", Make<TCipher_Twofish>, THash_RipeMD256::Create},
    {"Square", Make<TCipher_Square>, THash_RipeMD128::Create},
};

// A cipher of the code keyed for the password: keying once with the class's own hash
// gives the same key, vector and feedback as keying first under RIPEMD-256 and then again.
std::shared_ptr<TCipher> KeyedCipher(std::uint8_t cipherID, std::string_view passwordText) {
    const Algorithm& algorithm = kAlgorithms[cipherID];
    std::shared_ptr<TCipher> cipher = algorithm.create();
    // Must precede InitKey, which derives the key from the password text with this hash.
    cipher->SetKeyHashClass(algorithm.keyHash);
    cipher->InitKey(passwordText, cipher->InitVector());
    return cipher;
}

}  // namespace

std::string_view CipherAlgorithmName(std::uint8_t cipherID) {
    return cipherID <= kMaxCipherID ? kAlgorithms[cipherID].name : std::string_view();
}

bool EncipherPage(std::uint8_t cipherID, void* buffer, std::int32_t size,
                  std::string_view passwordText) {
    return TPageCipher().Encipher(cipherID, buffer, size, passwordText);
}

bool DecipherPage(std::uint8_t cipherID, void* buffer, std::int32_t size,
                  std::string_view passwordText) {
    return TPageCipher().Decipher(cipherID, buffer, size, passwordText);
}

TPageCipher::TPageCipher() = default;
TPageCipher::~TPageCipher() = default;

bool TPageCipher::Encipher(std::uint8_t cipherID, void* buffer, std::int32_t size,
                           std::string_view passwordText) {
    return Run(true, cipherID, buffer, size, passwordText);
}

bool TPageCipher::Decipher(std::uint8_t cipherID, void* buffer, std::int32_t size,
                           std::string_view passwordText) {
    return Run(false, cipherID, buffer, size, passwordText);
}

bool TPageCipher::EncipherAll(std::uint8_t cipherID, std::uint8_t* const* buffers,
                              std::int32_t count, std::int32_t size,
                              std::string_view passwordText) {
    // All buffers are checked before the first is touched, so a null one late in the list cannot
    // leave earlier ones enciphered.
    for (std::int32_t i = 0; i < count; ++i) {
        if (size < 0 || (buffers[i] == nullptr && size > 0)) return false;
    }
    if (!Key(cipherID, passwordText)) return false;
    cipher_->EncryptBuffersFromVector(buffers, count, size);
    return true;
}

// Only keying can fail: once keyed, the buffer is worked in place.
bool TPageCipher::Run(bool encipher, std::uint8_t cipherID, void* buffer, std::int32_t size,
                      std::string_view passwordText) {
    if (size < 0 || (buffer == nullptr && size > 0) || !Key(cipherID, passwordText)) return false;
    // The cipher outlives the call, so without this the feedback left by the previous buffer would
    // carry into this one.
    cipher_->ResetChaining();
    if (encipher) {
        cipher_->EncryptBuffer(buffer, buffer, size);
    } else {
        cipher_->DecryptBuffer(buffer, buffer, size);
    }
    return true;
}

bool TPageCipher::Key(std::uint8_t cipherID, std::string_view passwordText) {
    if (cipherID > kMaxCipherID) return false;
    // Sizes are compared first, so memcmp reads equally long texts; an empty text skips it because
    // its data pointer may be null.
    const bool samePassword =
        password_.size() == passwordText.size() &&
        (passwordText.empty() ||
         std::memcmp(password_.data(), passwordText.data(), passwordText.size()) == 0);
    if (!cipher_ || id_ != cipherID || !samePassword) {
        // Dropped before keying starts: if anything below throws, cipher_ stays null and the next
        // call keys again.
        cipher_.reset();
        try {
            std::shared_ptr<TCipher> cipher = KeyedCipher(cipherID, passwordText);
            TWipedBytes password(passwordText.size());
            if (!passwordText.empty()) {
                std::memcpy(password.data(), passwordText.data(), passwordText.size());
            }
            password_ = password;
            id_ = cipherID;
            // Set last, after the steps that can throw, so a non-null cipher_ always matches id_
            // and password_.
            cipher_ = std::move(cipher);
        } catch (...) {
            return false;
        }
    }
    return true;
}

}  // namespace orlo::engine
