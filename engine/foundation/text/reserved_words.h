// The 292 words the SQL reader treats as reserved (keywords, option words and built-in
// function names). A word's index in the table is its token identifier throughout the SQL
// processor; kReservedWordCount (292) identifies a word that is not reserved. Indexes
// 0 to 229 are the words of standard SQL, 230 to 291 the engine's own: the order is fixed.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace orlo::engine {

inline constexpr std::int32_t kReservedWordCount = 292;

extern const std::array<std::string_view, kReservedWordCount> kReservedWords;

// The index of text in the table, compared after upper-casing with ASCII rules only (so
// that no locale changes what a word is), or -1. Never raises.
std::int32_t FindReservedWord(std::string_view text);

}  // namespace orlo::engine
