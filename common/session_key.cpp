/*
 * Draws 32 random bits and writes them as hex text for use as a key.
 */
#include "common/session_key.h"

#include <cstdint>

#include "common/hex_text.h"
#include "platform/os/secure_random.h"

namespace orlo::common {

std::string NewSessionKeyText() {
    std::uint32_t bits = 0;
    platform::FillRandom(&bits, sizeof bits);
    return IntToHexSigned(static_cast<std::int32_t>(bits));
}

}  // namespace orlo::common
