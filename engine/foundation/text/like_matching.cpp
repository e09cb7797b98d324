#include "engine/foundation/text/like_matching.h"

#include <string>

namespace orlo::engine {

namespace {

// Greedy matching with one backtrack point, the last % seen: a later % can
// absorb whatever an earlier one could, so earlier ones are never revisited.
// This gives the answers of the plain recursive definition (each % tries every
// start from the current character up to, not including, the end of the text;
// a rest of exactly "%" matches anything) without its exponential cost.
// The last % of a pattern that is a wildcard (not escaped), or nullptr.
template <typename Char>
const Char* LastWildcard(const Char* p, bool hasEscape, Char escape) {
    const Char* last = nullptr;
    while (*p != 0) {
        if (*p == '%') {
            last = p++;
        } else if (*p != '_' && hasEscape && *p == escape && p[1] != 0) {
            p += 2;
        } else {
            ++p;
        }
    }
    return last;
}

// Pattern elements (characters, _ and escaped pairs) of a pattern without %.
template <typename Char>
std::size_t ElementCount(const Char* p, bool hasEscape, Char escape) {
    std::size_t count = 0;
    for (; *p != 0; ++count) p += *p != '_' && hasEscape && *p == escape && p[1] != 0 ? 2 : 1;
    return count;
}

// Greedy matching with one backtrack point, the last % seen: a later % can
// absorb whatever an earlier one could, so earlier ones are never revisited.
// After the pattern's last %, what is left has a fixed length and can only
// match the end of the text, so it is tried there once. This gives the answers
// of the plain recursive definition (each % tries every start from the current
// character up to, not including, the end of the text; a rest of exactly "%"
// matches anything) in linear time for the common patterns and O(text x
// pattern) at worst, without the exponential cost of the recursion.
template <typename Char, typename Same>
bool Match(const Char* t, const Char* p, bool hasEscape, Char escape, Same same) {
    const Char* const lastWildcard = LastWildcard(p, hasEscape, escape);
    const Char* starPattern = nullptr;  // pattern just after the last % seen
    const Char* starText = nullptr;     // where that % stopped absorbing
    while (*t != 0) {
        if (*p == '%') {
            if (p[1] == 0) return true;
            if (p == lastWildcard) {
                const std::size_t tail = ElementCount(p + 1, hasEscape, escape);
                const std::size_t left = std::char_traits<Char>::length(t);
                if (left < tail) return false;
                t += left - tail;
                starPattern = nullptr;
                ++p;
                continue;
            }
            starPattern = ++p;
            starText = t;
            continue;
        }
        bool matched = false;
        const Char* next = p + 1;
        if (*p == '_') {
            matched = true;
        } else if (*p != 0) {
            Char literal = *p;
            if (hasEscape && literal == escape && p[1] != 0) {
                literal = p[1];
                next = p + 2;
            }
            matched = same(*t, literal);
        }
        if (matched) {
            ++t;
            p = next;
        } else if (starPattern != nullptr) {
            p = starPattern;
            t = ++starText;
            // Starts where a plain first character cannot match would fail at once.
            if (*p != '%' && *p != '_' && *p != 0 && !(hasEscape && *p == escape)) {
                while (*t != 0 && !same(*t, *p)) ++t;
                starText = t;
            }
        } else {
            return false;
        }
    }
    return *p == 0 || (p[0] == '%' && p[1] == 0);
}

}  // namespace

bool MatchLikePattern(const char* text, const char* pattern, bool hasEscape, char escapeChar,
                      bool caseInsensitive, const Collation& collation) {
    const Collation::AnsiClasses& classes = collation.AnsiCharClasses(caseInsensitive);
    return Match(text, pattern, hasEscape, escapeChar, [&classes](char a, char b) {
        return classes[static_cast<unsigned char>(a)] == classes[static_cast<unsigned char>(b)];
    });
}

bool MatchLikePatternWide(const char16_t* text, const char16_t* pattern, bool hasEscape,
                          char16_t escapeChar, bool caseInsensitive, const Collation& collation) {
    return Match(text, pattern, hasEscape, escapeChar,
                 [&collation, caseInsensitive](char16_t a, char16_t b) {
                     return collation.SameWideChar(a, b, caseInsensitive);
                 });
}

}  // namespace orlo::engine
