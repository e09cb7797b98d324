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

#include <cstdint>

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
    template <typename Unit>
    int Compare(const Unit* a, std::int32_t lengthA, const Unit* b, std::int32_t lengthB,
                int levels) const;

  private:
    static constexpr int kMaxContractions = 64;

    void Build(const UCollator* collator);
    // The unit starting at text[at] (a character or a contraction's index past 127); `at`
    // moves past it.
    template <bool kContractions, typename Unit>
    int UnitAt(const Unit* text, std::int32_t length, std::int32_t& at) const;
    template <bool kContractions, typename Unit>
    int CompareLevel(const std::uint8_t* ranks, const Unit* a, std::int32_t lengthA, const Unit* b,
                     std::int32_t lengthB) const;
    template <bool kContractions, typename Unit>
    int CompareLevels(const Unit* a, std::int32_t lengthA, const Unit* b, std::int32_t lengthB,
                      int levels) const;

    bool usable_ = false;
    bool hasContractions_ = false;
    // For each first character, a bit per contraction it starts.
    std::uint64_t contractionsFrom_[128] = {};
    char contractionSecond_[kMaxContractions] = {};
    // ranks_[level][unit]: units 0-127 are the characters, 128 on the contractions.
    std::uint8_t ranks_[3][128 + kMaxContractions] = {};
};

}  // namespace orlo::engine
