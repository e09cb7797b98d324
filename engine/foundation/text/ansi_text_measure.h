// The length of a zero-ended single-byte text and where its first byte outside ASCII
// (0x80 and above) stands, found in one pass eight bytes at a time. A text is read no
// further than its limit: key parts and record slots end there without a zero.
#pragma once

#include <cstdint>
#include <cstring>

namespace orlo::engine {

struct AnsiTextMeasure {
    // Bytes before the first zero, at most the limit.
    std::int32_t length;
    // The offset of the first byte of 0x80 or above, or `length` when there is none.
    std::int32_t firstHigh;

    // Whether the first `count` bytes (count <= length) are all ASCII.
    bool AsciiUpTo(std::int32_t count) const { return firstHigh >= count; }

    static AnsiTextMeasure Of(const char* text, std::int32_t limit) {
        constexpr std::uint64_t kOnes = 0x0101010101010101u;
        constexpr std::uint64_t kHighs = 0x8080808080808080u;
        std::int32_t at = 0;
        for (; at + 8 <= limit; at += 8) {
            std::uint64_t word;
            std::memcpy(&word, text + at, sizeof word);
            if ((word & kHighs) != 0) break;
            // With no high bit set, the lowest marked byte is the first zero (little-endian).
            const std::uint64_t zeros = (word - kOnes) & ~word & kHighs;
            if (zeros != 0) {
                const std::int32_t length = at + __builtin_ctzll(zeros) / 8;
                return {length, length};
            }
        }
        std::int32_t firstHigh = -1;
        for (; at < limit && text[at] != 0; ++at) {
            if (firstHigh < 0 && static_cast<unsigned char>(text[at]) >= 0x80) firstHigh = at;
        }
        return {at, firstHigh < 0 ? at : firstHigh};
    }
};

}  // namespace orlo::engine
