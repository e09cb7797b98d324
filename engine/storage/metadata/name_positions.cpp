// TZEMNamePositions: name lookups of a definition list through upper-case hashes.
#include "engine/storage/metadata/name_positions.h"

#include <algorithm>
#include <string>

namespace orlo::engine {

// The hash takes name byte by byte, so two names hash alike whenever their upper-case bytes agree,
// whichever branch produced them.
std::size_t UpperCaseHash(std::string_view name) {
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](char c) {
        // Without the cast a signed char of 0x80 or more would be sign-extended and alter the
        // upper bits of the hash as well.
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    };
    const bool ascii = std::all_of(name.begin(), name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        // AnsiUpperCase upper-cases ASCII letter by letter: done here without a copy.
        for (char c : name) mix(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    } else {
        for (char c : AnsiUpperCase(name)) mix(c);
    }
    return static_cast<std::size_t>(hash);
}

TZEMNamePositions::TZEMNamePositions(const TZEMMetaObjectDefs& list) : list_(list) {
    hashes_.reserve(static_cast<std::size_t>(list.GetCount()));
    for (std::int32_t i = 0; i < list.GetCount(); ++i) {
        hashes_.push_back(UpperCaseHash(list.GetItem(i)->Name));
    }
}

std::int32_t TZEMNamePositions::IndexOfName(std::string_view name) const {
    const std::size_t hash = UpperCaseHash(name);
    // hashes_[i] belongs to the list's item i. Different names may share a hash, so SameUpperCase
    // has the last word; scanning upwards makes the lowest position win among duplicates.
    for (std::size_t i = 0; i < hashes_.size(); ++i) {
        const auto position = static_cast<std::int32_t>(i);
        if (hashes_[i] == hash && SameUpperCase(list_.GetItem(position)->Name, name)) {
            return position;
        }
    }
    return -1;
}

// Call it once after each append: it reads only the last item, and the search ends at
// hashes_.size().
void TZEMNamePositions::Added() {
    hashes_.push_back(UpperCaseHash(list_.GetItem(list_.GetCount() - 1)->Name));
}

}  // namespace orlo::engine
