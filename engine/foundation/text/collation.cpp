/*
 * Compares texts by ICU's collation rules, leaving ICU aside where tables built beforehand give
 * the answer. The constructor opens one collator per case rule and derives from them the classes
 * and ranks of the 128 ASCII characters, so the collators must exist first. What depends on the
 * system code page is built later, at its first use, and again when the generation number of the
 * code page changes. Comparisons try the ASCII ranks first, then ICU, with single-byte texts
 * converted to UTF-16 when nothing shorter applies.
 */
#include "engine/foundation/text/collation.h"

#include <unicode/utf16.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

#include "engine/foundation/text/per_locale.h"
#include "platform/os/code_page.h"

namespace orlo::engine {

namespace {

// Below this many units a text is converted on the stack.
constexpr std::int32_t kStackUnits = 256;

UCollator* OpenCollator(const std::string& locale, bool caseInsensitive) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(locale.c_str(), &status);
    if (U_FAILURE(status)) throw std::runtime_error("Cannot open the collation of " + locale);
    // ICU calls return at once when the status already holds a failure, so the single check after
    // both settings covers them.
    ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    ucol_setAttribute(collator, UCOL_STRENGTH, caseInsensitive ? UCOL_SECONDARY : UCOL_TERTIARY,
                      &status);
    if (U_FAILURE(status)) {
        // Nobody owns the raw pointer yet, so it has to be closed before the throw.
        ucol_close(collator);
        throw std::runtime_error("Cannot set up the collation of " + locale);
    }
    return collator;
}

int Sign(UCollationResult result) {
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

// Equivalence classes of `count` one-character texts given as UTF-16.
template <std::size_t N>
void BuildClasses(UCollator* collator, const char16_t* chars, const std::int32_t* lengths,
                  std::array<std::uint8_t, N>& classes) {
    // Text i starts at chars + 2 * i, whatever its length. Characters with the same sort key share
    // a class, named by the lowest index among them: where A (65) and a (97) give one key, both
    // get class 65.
    std::map<std::string, std::uint8_t> firstOfKey;
    for (std::size_t i = 0; i < N; ++i) {
        if (lengths[i] == 0) {
            // A lead byte of a multi-byte code page is no character alone: itself only.
            classes[i] = static_cast<std::uint8_t>(i);
            continue;
        }
        std::uint8_t key[64];
        // The returned length is what the key needs, even when the buffer is too small, so a
        // longer key is fetched again below at its full size.
        std::int32_t keyLength =
            ucol_getSortKey(collator, chars + 2 * i, lengths[i], key, sizeof key);
        std::string sortKey;
        if (keyLength <= static_cast<std::int32_t>(sizeof key)) {
            sortKey.assign(reinterpret_cast<const char*>(key), static_cast<std::size_t>(keyLength));
        } else {
            sortKey.resize(static_cast<std::size_t>(keyLength));
            ucol_getSortKey(collator, chars + 2 * i, lengths[i],
                            reinterpret_cast<std::uint8_t*>(sortKey.data()), keyLength);
        }
        // emplace leaves an existing entry alone, and i only rises, so the first index stays the
        // class. A skipped lead byte is never entered here, so no other character can share its
        // class.
        auto [at, inserted] = firstOfKey.emplace(sortKey, static_cast<std::uint8_t>(i));
        classes[i] = at->second;
    }
}

// Eight bytes at a time: keys are mostly short texts, too short for vector steps.
bool IsAscii(const char* text, std::int32_t length) {
    std::int32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text + i, sizeof word);
        // The mask picks the top bit of each of the eight bytes; one set bit means a byte of 0x80
        // or above. For 11 bytes this loop takes 8 and the next one the last 3.
        if ((word & 0x8080808080808080u) != 0) return false;
    }
    for (; i < length; ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    }
    return true;
}

bool IsAscii(const char16_t* text, std::int32_t length) {
    // The OR of all units stays below 0x80 only if each unit does. An empty text counts as ASCII.
    char16_t bits = 0;
    for (std::int32_t i = 0; i < length; ++i) bits |= text[i];
    return bits < 0x80;
}

// A single-byte text converted to UTF-16, on the stack when it is short.
class WideText {
  public:
    // The first call also measures: a count above the stack capacity leads to a second conversion
    // into a heap buffer of that size. Exactly 256 units still stay on the stack, and data()
    // repeats the same test to pick the buffer.
    WideText(const char* text, std::int32_t length) {
        units_ = platform::AnsiToWide(text, length, stack_, kStackUnits);
        if (units_ > kStackUnits) {
            heap_.resize(static_cast<std::size_t>(units_));
            platform::AnsiToWide(text, length, heap_.data(), units_);
        }
    }
    const char16_t* data() const { return units_ > kStackUnits ? heap_.data() : stack_; }
    std::int32_t size() const { return units_; }

  private:
    char16_t stack_[kStackUnits];
    std::u16string heap_;
    std::int32_t units_;
};

}  // namespace

Collation::Collation(std::string locale) : locale_(std::move(locale)) {
    collators_[0] = OpenCollator(locale_, false);
    // A destructor does not run for an object whose constructor threw, so the first collator is
    // closed by hand when the second cannot be opened.
    try {
        collators_[1] = OpenCollator(locale_, true);
    } catch (...) {
        ucol_close(collators_[0]);
        throw;
    }
    // One character per two units, the spacing BuildClasses expects; the odd units are never read
    // because each length is 1.
    char16_t ascii[2 * 128];
    std::int32_t lengths[128];
    for (int i = 0; i < 128; ++i) {
        ascii[2 * i] = static_cast<char16_t>(i);
        lengths[i] = 1;
    }
    for (int rule = 0; rule < 2; ++rule)
        BuildClasses(collators_[rule], ascii, lengths, asciiClasses_[rule]);
    asciiRanks_ = AsciiCollationRanks(collators_[0]);
}

Collation::~Collation() {
    for (UCollator* collator : collators_) ucol_close(collator);
}

const Collation& Collation::ForLocale(std::string_view locale) {
    return PerLocale<Collation>::ForLocale(locale);
}

const Collation& Collation::UserDefault() {
    return PerLocale<Collation>::UserDefault();
}

int Collation::CompareWide(const char16_t* a, std::int32_t lengthA, const char16_t* b,
                           std::int32_t lengthB, bool caseInsensitive) const {
    // UTF-16 units below 0x80 are ASCII in any code page, so unlike the single-byte path this one
    // needs no look at the code page tables. The cheap tests stand before the scans of both texts.
    if (AsciiRanksAllowed && asciiRanks_.Usable() && IsAscii(a, lengthA) && IsAscii(b, lengthB))
        return asciiRanks_.Compare(a, lengthA, b, lengthB,
                                   AsciiCollationRanks::Levels(caseInsensitive));
    return Sign(ucol_strcoll(Collator(caseInsensitive), a, lengthA, b, lengthB));
}

int Collation::CompareAnsi(const char* a, std::int32_t lengthA, const char* b, std::int32_t lengthB,
                           bool caseInsensitive) const {
    return CompareAnsiMeasured(a, lengthA, b, lengthB, IsAscii(a, lengthA) && IsAscii(b, lengthB),
                               caseInsensitive);
}

int Collation::CompareAnsiMeasured(const char* a, std::int32_t lengthA, const char* b,
                                   std::int32_t lengthB, bool bothAscii,
                                   bool caseInsensitive) const {
    // The ranks answer equal texts too, with no byte comparison first.
    if (bothAscii) {
        if (const AsciiCollationRanks* ranks = RanksForAscii()) {
            return ranks->Compare(a, lengthA, b, lengthB,
                                  AsciiCollationRanks::Levels(caseInsensitive));
        }
    }
    // Identical bytes convert to identical texts, so they are equal without asking ICU.
    if (lengthA == lengthB && std::char_traits<char>::compare(a, b, lengthA) == 0) return 0;
    UCollator* collator = Collator(caseInsensitive);
    // An ASCII text is compared as it stands, with no conversion.
    if (bothAscii && CurrentAnsiTables().asciiIsItself) {
        // A failure here is not reported: control falls through to the UTF-16 comparison.
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result = ucol_strcollUTF8(collator, a, lengthA, b, lengthB, &status);
        if (U_SUCCESS(status)) return Sign(result);
    }
    WideText wideA(a, lengthA), wideB(b, lengthB);
    return Sign(ucol_strcoll(collator, wideA.data(), wideA.size(), wideB.data(), wideB.size()));
}

// The answer can change with the code page, since its bytes below 0x80 must be the ASCII
// characters. The pointer leads into this object and lives as long as it does.
const AsciiCollationRanks* Collation::RanksForAscii() const {
    return AsciiRanksAllowed && asciiRanks_.Usable() && CurrentAnsiTables().asciiIsItself
               ? &asciiRanks_
               : nullptr;
}

const Collation::AnsiClasses& Collation::AnsiCharClasses(bool caseInsensitive) const {
    return CurrentAnsiTables().classes[caseInsensitive ? 1 : 0];
}

const Collation::AnsiTables& Collation::CurrentAnsiTables() const {
    std::uint64_t generation = platform::SystemCodePageGeneration();
    // Pairs with the release store in BuildAnsiTables, so a reader that sees the pointer also sees
    // the filled tables, without taking the mutex.
    const AnsiTables* tables = ansiTables_.load(std::memory_order_acquire);
    if (tables == nullptr || tables->codePageGeneration != generation) {
        tables = &BuildAnsiTables(generation);
    }
    return *tables;
}

const Collation::AnsiTables& Collation::BuildAnsiTables(std::uint64_t generation) const {
    std::lock_guard lock(tablesMutex_);
    const AnsiTables* current = ansiTables_.load(std::memory_order_acquire);
    // Another thread may have built these tables while this one waited for the lock.
    if (current != nullptr && current->codePageGeneration == generation) return *current;
    auto tables = std::make_unique<AnsiTables>();
    tables->codePageGeneration = generation;
    char16_t chars[2 * 256] = {};
    std::int32_t lengths[256];
    for (int i = 0; i < 256; ++i) {
        char byte = static_cast<char>(i);
        lengths[i] = platform::AnsiToWide(&byte, 1, chars + 2 * i, 2);
        // A byte that is no character alone (a lead byte of a multi-byte code page)
        // converts to a substitution character.
        char16_t unit = chars[2 * i];
        // Byte 0x1A may convert to U+001A because that is its own character; from another byte the
        // same unit marks a substitution. A byte giving two units is also marked 0 and gets a
        // class of its own.
        if (lengths[i] != 1 || unit == u'\uFFFD' || (unit == u'\x1A' && i != 0x1A)) lengths[i] = 0;
    }
    tables->asciiIsItself = true;
    for (int i = 0; i < 128; ++i) {
        tables->asciiIsItself = tables->asciiIsItself && lengths[i] == 1 && chars[2 * i] == i;
    }
    for (int rule = 0; rule < 2; ++rule)
        BuildClasses(collators_[rule], chars, lengths, tables->classes[rule]);
    // The vector takes ownership before the pointer is published. Its growth moves only the
    // unique_ptrs, not the tables, and older tables are kept, so references handed out earlier
    // stay valid.
    allTables_.push_back(std::move(tables));
    ansiTables_.store(allTables_.back().get(), std::memory_order_release);
    return *allTables_.back();
}

bool Collation::SameWideChar(char16_t a, char16_t b, bool caseInsensitive) const {
    if (a == b) return true;
    // Halves of surrogate pairs are no characters of their own: equal only when identical.
    if (U16_IS_SURROGATE(a) || U16_IS_SURROGATE(b)) return false;
    int rule = caseInsensitive ? 1 : 0;
    // Two ASCII units need only a table lookup; any other pair costs an ICU comparison of two
    // one-unit texts.
    if (a < 128 && b < 128) return asciiClasses_[rule][a] == asciiClasses_[rule][b];
    return ucol_strcoll(collators_[rule], &a, 1, &b, 1) == UCOL_EQUAL;
}

}  // namespace orlo::engine
