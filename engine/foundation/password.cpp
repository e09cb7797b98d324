// Page cipher: one fresh cipher object per buffer, keyed from the password by the
// algorithm's hash, run in mode 0 from an all-0xFF vector.
#include "engine/foundation/password.h"

#include <cstring>
#include <memory>
#include <vector>

#include "engine/foundation/byte_helpers.h"
#include "engine/foundation/cipher_blowfish.h"
#include "engine/foundation/cipher_des.h"
#include "engine/foundation/cipher_rijndael.h"
#include "engine/foundation/cipher_square.h"
#include "engine/foundation/cipher_twofish.h"

namespace orlo::engine {
namespace {

// One row of the cipher table: the public name, the factory for a fresh cipher object and the hash
// that turns the password into its key.
struct Algorithm {
    const char* name;
    std::shared_ptr<TCipher> (*create)();
    THashClass keyHash;
};

template <typename C>
std::shared_ptr<TCipher> Make() {
    return TCipher::Create<C>();
}

// The cipher ID is the index, so the order of the rows must stay as it is. IDs 0 and 1 share one
// cipher class and differ in the hash, whose 128-bit or 256-bit digest sets the key material.
// Raising kMaxCipherID without adding a row would leave a null factory here.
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

bool RunPageCipher(bool encipher, std::uint8_t cipherID, void* buffer, std::int32_t size,
                   std::string_view passwordText) {
    // A null buffer is accepted only with size 0. The ID is checked before it indexes the table.
    if (cipherID > kMaxCipherID || size < 0 || (buffer == nullptr && size > 0)) return false;
    try {
        const Algorithm& algorithm = kAlgorithms[cipherID];
        // Keying once with the class's own hash gives the same key, vector and
        // feedback as keying first under RIPEMD-256 and then again.
        std::shared_ptr<TCipher> cipher = algorithm.create();
        cipher->SetKeyHashClass(algorithm.keyHash);
        cipher->InitKey(passwordText, cipher->InitVector());
        // The cipher works on a copy, and the caller's buffer is written only after it succeeds,
        // so a throw leaves the page as it was.
        TWipedBytes work(static_cast<std::size_t>(size));
        if (size > 0) std::memcpy(work.data(), buffer, work.size());
        if (encipher) {
            cipher->EncryptBuffer(work.data(), work.data(), size);
        } else {
            cipher->DecryptBuffer(work.data(), work.data(), size);
        }
        if (size > 0) std::memcpy(buffer, work.data(), work.size());
        return true;
    } catch (...) {
        // Any exception becomes false; the caller learns that the page was not processed, but not
        // why.
        return false;
    }
}

}  // namespace

std::string_view CipherAlgorithmName(std::uint8_t cipherID) {
    // An ID past the table gives an empty view, not an error.
    return cipherID <= kMaxCipherID ? kAlgorithms[cipherID].name : std::string_view();
}

bool EncipherPage(std::uint8_t cipherID, void* buffer, std::int32_t size,
                  std::string_view passwordText) {
    return RunPageCipher(true, cipherID, buffer, size, passwordText);
}

// Keys the cipher just as EncipherPage does, so it needs the same ID and password to get the page
// back.
bool DecipherPage(std::uint8_t cipherID, void* buffer, std::int32_t size,
                  std::string_view passwordText) {
    return RunPageCipher(false, cipherID, buffer, size, passwordText);
}

}  // namespace orlo::engine
