// Where the processor has SSSE3 (or AVX2), 32-byte pieces are summed in vector lanes: the
// byte sum by SAD against zero, the weighted sum (weights 32 down to 1) by multiply-add, and
// the first sum carried into the second as 32 times its value before each piece. At most 173
// pieces (5536 bytes) go between reductions, within zlib's bound of 5552 bytes for which no
// 32-bit sum overflows; zlib takes the bytes after the last whole piece. A piece is one AVX2
// register but two SSSE3 ones, whose two-operand forms also cost register copies: about 10
// instructions a piece against 23.
#include "engine/foundation/hashes/adler32.h"

#include <immintrin.h>
#include <zlib.h>

namespace orlo::engine {
namespace {

constexpr std::uint32_t kModulus = 65521;
constexpr std::size_t kPiece = 32;
constexpr std::size_t kPiecesPerReduction = 5552 / kPiece;

#define ORLO_SSSE3 __attribute__((target("ssse3")))
#define ORLO_AVX2 __attribute__((target("avx2")))

// What a run of pieces adds to the two sums, the first sum before the run not counted.
struct PieceSums {
    std::uint32_t bytes;
    std::uint32_t weighted;
};
using SumPieces = PieceSums (*)(const std::uint8_t* bytes, std::size_t pieces);

ORLO_SSSE3 std::uint32_t LaneSum(__m128i x) {
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(x));
}

ORLO_AVX2 std::uint32_t LaneSum(__m256i x) {
    return LaneSum(_mm_add_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1)));
}

ORLO_SSSE3 PieceSums SumPiecesSsse3(const std::uint8_t* bytes, std::size_t pieces) {
    const __m128i highWeights =
        _mm_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17);
    const __m128i lowWeights = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi16(1);
    // carried: the byte sum before each piece, counted 32 times at the end.
    __m128i carried = zero, bytesSum = zero, weighted = zero;
    for (std::size_t i = 0; i < pieces; ++i, bytes += kPiece) {
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16));
        carried = _mm_add_epi32(carried, bytesSum);
        bytesSum = _mm_add_epi32(bytesSum, _mm_sad_epu8(high, zero));
        bytesSum = _mm_add_epi32(bytesSum, _mm_sad_epu8(low, zero));
        weighted =
            _mm_add_epi32(weighted, _mm_madd_epi16(_mm_maddubs_epi16(high, highWeights), ones));
        weighted =
            _mm_add_epi32(weighted, _mm_madd_epi16(_mm_maddubs_epi16(low, lowWeights), ones));
    }
    return {LaneSum(bytesSum), LaneSum(_mm_add_epi32(_mm_slli_epi32(carried, 5), weighted))};
}

ORLO_AVX2 PieceSums SumPiecesAvx2(const std::uint8_t* bytes, std::size_t pieces) {
    const __m256i weights =
        _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                         13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i carried = zero, bytesSum = zero, weighted = zero;
    for (std::size_t i = 0; i < pieces; ++i, bytes += kPiece) {
        const __m256i piece = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
        carried = _mm256_add_epi32(carried, bytesSum);
        bytesSum = _mm256_add_epi32(bytesSum, _mm256_sad_epu8(piece, zero));
        weighted = _mm256_add_epi32(weighted,
                                    _mm256_madd_epi16(_mm256_maddubs_epi16(piece, weights), ones));
    }
    return {LaneSum(bytesSum), LaneSum(_mm256_add_epi32(_mm256_slli_epi32(carried, 5), weighted))};
}

#undef ORLO_SSSE3
#undef ORLO_AVX2

// `pieces` whole pieces of 32 bytes.
std::uint32_t VectorAdler32(std::uint32_t adler, const std::uint8_t* bytes, std::size_t pieces,
                            SumPieces sumPieces) {
    std::uint32_t sum1 = adler & 0xFFFF;
    std::uint32_t sum2 = adler >> 16;
    while (pieces > 0) {
        const std::size_t n = pieces < kPiecesPerReduction ? pieces : kPiecesPerReduction;
        const PieceSums sums = sumPieces(bytes, n);
        pieces -= n;
        bytes += n * kPiece;
        sum2 += static_cast<std::uint32_t>(sum1 * n * kPiece) + sums.weighted;
        sum1 += sums.bytes;
        sum1 %= kModulus;
        sum2 %= kModulus;
    }
    return sum1 | (sum2 << 16);
}

// The widest summing the processor has, nil without SSSE3.
SumPieces WidestSumPieces() {
    static const SumPieces widest = __builtin_cpu_supports("avx2")    ? SumPiecesAvx2
                                    : __builtin_cpu_supports("ssse3") ? SumPiecesSsse3
                                                                      : nullptr;
    return widest;
}

}  // namespace

std::uint32_t UpdateAdler32(std::uint32_t adler, const void* buffer, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    SumPieces sumPieces = size >= kPiece && Adler32::VectorAllowed ? WidestSumPieces() : nullptr;
    if (sumPieces == SumPiecesAvx2 && !Adler32::WideVectorAllowed) sumPieces = SumPiecesSsse3;
    if (sumPieces != nullptr) {
        const std::size_t pieces = size / kPiece;
        adler = VectorAdler32(adler, bytes, pieces, sumPieces);
        bytes += pieces * kPiece;
        size -= pieces * kPiece;
    }
    return static_cast<std::uint32_t>(adler32_z(adler, bytes, size));
}

}  // namespace orlo::engine
