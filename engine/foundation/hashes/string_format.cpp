// Text formats and their registry.
#include "engine/foundation/hashes/string_format.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace orlo::engine {
namespace {

// Turns bytes into text and back, choosing the format by a numeric code. EncodeWithFormat and
// DecodeWithFormat find the format object in a registry, ask its CanConvert and then call its
// Encode or Decode. The alphabets serve both as digit tables and as lists of tolerated separators.
// Bad input and unknown codes surface as EStringFormat.
constexpr std::string_view kHexSeparators = " \t\r\n()[]{}<>.,:;'\"";
constexpr char kHexDigitsUpper[] = "0123456789ABCDEF";
constexpr char kHexDigitsLower[] = "0123456789abcdef";
// The position is the six-bit value: A is 0, a is 26 and / is 63.
constexpr std::string_view kBase64Chars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// A full line of 45 bytes becomes 60 characters after its count character.
constexpr int kUuLineBytes = 45;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int Base64Value(char c) {
    const auto at = kBase64Chars.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

[[noreturn]] void RaiseInvalid(const TStringFormat& format) {
    throw EStringFormat(fmt::format("Input is not an valid {} Format.", format.DisplayName()));
}

// The mutex guards the list, not the formats, which are const objects.
struct Registry {
    std::mutex mutex;
    std::vector<const TStringFormat*> formats;
};

// Built on the first call, which C++ makes thread-safe for local statics. The format objects come
// before the registry that points to them, and live as long as the program's statics do.
Registry& GetRegistry() {
    static const TStringFormat plain;
    static const TStringFormat_HEX hex;
    static const TStringFormat_HEXL hexl;
    static const TStringFormat_MIME64 mime64;
    static const TStringFormat_UU uu;
    static const TStringFormat_XX xx;
    static Registry registry{{}, {&plain, &hex, &hexl, &mime64, &uu, &xx}};
    return registry;
}

}  // namespace

bool TStringFormat::CanConvert(std::string_view, bool) const {
    return true;
}

// The string is static because the caller receives a view into it; a local one would leave that
// view dangling.
std::string_view TStringFormat_HEX::Alphabet() const {
    static const std::string alphabet =
        std::string("0123456789ABCDEFX$") + std::string(kHexSeparators);
    return alphabet;
}

// Upper-case A to F are listed as well, because CanConvert tries a character as it stands and in
// upper case but not in lower case. Without them "AB" would be refused.
std::string_view TStringFormat_HEXL::Alphabet() const {
    static const std::string alphabet =
        std::string("0123456789abcdefX$ ABCDEF") + std::string(kHexSeparators);
    return alphabet;
}

std::string_view TStringFormat_MIME64::Alphabet() const {
    static const std::string alphabet =
        std::string(kBase64Chars) + "=" + std::string(kHexSeparators);
    return alphabet;
}

bool TStringFormat_HEX::CanConvert(std::string_view value, bool toBinary) const {
    // Encoding accepts any bytes; the alphabet matters for decoding alone.
    if (!toBinary) return true;
    const std::string_view alphabet = Alphabet();
    // The upper-case attempt lets "1f" pass an alphabet with capitals only. The cast to unsigned
    // char is required, as toupper is undefined for negative values other than EOF.
    return std::all_of(value.begin(), value.end(), [&](char c) {
        return alphabet.find(c) != std::string_view::npos ||
               alphabet.find(static_cast<char>(std::toupper(static_cast<unsigned char>(c)))) !=
                   std::string_view::npos;
    });
}

std::string TStringFormat_HEX::Decode(std::string_view text) const {
    std::string out;
    bool prefixSeen = false;
    int pending = -1;
    for (char c : text) {
        // The first X or $ is a prefix, and whatever was read before it is thrown away: in "0x1F"
        // the leading 0 is dropped and the result is the single byte 0x1F. Later ones are skipped
        // like separators.
        if (!prefixSeen && (c == 'X' || c == 'x' || c == '$')) {
            prefixSeen = true;
            out.clear();
            pending = -1;
            continue;
        }
        const int v = HexValue(c);
        if (v < 0) continue;
        if (pending < 0) {
            pending = v;
        } else {
            out.push_back(static_cast<char>(pending << 4 | v));
            pending = -1;
        }
    }
    return out;
}

static std::string EncodeHex(std::string_view data, const char* digits) {
    std::string out;
    out.reserve(data.size() * 2);
    // Unsigned, so that b >> 4 stays within 0 to 15 for bytes of 0x80 and above.
    for (unsigned char b : data) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::string TStringFormat_HEX::Encode(std::string_view data) const {
    return EncodeHex(data, kHexDigitsUpper);
}

std::string TStringFormat_HEXL::Encode(std::string_view data) const {
    return EncodeHex(data, kHexDigitsLower);
}

std::string TStringFormat_MIME64::Encode(std::string_view data) const {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Three bytes make four characters: "Man" is 0x4D616E and gives "TWFu".
    for (; i + 3 <= data.size(); i += 3) {
        const std::uint32_t v = std::uint32_t{static_cast<unsigned char>(data[i])} << 16 |
                                std::uint32_t{static_cast<unsigned char>(data[i + 1])} << 8 |
                                static_cast<unsigned char>(data[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kBase64Chars[(v >> shift) & 63]);
    }
    const std::size_t rest = data.size() - i;
    // One or two bytes are left over, zero-filled on the right and padded to four characters: "M"
    // gives "TQ==" and "Ma" gives "TWE=".
    if (rest > 0) {
        std::uint32_t v = std::uint32_t{static_cast<unsigned char>(data[i])} << 16;
        if (rest == 2) v |= std::uint32_t{static_cast<unsigned char>(data[i + 1])} << 8;
        out.push_back(kBase64Chars[(v >> 18) & 63]);
        out.push_back(kBase64Chars[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kBase64Chars[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::string TStringFormat_MIME64::Decode(std::string_view text) const {
    std::string out;
    std::uint32_t bits = 0;
    int bitCount = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] != '='; ++i) {
        const int v = Base64Value(text[i]);
        if (v < 0) continue;
        bits = bits << 6 | static_cast<std::uint32_t>(v);
        bitCount += 6;
        // At most one byte is ready per character. After "TW" there are 12 bits; the upper 8 are
        // 'M' and 4 wait for the next character. Bits already used stay above them and fall away
        // in the cast to char.
        if (bitCount >= 8) {
            bitCount -= 8;
            out.push_back(static_cast<char>(bits >> bitCount));
        }
    }
    // Data after the padding would be dropped without a trace: refuse it.
    for (; i < text.size(); ++i) {
        if (Base64Value(text[i]) >= 0) RaiseInvalid(*this);
    }
    return out;
}

// Value 0 is written as a backquote rather than a space, and '!' to '_' are 1 to 63. Those 64 must
// come first, because they are indexed by value; the whitespace after them has no value.
std::string_view TStringFormat_UU::Alphabet() const {
    static const std::string alphabet = [] {
        std::string a = "`";
        for (char c = '!'; c <= '_'; ++c) a.push_back(c);
        return a + " \t\n\r";
    }();
    return alphabet;
}

// The first 64 characters are the digits in value order, from + as 0 to z as 63; the rest are
// separators.
std::string_view TStringFormat_XX::Alphabet() const {
    static const std::string alphabet =
        "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz \"'()[]{}\t\n\r";
    return alphabet;
}

// A line is a count character followed by groups of four, with no line break added: "Cat" becomes
// "#0V%T". The decoder finds the next line from the count.
std::string TStringFormat_UU::Encode(std::string_view data) const {
    const std::string_view alphabet = Alphabet();
    std::string out;
    for (std::size_t line = 0; line < data.size(); line += kUuLineBytes) {
        const std::size_t n = std::min<std::size_t>(kUuLineBytes, data.size() - line);
        out.push_back(alphabet[n]);
        for (std::size_t i = 0; i < n; i += 3) {
            std::uint32_t v = 0;
            for (std::size_t k = 0; k < 3; ++k) {
                v <<= 8;
                // Bytes missing from the last group count as zero, so it still gives four
                // characters; the line's count tells the decoder how many bytes are real.
                if (i + k < n) v |= static_cast<unsigned char>(data[line + i + k]);
            }
            for (int shift = 18; shift >= 0; shift -= 6) out.push_back(alphabet[(v >> shift) & 63]);
        }
    }
    return out;
}

// Parses the whole text, storing the bytes if out is given. With a null out it is a dry run, which
// is how CanConvert uses it. On false, out may already hold part of the result.
bool TStringFormat_UU::TryDecode(std::string_view text, std::string* out) const {
    const std::string_view values = Alphabet().substr(0, 64);
    std::size_t i = 0;
    // Returns the next digit's value and moves past it, skipping characters without one; -1 means
    // the text has ended.
    auto nextValue = [&]() -> int {
        for (; i < text.size(); ++i) {
            const auto at = values.find(text[i]);
            if (at != std::string_view::npos) {
                ++i;
                return static_cast<int>(at);
            }
        }
        return -1;
    };
    while (true) {
        const int count = nextValue();
        if (count < 0) return true;  // no further line
        if (count > kUuLineBytes) return false;
        int kept = 0;
        while (kept < count) {
            std::uint32_t v = 0;
            for (int k = 0; k < 4; ++k) {
                const int c = nextValue();
                if (c < 0) return false;  // line shorter than its count
                v = v << 6 | static_cast<std::uint32_t>(c);
            }
            // Stops at the line's count, so filler is not output: a count of 1 reads four
            // characters and keeps one byte.
            for (int shift = 16; shift >= 0 && kept < count; shift -= 8, ++kept) {
                if (out != nullptr) out->push_back(static_cast<char>(v >> shift));
            }
        }
    }
}

std::string TStringFormat_UU::Decode(std::string_view text) const {
    std::string out;
    if (!TryDecode(text, &out)) RaiseInvalid(*this);
    return out;
}

bool TStringFormat_UU::CanConvert(std::string_view value, bool toBinary) const {
    return !toBinary || TryDecode(value, nullptr);
}

// Code -1 stands for the default format. An unknown code gives null here, which FormatOrRaise
// turns into an exception.
const TStringFormat* FindStringFormat(std::int32_t code) {
    if (code == -1) code = kDefaultStringFormat;
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    for (const TStringFormat* format : registry.formats) {
        if (format->FormatCode() == code) return format;
    }
    return nullptr;
}

static const TStringFormat& FormatOrRaise(std::int32_t code) {
    const TStringFormat* format = FindStringFormat(code);
    if (format == nullptr)
        throw EStringFormat(fmt::format("String Format \"{}\" not exists.", code));
    return *format;
}

std::string EncodeWithFormat(std::string_view data, std::int32_t code) {
    // Returns before the lookup, so an unknown code raises only when there is data to convert.
    if (data.empty() || code == 0) return {};
    const TStringFormat& format = FormatOrRaise(code);
    if (!format.CanConvert(data, false)) {
        throw EStringFormat(
            fmt::format("Input can not be convert to {} Format.", format.DisplayName()));
    }
    return format.Encode(data);
}

std::string DecodeWithFormat(std::string_view text, std::int32_t code) {
    if (text.empty() || code == 0) return {};
    const TStringFormat& format = FormatOrRaise(code);
    // Checked before decoding because the hex decoder itself skips characters it does not know
    // instead of refusing them.
    if (!format.CanConvert(text, true)) RaiseInvalid(format);
    return format.Decode(text);
}

}  // namespace orlo::engine
