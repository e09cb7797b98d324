// The password record of an encrypted database and the page cipher: each buffer
// (a page body or the header's check block) is enciphered on its own under the
// algorithm code 0-7, with key = the first bytes of the code's hash of the
// password, feedback starting at one block of 0xFF bytes, and chaining mode 0.
// The same password, code and plain bytes always give the same cipher bytes:
// stored files depend on it (and it is why the format is weak: no salt, fixed IV).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/foundation/hashes/byte_helpers.h"

namespace orlo::engine {

class TCipher;

struct TZEMPassword {
    std::string Password;        // empty: the database is not encrypted
    std::uint8_t Algorithm = 0;  // encryption algorithm code 0..7
};

constexpr std::uint8_t kMaxCipherID = 7;

// The engine's name of an algorithm code ("Rijndael_128" ... "Square"); empty above 7.
std::string_view CipherAlgorithmName(std::uint8_t cipherID);

// Enciphers / deciphers size bytes in place. False, with the buffer unchanged, for
// a code above 7 or any failure on the way: the work is done on a copy that
// replaces the buffer only when complete.
bool EncipherPage(std::uint8_t cipherID, void* buffer, std::int32_t size,
                  std::string_view passwordText);
bool DecipherPage(std::uint8_t cipherID, void* buffer, std::int32_t size,
                  std::string_view passwordText);

// The page cipher of one open database: keyed on first use and again only when the code
// or the password changes; each buffer restarts the chaining at the vector, giving the
// same bytes as EncipherPage and DecipherPage. Not shared between threads.
class TPageCipher {
  public:
    TPageCipher();
    ~TPageCipher();
    TPageCipher(const TPageCipher&) = delete;
    TPageCipher& operator=(const TPageCipher&) = delete;

    bool Encipher(std::uint8_t cipherID, void* buffer, std::int32_t size,
                  std::string_view passwordText);
    bool Decipher(std::uint8_t cipherID, void* buffer, std::int32_t size,
                  std::string_view passwordText);
    // Count buffers of size bytes each, as Encipher on each in turn; where the cipher runs
    // several chains at once, they go through it together. False, with every buffer
    // unchanged, where Encipher would fail.
    bool EncipherAll(std::uint8_t cipherID, std::uint8_t* const* buffers, std::int32_t count,
                     std::int32_t size, std::string_view passwordText);

  private:
    // Keys cipher_ for the code and password unless it is keyed so; false when that fails.
    bool Key(std::uint8_t cipherID, std::string_view passwordText);
    bool Run(bool encipher, std::uint8_t cipherID, void* buffer, std::int32_t size,
             std::string_view passwordText);

    std::shared_ptr<TCipher> cipher_;  // keyed for id_ and password_, or null
    std::uint8_t id_ = 0;
    TWipedBytes password_;
};

}  // namespace orlo::engine
