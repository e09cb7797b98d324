// The order a collator gives texts of ASCII characters only, kept as ranks per level and
// compared without ICU. Each ASCII character, and each two-character ASCII contraction
// (Czech "ch", Danish "aa"), is one unit with one rank per level, taken from the collator
// itself by comparing the units as texts; a completely ignorable character ranks 0 at every
// level. The ranks answer exactly as the collator only where (1) every unit is one collation
// element or none, (2) no ASCII-only contraction is longer than two characters and none
// depends on a preceding character, (3) the levels compare position by position: no
// backwards secondary, no case level, no numeric ordering. Usable() says whether they hold.
#pragma once

#include <unicode/ucol.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace orlo::engine {

class AsciiCollationRanks {
  public:
    AsciiCollationRanks() = default;
    // From the locale's collator at tertiary strength.
    explicit AsciiCollationRanks(const UCollator* collator);

    bool Usable() const { return usable_; }
    // The levels a comparison compares: a case-insensitive one leaves out the tertiary.
    static int Levels(bool caseInsensitive) { return caseInsensitive ? 2 : 3; }

    // -1, 0 or 1 as the collator orders the two texts when it compares `levels` levels
    // (2: primary and secondary, 3: tertiary too). Every unit of both texts is below 0x80.
    // Inline for its most frequent answer: texts that first differ in two characters of
    // different primary ranks.
    template <typename Unit>
    int Compare(const Unit* a, std::int32_t lengthA, const Unit* b, std::int32_t lengthB,
                int levels) const;

    // Off: with contractions the texts are read from their first characters, and every
    // comparison walks the levels, as before.
    static inline bool FirstDifferenceAllowed = true;

  private:
    static constexpr int kMaxContractions = 64;

    void Build(const UCollator* collator);
    // The count of leading units two texts share, up to `length`; eight bytes at a time,
    // where the lowest differing byte of the words (little-endian) is the first differing unit.
    template <typename Unit>
    static std::int32_t CommonStart(const Unit* a, const Unit* b, std::int32_t length);
    // The unit starting at text[at] (a character or a contraction's index past 127); `at`
    // moves past it.
    template <bool kContractions, typename Unit>
    int UnitAt(const Unit* text, std::int32_t length, std::int32_t& at) const;
    template <bool kContractions, typename Unit>
    int CompareLevel(const std::uint8_t* ranks, const Unit* a, std::int32_t lengthA, const Unit* b,
                     std::int32_t lengthB) const;
    // The last position at or before `at` where a unit starts in every text that has
    // text[0, at) for its start.
    template <typename Unit>
    std::int32_t UnitStartAtOrBefore(const Unit* text, std::int32_t at) const;
    // The comparison of texts with contractions that share their units before `start`.
    template <typename Unit>
    int CompareFromUnitStart(const Unit* a, std::int32_t lengthA, const Unit* b,
                             std::int32_t lengthB, std::int32_t start, int levels) const;
    template <bool kContractions, typename Unit>
    int CompareLevels(const Unit* a, std::int32_t lengthA, const Unit* b, std::int32_t lengthB,
                      int levels) const;
    // Compare for texts that share their first `start` units, past the inline answer.
    template <typename Unit>
    int CompareAfterCommonStart(const Unit* a, std::int32_t lengthA, const Unit* b,
                                std::int32_t lengthB, std::int32_t start, int levels) const;

    bool usable_ = false;
    bool hasContractions_ = false;
    // For each first character, a bit per contraction it starts.
    std::uint64_t contractionsFrom_[128] = {};
    char contractionSecond_[kMaxContractions] = {};
    // ranks_[level][unit]: units 0-127 are the characters, 128 on the contractions.
    std::uint8_t ranks_[3][128 + kMaxContractions] = {};
};

template <typename Unit>
std::int32_t AsciiCollationRanks::CommonStart(const Unit* a, const Unit* b, std::int32_t length) {
    std::int32_t at = 0;
    constexpr std::int32_t kWord = sizeof(std::uint64_t) / sizeof(Unit);
    for (; at + kWord <= length; at += kWord) {
        std::uint64_t x, y;
        std::memcpy(&x, a + at, sizeof x);
        std::memcpy(&y, b + at, sizeof y);
        if (x != y)
            return at + static_cast<std::int32_t>(__builtin_ctzll(x ^ y) / (8 * sizeof(Unit)));
    }
    while (at < length && a[at] == b[at]) ++at;
    return at;
}

template <typename Unit>
int AsciiCollationRanks::Compare(const Unit* a, std::int32_t lengthA, const Unit* b,
                                 std::int32_t lengthB, int levels) const {
    const std::int32_t start = CommonStart(a, b, std::min(lengthA, lengthB));
    // Without contractions a unit is a character, so the first differing characters are the
    // first differing units: where they differ in primary rank and neither is ignorable, the
    // primary level has its answer there, and a lower level never overrides it.
    if (FirstDifferenceAllowed && !hasContractions_ && start < lengthA && start < lengthB) {
        const unsigned x = ranks_[0][static_cast<std::make_unsigned_t<Unit>>(a[start])];
        const unsigned y = ranks_[0][static_cast<std::make_unsigned_t<Unit>>(b[start])];
        if (x != y && x != 0 && y != 0) return x < y ? -1 : 1;
    }
    return CompareAfterCommonStart(a, lengthA, b, lengthB, start, levels);
}

}  // namespace orlo::engine
