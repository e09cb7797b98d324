// The user's locale: the ICU id ("cs_CZ") the engine uses for collation and
// for the texts of dates, times and numbers. Taken once from LC_ALL, then
// LC_COLLATE, then LANG; "C", "POSIX" or nothing mean en_US. Tests and settings
// may replace it; every replacement bumps a generation counter so that caches
// keyed on the locale notice the change without a lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orlo::platform {

// ICU id of a POSIX locale name: "cs_CZ.UTF-8" -> "cs_CZ", "sr_RS@latin" ->
// "sr_Latn_RS", "C" -> "en_US".
std::string IcuLocaleFromPosix(std::string_view posixName);

// The locale the environment names now (what UserLocale takes at first use).
std::string UserLocaleFromEnvironment();

// The user's locale as an ICU id.
std::string UserLocale();

// Replaces the user's locale (a POSIX or ICU name) for the whole process.
void SetUserLocale(std::string_view name);

// Changes whenever SetUserLocale runs; starts at 1.
std::uint64_t UserLocaleGeneration();

}  // namespace orlo::platform
