// TZEMLeadingText: the leading part of a search key that is a non-null text of single-byte
// ASCII characters, measured once for a whole search, with the ranks of the collation in force
// as it was measured. Against an entry whose leading part is a non-null ASCII text other than
// it, the two texts alone give the order of the whole keys, as the key comparison gives it;
// every other entry is left to the key comparison.
#pragma once

#include <cstdint>

#include "engine/foundation/text/ansi_text_measure.h"
#include "engine/foundation/text/ascii_collation_ranks.h"

namespace orlo::engine {

struct TZEMLeadingText {
    const AsciiCollationRanks* ranks = nullptr;
    const char* text = nullptr;
    std::int32_t length = 0;
    // Where the part lies in a key: its null flag, then partSize bytes of text.
    std::int32_t keyOffset = 0;
    std::int32_t partSize = 0;
    int levels = 3;
    bool descending = false;

    // The order of the search key against the key `entry`: false, order untouched, where the
    // two leading texts do not settle it.
    bool Order(const std::uint8_t* entry, std::int32_t& order) const {
        const std::uint8_t* part = entry + keyOffset;
        if (part[0] == 1) return false;
        const auto* other = reinterpret_cast<const char*>(part + 1);
        const AnsiTextMeasure measure = AnsiTextMeasure::Of(other, partSize);
        if (!measure.AsciiUpTo(measure.length)) return false;
        const int sign = ranks->Compare(text, length, other, measure.length, levels);
        if (sign == 0) return false;
        order = descending ? -sign : sign;
        return true;
    }
};

}  // namespace orlo::engine
