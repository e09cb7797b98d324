// Implementation of the shared byte helpers.
#include "engine/foundation/hashes/byte_helpers.h"

#include <string.h>  // explicit_bzero

#include <chrono>
#include <cstring>
#include <ctime>

namespace orlo::engine {

// XORs byte runs, fills buffers from a seed, derives such a seed from two clocks and zeroes
// memory. The seeded fill hands back its last seed, so one long run can be produced in several
// calls. TWipedBytes builds its copy assignment on the wipe.
void XorBlocks(const void* a, const void* b, std::int32_t count, void* dest) {
    const auto* pa = static_cast<const std::uint8_t*>(a);
    const auto* pb = static_cast<const std::uint8_t*>(b);
    auto* pd = static_cast<std::uint8_t*>(dest);
    for (std::int32_t i = 0; i < count; ++i) pd[i] = pa[i] ^ pb[i];
}

std::uint32_t ByteSwap32(std::uint32_t value) {
    return __builtin_bswap32(value);
}

std::uint32_t RandomizeBytes(std::uint32_t seed, void* buffer, std::int32_t count) {
    if (buffer == nullptr || count < 1) return seed;
    auto* p = static_cast<std::uint8_t*>(buffer);
    for (std::int32_t i = 0; i < count; ++i) {
        p[i] ^= static_cast<std::uint8_t>(seed);
        // Wraps modulo 2^32: seed 1 becomes 0x08088406, so the byte stored next is 0x08.
        seed = seed * 134775813u + 1u;
        p[i] = static_cast<std::uint8_t>(seed >> 24);
    }
    return seed;
}

std::uint32_t TimeSeed() {
    using namespace std::chrono;
    const auto now = system_clock::now().time_since_epoch();
    const auto msOfDay = duration_cast<milliseconds>(now).count() % (24LL * 60 * 60 * 1000);
    const auto counter = static_cast<std::uint64_t>(
        duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
    return static_cast<std::uint32_t>(msOfDay) ^ static_cast<std::uint32_t>(counter) ^
           static_cast<std::uint32_t>(counter >> 32);
}

void WipeBytes(void* buffer, std::size_t size) {
    if (buffer != nullptr && size > 0) explicit_bzero(buffer, size);
}

TWipedBytes& TWipedBytes::operator=(const TWipedBytes& other) {
    if (this != &other) {
        // Assigning the vector may free its old block, so the old bytes are zeroed first. The self
        // check above matters because this wipe would otherwise clear the source as well.
        Wipe();
        bytes_ = other.bytes_;
    }
    return *this;
}

void TWipedBytes::Fill(std::uint8_t value) {
    std::memset(bytes_.data(), value, bytes_.size());
}

}  // namespace orlo::engine
