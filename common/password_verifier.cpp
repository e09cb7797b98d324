/*
 * Builds and checks salted password verifiers held as one text of scheme, iteration count, salt
 * and key. Making one draws a random salt and derives a key; checking parses the text, derives
 * again with the stored salt, count and key length, and compares. Parse alone decides what is well
 * formed, so recognising, checking and converting agree.
 */
#include "common/password_verifier.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cctype>
#include <charconv>
#include <stdexcept>
#include <vector>

#include "common/hex_text.h"
#include "platform/os/secure_random.h"

namespace orlo::common {
namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256$";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kMaxBytes = 64;
// Limits the count both when a verifier is made and when one is read, and so bounds the time of
// one check.
constexpr std::int32_t kMaxIterations = 10000000;

struct Verifier {
    std::int32_t iterations = 0;
    std::string salt;
    std::string key;
};

std::string Derive(std::string_view password, std::string_view salt, std::int32_t iterations,
                   std::size_t length) {
    std::string key(length, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(),
                          static_cast<int>(length),
                          reinterpret_cast<unsigned char*>(key.data())) != 1) {
        throw std::runtime_error("The password verifier could not be computed");
    }
    return key;
}

// Bytes of an even-length hex text of 1 to kMaxBytes bytes; nothing otherwise.
std::optional<std::string> HexBytes(std::string_view hex) {
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 2 * kMaxBytes) return std::nullopt;
    // HexToText counts a bad digit as 0, so without this test a damaged text would pass as a
    // different salt or key.
    for (char digit : hex) {
        if (std::isxdigit(static_cast<unsigned char>(digit)) == 0) return std::nullopt;
    }
    return HexToText(hex);
}

std::optional<Verifier> Parse(std::string_view stored) {
    if (stored.substr(0, kScheme.size()) != kScheme) return std::nullopt;
    stored.remove_prefix(kScheme.size());
    const std::size_t first = stored.find('$');
    const std::size_t second = stored.find('$', first == std::string_view::npos ? 0 : first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) return std::nullopt;
    Verifier verifier;
    const std::string_view count = stored.substr(0, first);
    const auto [end, error] =
        std::from_chars(count.data(), count.data() + count.size(), verifier.iterations);
    // from_chars stops at the first non-digit without an error, so the end is compared as well:
    // "100x" is refused.
    if (error != std::errc() || end != count.data() + count.size() || verifier.iterations < 1 ||
        verifier.iterations > kMaxIterations) {
        return std::nullopt;
    }
    std::optional<std::string> salt = HexBytes(stored.substr(first + 1, second - first - 1));
    // The key runs to the end of the text, so a further "$" lands in it and fails the digit test.
    std::optional<std::string> key = HexBytes(stored.substr(second + 1));
    if (!salt || !key) return std::nullopt;
    verifier.salt = std::move(*salt);
    verifier.key = std::move(*key);
    return verifier;
}

}  // namespace

std::string MakePasswordVerifier(std::string_view password, std::int32_t iterations) {
    if (iterations < 1 || iterations > kMaxIterations) {
        throw std::invalid_argument("Password iterations out of range");
    }
    std::string salt(kSaltBytes, '\0');
    platform::FillRandom(salt.data(), salt.size());
    // With the default 100000 iterations the text has 118 characters: 14 for the scheme, 6 for the
    // count, 32 and 64 hex digits and 2 separators.
    return std::string(kScheme) + std::to_string(iterations) + "$" + TextToHex(salt) + "$" +
           TextToHex(Derive(password, salt, iterations, kKeyBytes));
}

bool IsPasswordVerifier(std::string_view stored) {
    return Parse(stored).has_value();
}

bool CheckPassword(std::string_view password, std::string_view stored) {
    const std::optional<Verifier> verifier = Parse(stored);
    if (!verifier) return false;
    // Deriving as many bytes as the stored key has gives the comparison equal sizes and lets keys
    // of other lengths than kKeyBytes still check.
    const std::string key =
        Derive(password, verifier->salt, verifier->iterations, verifier->key.size());
    // CRYPTO_memcmp takes the same time wherever the bytes differ.
    return CRYPTO_memcmp(key.data(), verifier->key.data(), key.size()) == 0;
}

std::optional<std::string> VerifierForStoredPassword(std::string_view stored) {
    // An existing verifier gives nothing, so a repeated conversion does not wrap a verifier in
    // another one.
    if (stored.empty() || IsPasswordVerifier(stored)) return std::nullopt;
    return MakePasswordVerifier(stored);
}

}  // namespace orlo::common
