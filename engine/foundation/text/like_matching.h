// The SQL LIKE operator for single-byte and UTF-16 texts: % matches any run of
// characters, _ any one, and an optional escape character makes the next
// pattern character literal (at the very end of the pattern it is literal
// itself). Characters compare by the collation, one character against one.
// A pattern whose rest is still more than one % when the text is used up does
// not match ("" LIKE "%%" is false). Runs in O(text × pattern) at worst.
#pragma once

#include "engine/foundation/text/collation.h"

namespace orlo::engine {

bool MatchLikePattern(const char* text, const char* pattern, bool hasEscape, char escapeChar,
                      bool caseInsensitive, const Collation& collation = Collation::UserDefault());

bool MatchLikePatternWide(const char16_t* text, const char16_t* pattern, bool hasEscape,
                          char16_t escapeChar, bool caseInsensitive,
                          const Collation& collation = Collation::UserDefault());

}  // namespace orlo::engine
