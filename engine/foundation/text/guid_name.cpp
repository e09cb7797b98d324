#include "engine/foundation/text/guid_name.h"

#include <cstdint>

#include "platform/os/secure_random.h"

namespace orlo::engine {

std::string GenerateGuidName(std::string_view prefix) {
    std::uint8_t bytes[16];
    platform::FillRandom(bytes, sizeof bytes);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4: random
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name(prefix);
    name += '{';
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) name += '-';
        name += kHex[bytes[i] >> 4];
        name += kHex[bytes[i] & 0x0F];
    }
    name += '}';
    return name;
}

}  // namespace orlo::engine
