/*
 * Turns a collator into small rank tables once, then orders ASCII texts from those tables alone.
 * Build leaves at the first property the tables cannot express, and since it sets usable_ last, an
 * early exit leaves the object unusable, possibly with half-filled tables. A comparison drops the
 * start both texts share, backs up to a place where a unit surely begins, and walks the remaining
 * units once per level until one level differs. Comparisons only read the tables.
 */
#include "engine/foundation/text/ascii_collation_ranks.h"

#include <unicode/uset.h>

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace orlo::engine {

namespace {

// As a unique_ptr deleter it releases the set on every early return of Build.
struct SetCloser {
    void operator()(USet* set) const { uset_close(set); }
};
using SetHolder = std::unique_ptr<USet, SetCloser>;

struct CollatorCloser {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};
using CollatorHolder = std::unique_ptr<UCollator, CollatorCloser>;

template <typename Unit>
unsigned Code(Unit unit) {
    return static_cast<std::make_unsigned_t<Unit>>(unit);
}

bool AllAscii(const char16_t* text, std::int32_t length) {
    return std::all_of(text, text + length, [](char16_t unit) { return unit < 0x80; });
}

// Lengths are passed explicitly, so the unit for character 0 is compared as a one-character text
// and not taken for a terminator.
UCollationResult Collate(const UCollator* collator, const std::u16string& a,
                         const std::u16string& b) {
    return ucol_strcoll(collator, a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                        static_cast<std::int32_t>(b.size()));
}

}  // namespace

AsciiCollationRanks::AsciiCollationRanks(const UCollator* collator) {
    Build(collator);
}

void AsciiCollationRanks::Build(const UCollator* collator) {
    UErrorCode status = U_ZERO_ERROR;
    // A stronger collator could tell apart texts that three levels of ranks call equal.
    if (ucol_getAttribute(collator, UCOL_STRENGTH, &status) != UCOL_TERTIARY) return;
    for (UColAttribute positional :
         {UCOL_FRENCH_COLLATION, UCOL_CASE_LEVEL, UCOL_NUMERIC_COLLATION}) {
        if (ucol_getAttribute(collator, positional, &status) != UCOL_OFF) return;
    }
    SetHolder contractions(uset_openEmpty()), withPrefixes(uset_openEmpty()),
        expansions(uset_openEmpty());
    ucol_getContractionsAndExpansions(collator, contractions.get(), expansions.get(), false,
                                      &status);
    // The second set also lists strings with their preceding context. One found here but not in
    // contractions therefore depends on what stands before it, which the loop below uses to refuse
    // it.
    ucol_getContractionsAndExpansions(collator, withPrefixes.get(), nullptr, true, &status);
    if (U_FAILURE(status)) return;

    std::vector<std::u16string> units;
    for (char16_t c = 0; c < 128; ++c) {
        // An ASCII character that expands to several collation elements cannot be described by one
        // rank per level.
        if (uset_contains(expansions.get(), c)) return;
        units.emplace_back(1, c);
    }
    const std::int32_t items = uset_getItemCount(withPrefixes.get());
    for (std::int32_t i = 0; i < items; ++i) {
        UChar32 start, end;
        char16_t text[8];
        const std::int32_t length =
            uset_getItem(withPrefixes.get(), i, &start, &end, text,
                         static_cast<std::int32_t>(std::size(text)), &status);
        // A text too long for the buffer is refused whatever its characters.
        if (U_FAILURE(status)) return;
        // Length 0 marks a range of single characters, not a string. Strings with a non-ASCII
        // character cannot occur in the texts compared here, so they do no harm.
        if (length == 0 || !AllAscii(text, length)) continue;
        // A context of preceding characters, a contraction of three or more, or one that
        // expands has no single rank of its own.
        if (!uset_containsString(contractions.get(), text, length) || length != 2 ||
            uset_containsString(expansions.get(), text, length) ||
            units.size() == 128 + kMaxContractions) {
            return;
        }
        // The index doubles as a bit number in a 64-bit mask, hence the limit of 64. If "ch" is
        // the first one accepted, it gets index 0, sets bit 0 for 'c', stores 'h' and becomes unit
        // 128.
        const int index = static_cast<int>(units.size()) - 128;
        contractionsFrom_[text[0]] |= std::uint64_t{1} << index;
        contractionSecond_[index] = static_cast<char>(text[1]);
        units.emplace_back(text, 2);
    }
    hasContractions_ = units.size() > 128;

    // Units equal to the empty text at the tertiary level are ignorable at every level;
    // one that is ignorable at the primary level only has no single rank per level.
    std::vector<int> ranked;
    const std::u16string empty;
    UCollator* tertiary = const_cast<UCollator*>(collator);
    // Clones, because the strength is changed on them and the caller's collator has to stay as it
    // is.
    CollatorHolder levels[2] = {CollatorHolder(ucol_clone(collator, &status)),
                                CollatorHolder(ucol_clone(collator, &status))};
    if (U_FAILURE(status)) return;
    ucol_setAttribute(levels[0].get(), UCOL_STRENGTH, UCOL_PRIMARY, &status);
    ucol_setAttribute(levels[1].get(), UCOL_STRENGTH, UCOL_SECONDARY, &status);
    if (U_FAILURE(status)) return;
    for (int unit = 0; unit < static_cast<int>(units.size()); ++unit) {
        // Left out of ranked, the unit keeps the 0 its table entries start with, which
        // CompareLevel skips.
        if (Collate(tertiary, units[unit], empty) == UCOL_EQUAL) continue;
        if (Collate(levels[0].get(), units[unit], empty) == UCOL_EQUAL) return;
        ranked.push_back(unit);
    }
    const UCollator* byLevel[3] = {levels[0].get(), levels[1].get(), tertiary};
    for (int level = 0; level < 3; ++level) {
        const UCollator* at = byLevel[level];
        // Sorting brings units that are equal at this level next to each other, so the loop below
        // needs to compare neighbours only.
        std::stable_sort(ranked.begin(), ranked.end(), [&](int x, int y) {
            return Collate(at, units[x], units[y]) == UCOL_LESS;
        });
        int rank = 0;
        for (std::size_t i = 0; i < ranked.size(); ++i) {
            // Ranks start at 1, as 0 means ignorable, and equal neighbours share one. For a, A, b
            // with case differing only at the tertiary level, the primary ranks are 1, 1, 2 and
            // the tertiary 1, 2, 3. At most 192 units exist, so a byte holds every rank.
            if (i == 0 || Collate(at, units[ranked[i - 1]], units[ranked[i]]) != UCOL_EQUAL) ++rank;
            ranks_[level][ranked[i]] = static_cast<std::uint8_t>(rank);
        }
    }
    usable_ = true;
}

template <bool kContractions, typename Unit>
int AsciiCollationRanks::UnitAt(const Unit* text, std::int32_t length, std::int32_t& at) const {
    // Needs at < length on entry; at moves by one here and by one more when a contraction matches.
    const unsigned c = Code(text[at++]);
    if constexpr (kContractions) {
        if (at < length) {
            const unsigned next = Code(text[at]);
            // Each round clears the lowest set bit, so a mask with bits 0 and 3 tests contractions
            // 0 and 3 and then stops.
            for (std::uint64_t bits = contractionsFrom_[c]; bits != 0; bits &= bits - 1) {
                const int index = __builtin_ctzll(bits);
                if (Code(contractionSecond_[index]) == next) {
                    ++at;
                    return 128 + index;
                }
            }
        }
    }
    return static_cast<int>(c);
}

template <bool kContractions, typename Unit>
int AsciiCollationRanks::CompareLevel(const std::uint8_t* ranks, const Unit* a,
                                      std::int32_t lengthA, const Unit* b,
                                      std::int32_t lengthB) const {
    std::int32_t i = 0, j = 0;
    for (;;) {
        // A rank still 0 after the two loops means that text has no ranked unit left. As 0 is
        // below every real rank, a text that ends first sorts first: "a" before "ab" when b is not
        // ignorable.
        unsigned x = 0, y = 0;
        while (x == 0 && i < lengthA) x = ranks[UnitAt<kContractions>(a, lengthA, i)];
        while (y == 0 && j < lengthB) y = ranks[UnitAt<kContractions>(b, lengthB, j)];
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

template <bool kContractions, typename Unit>
int AsciiCollationRanks::CompareLevels(const Unit* a, std::int32_t lengthA, const Unit* b,
                                       std::int32_t lengthB, int levels) const {
    // Ranks of a lower level also reflect the stronger differences, because they come from a
    // collator comparing all levels down to it. That does no harm: a level is reached only after
    // the earlier ones tied at every ranked unit.
    for (int level = 0; level < levels; ++level) {
        const int sign = CompareLevel<kContractions>(ranks_[level], a, lengthA, b, lengthB);
        if (sign != 0) return sign;
    }
    return 0;
}

// With "ch" the only contraction, texts that part after "ac" go back from 2 to 1, since 'c' might
// pair with what follows; 'a' starts none, so it stops there.
template <typename Unit>
std::int32_t AsciiCollationRanks::UnitStartAtOrBefore(const Unit* text, std::int32_t at) const {
    // A character that starts no contraction ends its unit or the contraction before it, so
    // a unit starts right after it whatever came before.
    while (at > 0 && contractionsFrom_[Code(text[at - 1])] != 0) --at;
    return at;
}

template <typename Unit>
int AsciiCollationRanks::CompareFromUnitStart(const Unit* a, std::int32_t lengthA, const Unit* b,
                                              std::int32_t lengthB, std::int32_t start,
                                              int levels) const {
    // Compare's answer by primary ranks, for the units that start there.
    if (start < lengthA && start < lengthB) {
        std::int32_t i = start, j = start;
        // Reading whole units matters: for "ach" and "acz" from position 1, Czech compares "ch"
        // with "c" and answers 1, while the characters h and z alone would say -1.
        const unsigned x = ranks_[0][UnitAt<true>(a, lengthA, i)];
        const unsigned y = ranks_[0][UnitAt<true>(b, lengthB, j)];
        if (x != y && x != 0 && y != 0) return x < y ? -1 : 1;
    }
    // Reached when a text has ended, a unit is ignorable or the primary ranks tie; the full walk
    // then settles it.
    return CompareLevels<true>(a + start, lengthA - start, b + start, lengthB - start, levels);
}

template <typename Unit>
int AsciiCollationRanks::CompareAfterCommonStart(const Unit* a, std::int32_t lengthA, const Unit* b,
                                                 std::int32_t lengthB, std::int32_t start,
                                                 int levels) const {
    // Units before a common start that ends where a unit starts are equal at every level.
    // Without contractions a unit is a character, so every common start ends so.
    if (!FirstDifferenceAllowed) {
        // A shared start may end inside a contraction, so without backing up to a unit start the
        // walk has to begin at 0.
        if (hasContractions_) return CompareLevels<true>(a, lengthA, b, lengthB, levels);
        return CompareLevels<false>(a + start, lengthA - start, b + start, lengthB - start, levels);
    }
    if (hasContractions_) {
        return CompareFromUnitStart(a, lengthA, b, lengthB, UnitStartAtOrBefore(a, start), levels);
    }
    return CompareLevels<false>(a + start, lengthA - start, b + start, lengthB - start, levels);
}

// Compare in the header calls this template, whose body is only here, so char and char16_t are the
// unit types that link.
template int AsciiCollationRanks::CompareAfterCommonStart(const char*, std::int32_t, const char*,
                                                          std::int32_t, std::int32_t, int) const;
template int AsciiCollationRanks::CompareAfterCommonStart(const char16_t*, std::int32_t,
                                                          const char16_t*, std::int32_t,
                                                          std::int32_t, int) const;

}  // namespace orlo::engine
