// The operator password as it is stored and sent: never the clear text but a
// salted verifier, PBKDF2 with HMAC-SHA-256, written as one self-describing text
//   pbkdf2-sha256$<iterations>$<salt, hex>$<derived key, hex>
// so that a stored verifier keeps checking after the default iteration count
// grows. Made and checked only here; the console, the client and the installer
// share it. An empty stored text means that no password is set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orlo::common {

inline constexpr std::int32_t kPasswordIterations = 100000;

// A verifier of the password with a fresh random 16-byte salt.
std::string MakePasswordVerifier(std::string_view password,
                                 std::int32_t iterations = kPasswordIterations);

// Whether the text is a well-formed verifier (see CheckPassword).
bool IsPasswordVerifier(std::string_view stored);

// Whether the password matches the stored verifier; false for any text that is
// not a well-formed verifier (iterations 1 to 10^7, salt and key 1 to 64 bytes).
bool CheckPassword(std::string_view password, std::string_view stored);

// What a stored text must become: the verifier of a clear password found from an
// older program, nothing when it is already a verifier or empty.
std::optional<std::string> VerifierForStoredPassword(std::string_view stored);

}  // namespace orlo::common
