#include "engine/foundation/like_matching.h"

namespace orlo::engine {

namespace {

// Greedy matching with one backtrack point, the last % seen: a later % can
// absorb whatever an earlier one could, so earlier ones are never revisited.
// This gives the answers of the plain recursive definition (each % tries every
// start from the current character up to, not including, the end of the text;
// a rest of exactly "%" matches anything) without its exponential cost.
template <typename Char, typename Same>
bool Match(const Char* t, const Char* p, bool hasEscape, Char escape, Same same) {
    const Char* starPattern = nullptr;  // pattern just after the last %
    const Char* starText = nullptr;     // where that % stopped absorbing
    while (*t != 0) {
        if (*p == '%') {
            if (p[1] == 0) return true;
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
