/*
 * Picks the process's code page from the environment or locale and converts text between it and
 * UTF-16 through ICU. The chosen name lives in one shared setting with a generation number. Each
 * thread keeps its own converter and compares generations at every conversion, reopening when they
 * differ. Short cuts for single-byte pages and plain ASCII avoid ICU; other text goes through the
 * converter. The string versions call the buffer versions, and call them again with a larger
 * buffer when the first was too small.
 */
#include "platform/os/code_page.h"

#include <unicode/ucnv.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/os/process_setting.h"
#include "platform/os/user_locale.h"

namespace orlo::platform {
namespace {

struct LanguageCodePage {
    const char* language;
    const char* codePage;
};

// Single-byte (or, for East Asian languages, double-byte) code pages by
// language; a script or territory refines a few.
constexpr std::array kCodePages{
    LanguageCodePage{"cs", "windows-1250"}, LanguageCodePage{"sk", "windows-1250"},
    LanguageCodePage{"pl", "windows-1250"}, LanguageCodePage{"hu", "windows-1250"},
    LanguageCodePage{"sl", "windows-1250"}, LanguageCodePage{"hr", "windows-1250"},
    LanguageCodePage{"ro", "windows-1250"}, LanguageCodePage{"sq", "windows-1250"},
    LanguageCodePage{"bs", "windows-1250"}, LanguageCodePage{"tk", "windows-1250"},
    LanguageCodePage{"ru", "windows-1251"}, LanguageCodePage{"uk", "windows-1251"},
    LanguageCodePage{"be", "windows-1251"}, LanguageCodePage{"bg", "windows-1251"},
    LanguageCodePage{"mk", "windows-1251"}, LanguageCodePage{"sr", "windows-1251"},
    LanguageCodePage{"kk", "windows-1251"}, LanguageCodePage{"ky", "windows-1251"},
    LanguageCodePage{"tt", "windows-1251"}, LanguageCodePage{"mn", "windows-1251"},
    LanguageCodePage{"ba", "windows-1251"}, LanguageCodePage{"tg", "windows-1251"},
    LanguageCodePage{"el", "windows-1253"}, LanguageCodePage{"tr", "windows-1254"},
    LanguageCodePage{"az", "windows-1254"}, LanguageCodePage{"uz", "windows-1254"},
    LanguageCodePage{"he", "windows-1255"}, LanguageCodePage{"yi", "windows-1255"},
    LanguageCodePage{"ar", "windows-1256"}, LanguageCodePage{"fa", "windows-1256"},
    LanguageCodePage{"ur", "windows-1256"}, LanguageCodePage{"ps", "windows-1256"},
    LanguageCodePage{"et", "windows-1257"}, LanguageCodePage{"lv", "windows-1257"},
    LanguageCodePage{"lt", "windows-1257"}, LanguageCodePage{"vi", "windows-1258"},
    LanguageCodePage{"th", "windows-874"},  LanguageCodePage{"ja", "windows-932"},
    LanguageCodePage{"ko", "windows-949"},
};

ProcessSetting& Setting() {
    static ProcessSetting setting(CodePageFromEnvironment);
    return setting;
}

// A name of digits only gets the prefix: "1250" becomes "windows-1250", while "windows-1250" stays
// as it is. An empty name also stays as it is, because digits starts out false for it.
std::string NormaliseName(std::string_view name) {
    bool digits = !name.empty();
    for (char c : name) digits = digits && c >= '0' && c <= '9';
    if (digits) return "windows-" + std::string(name);
    return std::string(name);
}

// Opens the converter only to learn whether ICU knows the name, and closes it at once; the threads
// open their own.
void CheckConverter(const std::string& name) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name.c_str(), &status);
    if (converter != nullptr) ucnv_close(converter);
    if (U_FAILURE(status)) throw std::invalid_argument("Unknown code page: " + name);
}

}  // namespace

std::string CodePageFromEnvironment() {
    if (const char* value = std::getenv("ORLO_CODEPAGE"); value != nullptr && *value != '\0') {
        std::string name = NormaliseName(value);
        try {
            CheckConverter(name);
            return name;
        } catch (const std::invalid_argument&) {
            // An unusable setting falls back to the locale's code page.
        }
    }
    // The first variable that is set and not empty decides alone, in the POSIX order of
    // precedence. Later ones are not consulted, even when its language is missing from the table.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return CodePageForLocale(value);
    }
    return CodePageForLocale("");
}

namespace {

// One converter per thread (ICU converters keep state), reopened when the
// system code page changes. With it the thread keeps what the converter says
// about single bytes, so that the common cases need no call into ICU: the
// UTF-16 unit of every byte of a single-byte code page, and whether ASCII maps
// to itself.
class ThreadConverter {
  public:
    ~ThreadConverter() {
        if (converter_ != nullptr) ucnv_close(converter_);
    }

    // Returns this object with its converter matching the current generation. The null test covers
    // the first use in a thread and the call after a failed Open, which leaves no converter
    // behind.
    ThreadConverter& Current() {
        std::uint64_t current = Setting().Generation();
        if (converter_ == nullptr || generation_ != current) Open(current);
        return *this;
    }

    // The reset drops any state an earlier conversion left, such as half of a character. The
    // converter stays owned by this object and is closed at the next Open, so callers must not
    // keep the pointer.
    UConverter* Converter() {
        ucnv_reset(converter_);
        return converter_;
    }

    bool singleByte = false;
    bool asciiIdentity = false;
    // Complete only while singleByte is true; otherwise entries may be unset or left from an
    // earlier code page and must not be read.
    char16_t toWide[256] = {};

  private:
    void Open(std::uint64_t current) {
        if (converter_ != nullptr) ucnv_close(converter_);
        // Cleared before the steps that can throw. A stale pointer would be closed a second time
        // by the destructor or the next Open.
        converter_ = nullptr;
        // The generation in current was read before this name. If the code page changes in
        // between, the older number is stored and the next call reopens; read the other way round,
        // an old name could pass for the new one.
        std::string name = SystemCodePage();
        UErrorCode status = U_ZERO_ERROR;
        converter_ = ucnv_open(name.c_str(), &status);
        if (U_FAILURE(status)) throw std::runtime_error("Cannot open code page " + name);
        status = U_ZERO_ERROR;
        ucnv_setSubstChars(converter_, "?", 1, &status);
        ucnv_setFallback(converter_, true);  // best-fit bytes before '?'
        // Only a first answer: the loop below withdraws it when a byte does not decode to exactly
        // one UTF-16 unit, since the table could not hold such a page.
        singleByte = ucnv_getMaxCharSize(converter_) == 1;
        asciiIdentity = true;
        for (int byte = 0; byte < 256; ++byte) {
            char in = static_cast<char>(byte);
            char16_t out[2];
            status = U_ZERO_ERROR;
            // Each byte is tried from the initial state, so one left incomplete cannot affect the
            // next.
            ucnv_reset(converter_);
            std::int32_t units = ucnv_toUChars(converter_, out, 2, &in, 1, &status);
            if (U_FAILURE(status) || units != 1) {
                singleByte = false;
                if (byte < 0x80) asciiIdentity = false;
                continue;
            }
            toWide[byte] = out[0];
            // ASCII identity is tracked apart from singleByte, so a double-byte page can still use
            // the ASCII short cut.
            if (byte < 0x80 && out[0] != byte) asciiIdentity = false;
        }
        generation_ = current;
    }

    UConverter* converter_ = nullptr;
    std::uint64_t generation_ = 0;
};

ThreadConverter& Converter() {
    thread_local ThreadConverter converter;
    return converter.Current();
}

template <typename Char>
bool AllAscii(const Char* text, std::int32_t length) {
    // ORs all units together and tests once: a unit of 0x80 or above leaves a bit that keeps the
    // result from being below 0x80. Empty text counts as ASCII.
    unsigned bits = 0;
    for (std::int32_t i = 0; i < length; ++i) bits |= static_cast<unsigned>(text[i]);
    return bits < 0x80;
}

// The full length an ICU conversion reported; a destination too small is not a failure
// (callers compare the length with their capacity), any other error raises.
std::int32_t Needed(UErrorCode status, std::int32_t needed) {
    if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) {
        throw std::runtime_error(u_errorName(status));
    }
    return needed;
}

}  // namespace

std::string CodePageForLocale(std::string_view locale) {
    std::string id = IcuLocaleFromPosix(locale);
    // Without an underscore find returns npos, and substr then gives the whole name.
    std::string_view language = std::string_view(id).substr(0, id.find('_'));
    bool latin = id.find("_Latn") != std::string::npos;
    bool cyrillic = id.find("_Cyrl") != std::string::npos;
    // Chinese is split by script or territory: zh_TW and zh_Hant give windows-950, plain zh gives
    // windows-936.
    if (language == "zh") {
        bool traditional =
            id.find("_Hant") != std::string::npos || id.find("_TW") != std::string::npos ||
            id.find("_HK") != std::string::npos || id.find("_MO") != std::string::npos;
        return traditional ? "windows-950" : "windows-936";
    }
    // These script cases must come before the table, which knows only the language: sr_Latn gives
    // windows-1250 here, but the table's entry for sr is windows-1251.
    if (language == "sr" && latin) return "windows-1250";
    if ((language == "az" || language == "uz") && cyrillic) return "windows-1251";
    for (const LanguageCodePage& entry : kCodePages) {
        if (language == entry.language) return entry.codePage;
    }
    return "windows-1252";
}

std::string SystemCodePage() {
    return Setting().Get();
}

void SetSystemCodePage(std::string_view name) {
    std::string normalised = NormaliseName(name);
    // Checked before it is stored, so an unknown name throws and leaves the current code page in
    // force.
    CheckConverter(normalised);
    Setting().Set(std::move(normalised));
}

std::uint64_t SystemCodePageGeneration() {
    return Setting().Generation();
}

std::int32_t AnsiToWide(const char* text, std::int32_t length, char16_t* dest,
                        std::int32_t capacity) {
    // Also keeps empty text, whose pointer may be null, away from the converter.
    if (length <= 0) return 0;
    ThreadConverter& converter = Converter();
    if (converter.singleByte) {
        const std::int32_t count = length < capacity ? length : capacity;
        for (std::int32_t i = 0; i < count; ++i) {
            dest[i] = converter.toWide[static_cast<unsigned char>(text[i])];
        }
        // The full need, not the number written: 5 bytes with a capacity of 3 write 3 units and
        // return 5.
        return length;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t needed =
        ucnv_toUChars(converter.Converter(), dest, capacity, text, length, &status);
    return Needed(status, needed);
}

std::int32_t WideToAnsi(const char16_t* text, std::int32_t length, char* dest,
                        std::int32_t capacity) {
    if (length <= 0) return 0;
    ThreadConverter& converter = Converter();
    if (converter.asciiIdentity && AllAscii(text, length)) {
        const std::int32_t count = length < capacity ? length : capacity;
        for (std::int32_t i = 0; i < count; ++i) dest[i] = static_cast<char>(text[i]);
        return length;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t needed =
        ucnv_fromUChars(converter.Converter(), dest, capacity, text, length, &status);
    return Needed(status, needed);
}

namespace {

// ICU takes 32-bit signed lengths; a larger size would turn negative or be cut short in the cast.
std::int32_t CheckedLength(std::size_t size) {
    if (size > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("Text too long");
    return static_cast<std::int32_t>(size);
}

}  // namespace

std::u16string AnsiToWide(std::string_view text) {
    std::u16string result(text.size(), u'\0');
    std::int32_t length = CheckedLength(text.size());
    std::int32_t needed = AnsiToWide(text.data(), length, result.data(), length);
    // The first pass allows one unit per byte. When that is too small, the reported need sizes the
    // buffer exactly for a second pass.
    if (needed > length) {
        result.resize(static_cast<std::size_t>(needed));
        AnsiToWide(text.data(), length, result.data(), needed);
    }
    // Multi-byte text shrinks here: two double-byte characters fill a buffer of 4 units with only
    // 2.
    result.resize(static_cast<std::size_t>(needed));
    return result;
}

std::string WideToAnsi(std::u16string_view text) {
    std::int32_t length = CheckedLength(text.size());
    std::string result(text.size(), '\0');
    std::int32_t needed = WideToAnsi(text.data(), length, result.data(), length);
    // Happens with double-byte pages: 3 characters of two bytes each report 6 against a buffer of
    // 3, so the text is converted again into 6 bytes.
    if (needed > length) {
        result.resize(static_cast<std::size_t>(needed));
        WideToAnsi(text.data(), length, result.data(), needed);
    }
    result.resize(static_cast<std::size_t>(needed));
    return result;
}

}  // namespace orlo::platform
