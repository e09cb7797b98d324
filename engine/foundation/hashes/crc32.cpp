// zlib's crc32 inverts on entry and exit; inverting around it yields the plain
// table-driven update that the file format uses. Where the processor multiplies
// carry-less (PCLMULQDQ), whole 16-byte pieces of at least 64 bytes are folded
// 64 bytes at a time and reduced to 32 bits (Barrett), which gives the same value
// as the table; zlib takes the bytes after them.
#include "engine/foundation/hashes/crc32.h"

#include <immintrin.h>
#include <zlib.h>

namespace orlo::engine {
namespace {

std::uint32_t TableCRC32(std::uint32_t crc, const std::uint8_t* bytes, std::int32_t size) {
    return ~static_cast<std::uint32_t>(
        crc32(~crc & 0xFFFFFFFFu, static_cast<const Bytef*>(bytes), static_cast<uInt>(size)));
}

#define ORLO_FOLDING __attribute__((target("pclmul,sse4.1")))

ORLO_FOLDING __m128i Load(const std::uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// One fold of x over 128 bits onto next.
ORLO_FOLDING __m128i Fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), next),
                         _mm_clmulepi64_si128(x, k, 0x00));
}

// The constants of the reflected polynomial 0xEDB88320: x^(4*128+32), x^(4*128-32),
// x^(128+32), x^(128-32) and x^64 modulo P, then P itself and the Barrett quotient.
// `size` is a multiple of 16, at least 64.
ORLO_FOLDING std::uint32_t FoldedCRC32(std::uint32_t crc, const std::uint8_t* bytes,
                                       std::int32_t size) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    __m128i x1 = _mm_xor_si128(Load(bytes), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = Load(bytes + 16), x3 = Load(bytes + 32), x4 = Load(bytes + 48);
    bytes += 64;
    size -= 64;
    for (; size >= 64; bytes += 64, size -= 64) {
        x1 = Fold(x1, k1k2, Load(bytes));
        x2 = Fold(x2, k1k2, Load(bytes + 16));
        x3 = Fold(x3, k1k2, Load(bytes + 32));
        x4 = Fold(x4, k1k2, Load(bytes + 48));
    }
    x1 = Fold(x1, k3k4, x2);
    x1 = Fold(x1, k3k4, x3);
    x1 = Fold(x1, k3k4, x4);
    for (; size >= 16; bytes += 16, size -= 16) x1 = Fold(x1, k3k4, Load(bytes));
    // 128 bits to 64, then to 32 by Barrett reduction.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5k0, 0x00),
                       _mm_srli_si128(x1, 4));
    __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), poly, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, q), 1));
}

#undef ORLO_FOLDING

bool CanFold() {
    static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return can;
}

}  // namespace

std::uint32_t UpdateCRC32(std::uint32_t crc, const void* buffer, std::int32_t size) {
    if (buffer == nullptr || size <= 0) return crc;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    if (size >= 64 && CRC32::FoldedAllowed && CanFold()) {
        const std::int32_t folded = size & ~15;
        crc = FoldedCRC32(crc, bytes, folded);
        bytes += folded;
        size -= folded;
        if (size == 0) return crc;
    }
    return TableCRC32(crc, bytes, size);
}

}  // namespace orlo::engine
