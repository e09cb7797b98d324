// Byte helpers shared by the hashes and block ciphers: XOR and compare of byte
// runs, 32-bit rotations and byte swaps, big-endian word access, the
// time-seeded pseudo-random fill (little-endian access is in little_endian.h), and a byte buffer
// that wipes itself (with a wipe the compiler cannot drop) whenever it is resized or destroyed.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orlo::engine {

// Dest[i] := A[i] XOR B[i] for i below count; dest may be a or b.
void XorBlocks(const void* a, const void* b, std::int32_t count, void* dest);

inline std::uint32_t Rol32(std::uint32_t value, std::uint32_t bits) {
    return std::rotl(value, static_cast<int>(bits % 32));
}
inline std::uint32_t Ror32(std::uint32_t value, std::uint32_t bits) {
    return std::rotr(value, static_cast<int>(bits % 32));
}

std::uint32_t ByteSwap32(std::uint32_t value);

inline std::uint32_t LoadBE32(const std::uint8_t* p) {
    return std::uint32_t{p[3]} | std::uint32_t{p[2]} << 8 | std::uint32_t{p[1]} << 16 |
           std::uint32_t{p[0]} << 24;
}
inline void StoreBE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// For each byte: the seed's low byte is XORed into it, the seed advances as
// seed * 134775813 + 1, and the byte becomes the seed's top byte. Returns the
// final seed; nothing happens for a null buffer or a count below 1.
std::uint32_t RandomizeBytes(std::uint32_t seed, void* buffer, std::int32_t count);

// Milliseconds of the UTC day XORed with both halves of a monotonic counter.
std::uint32_t TimeSeed();

// Overwrites with zeros in a way the optimiser must keep.
void WipeBytes(void* buffer, std::size_t size);

// Owned bytes for key material: wiped before release and on destruction.
class TWipedBytes {
  public:
    TWipedBytes() = default;
    explicit TWipedBytes(std::size_t size, std::uint8_t fill = 0) : bytes_(size, fill) {}
    TWipedBytes(const TWipedBytes&) = default;
    TWipedBytes& operator=(const TWipedBytes& other);
    ~TWipedBytes() { Wipe(); }

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
    std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }
    void Wipe() { WipeBytes(bytes_.data(), bytes_.size()); }
    void Fill(std::uint8_t value);

  private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace orlo::engine
