// Locale-aware text comparison through ICU. One Collation per locale holds two
// collators, one per case rule, created once and never per comparison; ICU
// collators are safe to share between threads for comparing. Punctuation and
// symbols sort as ordinary characters (non-ignorable), case-insensitive mode
// ignores the tertiary level (case and width). Texts of ASCII characters only
// compare by ranks taken from the collator where those answer as it does.
#pragma once

#include <unicode/ucol.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/text/ascii_collation_ranks.h"

namespace orlo::engine {

template <typename>
class PerLocale;

class Collation {
  public:
    // The collation of an ICU locale id; made on first use and kept for the process.
    static const Collation& ForLocale(std::string_view locale);
    // The collation of the user's locale (platform::UserLocale).
    static const Collation& UserDefault();

    Collation(const Collation&) = delete;
    Collation& operator=(const Collation&) = delete;
    ~Collation();

    const std::string& Locale() const { return locale_; }

    // Three-way comparison (-1, 0, 1) of two counted UTF-16 texts.
    int CompareWide(const char16_t* a, std::int32_t lengthA, const char16_t* b,
                    std::int32_t lengthB, bool caseInsensitive) const;
    // The same for single-byte texts in the system code page.
    int CompareAnsi(const char* a, std::int32_t lengthA, const char* b, std::int32_t lengthB,
                    bool caseInsensitive) const;
    // CompareAnsi of texts whose caller knows whether both are ASCII only (every byte below
    // 0x80), as one that measured a search key once for all its comparisons does.
    int CompareAnsiMeasured(const char* a, std::int32_t lengthA, const char* b,
                            std::int32_t lengthB, bool bothAscii, bool caseInsensitive) const;

    // The ranks that answer as this collation for two single-byte texts of ASCII characters
    // only in the code page in force; nil where ICU answers them.
    const AsciiCollationRanks* RanksForAscii() const;

    // For every byte of the system code page, the lowest byte that collates equal
    // to it as a one-character text: two characters are equal when their classes are.
    using AnsiClasses = std::array<std::uint8_t, 256>;
    const AnsiClasses& AnsiCharClasses(bool caseInsensitive) const;

    // Whether two single UTF-16 units are equal as one-character texts.
    bool SameWideChar(char16_t a, char16_t b, bool caseInsensitive) const;

    // Test-only switch. Off: ASCII texts go through ICU too.
    static inline bool AsciiRanksAllowed = true;

  private:
    template <typename>
    friend class PerLocale;
    struct AnsiTables {
        std::uint64_t codePageGeneration;
        AnsiClasses classes[2];
        // Bytes below 0x80 are the ASCII characters: such a text is its own UTF-8.
        bool asciiIsItself;
    };

    explicit Collation(std::string locale);
    UCollator* Collator(bool caseInsensitive) const { return collators_[caseInsensitive ? 1 : 0]; }
    // The tables of the code page in force, built on its first use.
    const AnsiTables& CurrentAnsiTables() const;
    const AnsiTables& BuildAnsiTables(std::uint64_t generation) const;

    std::string locale_;
    UCollator* collators_[2] = {nullptr, nullptr};
    std::array<std::uint8_t, 128> asciiClasses_[2];
    AsciiCollationRanks asciiRanks_;
    // Tables of the code page in force; replaced ones stay alive for readers.
    mutable std::atomic<const AnsiTables*> ansiTables_{nullptr};
    mutable std::mutex tablesMutex_;
    mutable std::vector<std::unique_ptr<AnsiTables>> allTables_;
};

}  // namespace orlo::engine
