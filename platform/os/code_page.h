// The system code page of single-byte ("ANSI") text and its conversion to and
// from UTF-16, always through an ICU converter. The code page follows the
// locale's language (windows-1250 for Central European languages,
// windows-1252 for Western ones, ...), so that stored texts and language
// modules keep their bytes; the environment setting ORLO_CODEPAGE overrides
// it. A character without a best-fit byte in the code page becomes '?'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orlo::platform {

// Converter name of the code page of a locale's language (POSIX or ICU name).
std::string CodePageForLocale(std::string_view locale);

// Converter name of the system code page. Chosen at first use: ORLO_CODEPAGE
// (a converter name such as "windows-1250", or the bare number "1250"), else
// from LC_ALL, LC_CTYPE, LANG.
std::string SystemCodePage();

// The code page the environment asks for now (what SystemCodePage takes at
// its first use); an ORLO_CODEPAGE that names no converter is ignored.
std::string CodePageFromEnvironment();

// Replaces the system code page for the whole process (tests, settings).
// Throws std::invalid_argument when ICU has no such converter.
void SetSystemCodePage(std::string_view name);

// Changes whenever SetSystemCodePage runs, so that tables built for one code
// page can notice another; starts at 1.
std::uint64_t SystemCodePageGeneration();

// Converts `length` bytes of text into UTF-16 at `dest` (capacity in units,
// no terminator written). Returns the units the whole text needs; when that
// exceeds `capacity` only `capacity` units were written. A single-byte code
// page never needs more units than bytes.
std::int32_t AnsiToWide(const char* text, std::int32_t length, char16_t* dest,
                        std::int32_t capacity);

// Converts `length` UTF-16 units into code page bytes at `dest` in the same way.
std::int32_t WideToAnsi(const char16_t* text, std::int32_t length, char* dest,
                        std::int32_t capacity);

std::u16string AnsiToWide(std::string_view text);
std::string WideToAnsi(std::u16string_view text);

}  // namespace orlo::platform
