#include "engine/foundation/text/guid_name.h"

#include <cstdint>

#include "platform/os/secure_random.h"

namespace orlo::engine {
namespace {

// SplitMix64's finaliser: a bijection on 64 bits that spreads every input bit.
std::uint64_t Mix(std::uint64_t x) {
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// A thread's source of GUID bytes: 128 bits from the kernel at its first name (and again
// after a fork), then a counter mixed with them, instead of a system call per name. Eight
// bytes that the version and variant leave whole hold a bijection of the counter, so a
// thread never repeats a name; threads and processes differ by their random keys, as GUIDs
// drawn from the kernel would.
struct GuidStream {
    std::uint64_t key[2] = {0, 0};
    std::uint64_t counter = 0;
    std::uint64_t generation = 0;
    bool seeded = false;

    void Next(std::uint8_t (&bytes)[16]) {
        const std::uint64_t now = platform::ForkGeneration();
        if (!seeded || generation != now) {
            platform::FillRandom(key, sizeof key);
            counter = 0;
            generation = now;
            seeded = true;
        }
        ++counter;
        // Bytes 6 and 8 carry the version and the variant.
        static constexpr int kWhole[8] = {0, 1, 2, 3, 4, 5, 9, 10};
        static constexpr int kRest[8] = {6, 7, 8, 11, 12, 13, 14, 15};
        const std::uint64_t unique = Mix(key[0] + counter);
        const std::uint64_t rest = Mix(key[1] ^ Mix(counter));
        for (int i = 0; i < 8; ++i) {
            bytes[kWhole[i]] = static_cast<std::uint8_t>(unique >> (8 * i));
            bytes[kRest[i]] = static_cast<std::uint8_t>(rest >> (8 * i));
        }
    }
};

}  // namespace

std::string GuidName(std::string_view prefix, const std::uint8_t (&bytes)[16]) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (!GuidNames::FormattedInPlaceAllowed) {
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
    // Sized once and written in place: growing it a character at a time took three blocks.
    std::string name(prefix.size() + kGuidTextLength, '-');
    prefix.copy(name.data(), prefix.size());
    char* out = name.data() + prefix.size();
    *out++ = '{';
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) ++out;  // over the hyphen already there
        *out++ = kHex[bytes[i] >> 4];
        *out++ = kHex[bytes[i] & 0x0F];
    }
    *out = '}';
    return name;
}

std::string GenerateGuidName(std::string_view prefix) {
    thread_local GuidStream stream;
    std::uint8_t bytes[16];
    stream.Next(bytes);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4: random
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return GuidName(prefix, bytes);
}

}  // namespace orlo::engine
