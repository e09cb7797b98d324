// Enciphering of page bodies and of the header's password check block: every buffer on
// its own under the algorithm code and the password text, so a page can be read
// without any other. False when the cipher failed; an unknown code is refused by the
// callers before it gets here.
#pragma once

#include <cstdint>
#include <string>

namespace orlo::engine {

// Highest encryption algorithm code.
inline constexpr std::uint8_t kMaxCipherID = 7;

bool EncipherPage(std::uint8_t cipherId, void* buffer, std::int32_t size,
                  const std::string& passwordText);
bool DecipherPage(std::uint8_t cipherId, void* buffer, std::int32_t size,
                  const std::string& passwordText);

}  // namespace orlo::engine
