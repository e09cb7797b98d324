/*
 * Turns a value of one base data type into another and reports failures under two codes.
 * ConvertInto asks IsConvertible first, then hands over to Convert, which copies the bytes when
 * nothing has to change and otherwise picks a From function by the Kind of the source. That
 * function switches on the Kind of the target and ends in a Put helper, which narrows or encodes
 * the value and stores it in a TZEMConvertedValue. Helpers report trouble by throwing, and
 * ConvertInto replaces such a throw with 30051. ConvertValue adds a copy in a block the caller
 * owns.
 */
#include "engine/foundation/values/value_conversion.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/memory_manager.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/date_time.h"
#include "engine/foundation/values/locale_texts.h"
#include "platform/os/code_page.h"

namespace orlo::engine {

namespace {

// The families the conversion rules are written for. The rules switch on a pair of these, not on
// pairs of base types; a type KindOf does not know becomes None, which IsConvertible refuses on
// either side.
enum class Kind { Text, Integer, Float, Date, Time, DateTime, Blob, Logical, Currency, None };

Kind KindOf(std::uint8_t type) {
    if (IsStringBaseType(type) || type == dtMemo || type == dtWideMemo) return Kind::Text;
    if (IsIntegerBaseType(type)) return Kind::Integer;
    // Needs the floating types to have neighbouring codes: a type numbered between SINGLE and
    // EXTENDED is taken for a float without a case of its own.
    if (type >= dtSingle && type <= dtExtended) return Kind::Float;
    switch (type) {
        case dtDate:
            return Kind::Date;
        case dtTime:
            return Kind::Time;
        case dtDateTime:
            return Kind::DateTime;
        case dtBlob:
            return Kind::Blob;
        case dtLogical:
            return Kind::Logical;
        case dtCurrency:
            return Kind::Currency;
        default:
            return Kind::None;
    }
}

bool IsAnsiText(std::uint8_t type) {
    return type == dtChar || type == dtString || type == dtMemo;
}

// The message goes no further than ConvertInto, which raises 30051 with the two type names, so
// helpers need not say what went wrong.
[[noreturn]] void Fail() {
    throw std::invalid_argument("conversion failed");
}

long double LoadFloat(const void* p, std::uint8_t type) {
    if (type == dtSingle) return LoadValue<float>(p);
    if (type == dtExtended) return LoadExtended(p);
    return LoadValue<double>(p);
}

std::int32_t Load32(const void* p, std::size_t offset = 0) {
    return LoadValue<std::int32_t>(static_cast<const unsigned char*>(p) + offset);
}

// Truncation toward zero into 64 bits; NaN, infinities and huge values fail.
std::int64_t TruncToInt64(long double x) {
    long double t = std::trunc(x);
    // The range is tested in negated form so that NaN, for which both comparisons are false, fails
    // too. The upper bound is excluded because 2^63 has no signed 64-bit form, while -2^63 has
    // one.
    if (!(t >= -9223372036854775808.0L && t < 9223372036854775808.0L)) Fail();
    return static_cast<std::int64_t>(t);
}

// Both limits are included because truncation comes first: 2147483647.9 becomes 2147483647 and
// passes, 2147483648 fails.
std::int32_t TruncToInt32(long double x) {
    long double t = std::trunc(x);
    if (!(t >= INT32_MIN && t <= INT32_MAX)) Fail();
    return static_cast<std::int32_t>(t);
}

template <typename Char>
std::basic_string_view<Char> TrimLeadingBlanks(std::basic_string_view<Char> text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

// A signed decimal integer of the given width: leading blanks, an optional sign,
// digits and nothing else.
template <typename Int, typename Char>
Int ParseInteger(std::basic_string_view<Char> text) {
    text = TrimLeadingBlanks(text);
    // from_chars works on char, so the text is copied down to ASCII first, which lets UTF-16 and
    // single-byte text share one path. The buffer takes at most 31 characters, so a longer run
    // fails even when it is mostly leading zeros.
    char ascii[32];
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        Char c = text[i];
        bool digit = c >= '0' && c <= '9';
        bool sign = i == 0 && (c == '-' || c == '+');
        if ((!digit && !sign) || n + 1 >= sizeof ascii) Fail();
        // from_chars accepts a minus but not a plus, so the plus is dropped: "+12" is parsed as
        // "12".
        if (c != '+') ascii[n++] = static_cast<char>(c);
    }
    Int value = 0;
    auto [end, error] = std::from_chars(ascii, ascii + n, value);
    // Catches what the character test lets through: a lone sign, empty text and a number outside
    // the range of Int.
    if (error != std::errc() || end != ascii + n || n == 0) Fail();
    return value;
}

// Writes the low bytes of v at the width of the target. One case serves the signed and the
// unsigned type of a width, since their bits agree: 300 into BYTE or SHORTINT stores 44, and -1
// into WORD stores 65535.
void PutInteger(TZEMConvertedValue& out, std::uint8_t dest, std::int64_t v) {
    // Conversions to unsigned types keep the low bits.
    auto bits = static_cast<std::uint64_t>(v);
    switch (dest) {
        case dtShortInt:
        case dtByte: {
            auto b = static_cast<std::uint8_t>(bits);
            out.SetBytes(&b, 1);
            break;
        }
        case dtSmallInt:
        case dtWord: {
            auto b = static_cast<std::uint16_t>(bits);
            out.SetBytes(&b, 2);
            break;
        }
        case dtInteger:
        case dtCardinal: {
            auto b = static_cast<std::uint32_t>(bits);
            out.SetBytes(&b, 4);
            break;
        }
        default:
            out.SetBytes(&bits, 8);
            break;
    }
}

// An infinity or NaN in the source passes into the target as it is; only a finite value that turns
// infinite by narrowing fails, such as 1e300 into SINGLE.
void PutFloat(TZEMConvertedValue& out, std::uint8_t dest, long double x) {
    if (dest == dtExtended) {
        unsigned char bytes[kExtendedSize];
        StoreExtended(bytes, x);
        out.SetBytes(bytes, kExtendedSize);
        return;
    }
    // A finite value too large for the target is an overflow, not an infinity.
    if (dest == dtSingle) {
        auto f = static_cast<float>(x);
        if (std::isinf(f) && std::isfinite(x)) Fail();
        out.SetBytes(&f, 4);
    } else {
        auto d = static_cast<double>(x);
        if (std::isinf(d) && std::isfinite(x)) Fail();
        out.SetBytes(&d, 8);
    }
}

void Put32(TZEMConvertedValue& out, std::int32_t v) {
    out.SetBytes(&v, 4);
}

void PutDateTime(TZEMConvertedValue& out, std::int32_t date, std::int32_t time) {
    unsigned char bytes[8];
    StoreValue(bytes, date);
    StoreValue(bytes + 4, time);
    out.SetBytes(bytes, 8);
}

void PutLogical(TZEMConvertedValue& out, bool value) {
    std::int16_t v = value ? -1 : 0;
    out.SetBytes(&v, 2);
}

// Stores the CURRENCY form, a plain double. Nothing is rounded here, so a caller that wants four
// decimals rounds before the call.
void PutDouble(TZEMConvertedValue& out, long double x) {
    auto d = static_cast<double>(x);
    if (std::isinf(d) && std::isfinite(x)) Fail();
    out.SetBytes(&d, 8);
}

void PutAnsiText(TZEMConvertedValue& out, std::uint8_t dest, std::string text) {
    if (IsWideStringBaseType(dest)) {
        out.SetWide(platform::AnsiToWide(text));
    } else {
        out.SetAnsi(std::move(text));
    }
}

void PutWideText(TZEMConvertedValue& out, std::uint8_t dest, std::u16string text) {
    if (IsWideStringBaseType(dest)) {
        out.SetWide(std::move(text));
    } else {
        out.SetAnsi(platform::WideToAnsi(text));
    }
}

// Currency amounts are rounded to ten-thousandths (halves to even).
std::int64_t TenThousandths(long double amount) {
    // nearbyint follows the current rounding mode, by default halves to even: 0.03125 gives 312.5
    // and becomes 312. The range check in TruncToInt64 also refuses NaN and infinities.
    return TruncToInt64(std::nearbyint(amount * 10000.0L));
}

std::u16string DateText(std::int32_t date, std::int32_t time) {
    // An empty date with no time is empty text, and an empty date with a time is the time alone,
    // so the day arithmetic below does not see the marker value.
    if (date == EmptyDateValue && time == 0) return {};
    const LocaleTexts& texts = LocaleTexts::UserDefault();
    if (date == EmptyDateValue) return texts.FormatTime(time);
    // A time outside one day moves whole days into the date.
    std::int64_t total = std::int64_t{date} * MSecsPerDay + time;
    // Division truncates toward zero, so a negative remainder is moved up by one day: day 0 with a
    // time of -1 gives day -1 and MSecsPerDay - 1.
    std::int64_t day = total / MSecsPerDay, ms = total % MSecsPerDay;
    if (ms < 0) ms += MSecsPerDay, --day;
    if (day < INT32_MIN || day > INT32_MAX) Fail();
    std::u16string text = texts.FormatDate(static_cast<std::int32_t>(day));
    if (ms != 0) text += u' ' + texts.FormatTime(static_cast<std::int32_t>(ms));
    return text;
}

// Conversions from text (rules for single-byte, UTF-16 and memo sources).
void FromText(const void* source, std::int32_t srcSize, std::uint8_t srcType, std::uint8_t dest,
              TZEMConvertedValue& out) {
    const bool memo = srcType == dtMemo || srcType == dtWideMemo;
    const bool ansi = IsAnsiText(srcType);
    std::string_view narrow;
    std::u16string_view wide;
    if (ansi) {
        const char* p = static_cast<const char*>(source);
        // A memo of known size may hold zero bytes and needs no terminator. Other text is read up
        // to its terminator, and srcSize plays no part.
        narrow = memo && srcSize >= 1 ? std::string_view(p, static_cast<std::size_t>(srcSize))
                                      : std::string_view(p);
    } else {
        const char16_t* p = static_cast<const char16_t*>(source);
        // A wide memo of an odd byte count ends at its last whole character.
        wide = memo && srcSize >= 1 ? std::u16string_view(p, static_cast<std::size_t>(srcSize) / 2)
                                    : std::u16string_view(p);
    }
    // The UTF-16 form of the text, made only where a rule needs it.
    auto asWide = [&]() { return ansi ? platform::AnsiToWide(narrow) : std::u16string(wide); };

    switch (KindOf(dest)) {
        case Kind::Text:
        case Kind::Blob:
            // A BLOB target keeps the source's own character width by passing for STRING or
            // WIDESTRING, and its size therefore counts the terminator.
            if (ansi) {
                PutAnsiText(out, dest == dtBlob ? std::uint8_t{dtString} : dest,
                            std::string(narrow));
            } else {
                PutWideText(out, dest == dtBlob ? std::uint8_t{dtWideString} : dest,
                            std::u16string(wide));
            }
            return;
        case Kind::Integer: {
            // Only a LARGEINT target of plain text reads 64 bits.
            bool wide64 = dest == dtLargeInt && !memo;
            // Other integer targets, and LARGEINT from a memo, are parsed as signed 32-bit numbers
            // and cut afterwards: "300" into BYTE gives 44, while "3000000000" into CARDINAL fails
            // in the parser.
            std::int64_t v = ansi ? (wide64 ? ParseInteger<std::int64_t>(narrow)
                                            : ParseInteger<std::int32_t>(narrow))
                                  : (wide64 ? ParseInteger<std::int64_t>(wide)
                                            : ParseInteger<std::int32_t>(wide));
            PutInteger(out, dest, v);
            return;
        }
        case Kind::Float: {
            long double x = 0;
            if (!LocaleTexts::UserDefault().ParseFloat(asWide(), x)) Fail();
            PutFloat(out, dest, x);
            return;
        }
        case Kind::Currency: {
            long double x = 0;
            if (!LocaleTexts::UserDefault().ParseFloat(asWide(), x)) Fail();
            // Amounts read from text are rounded to four decimals before they are stored: a parsed
            // 1.23456 is kept as 1.2346.
            PutDouble(out, static_cast<long double>(TenThousandths(x)) / 10000.0L);
            return;
        }
        case Kind::Logical: {
            std::u16string text = asWide();
            // Upper-cases ASCII letters only, without the locale. Text other than "1" or "TRUE" is
            // false rather than an error: "yes" and " true" both give false.
            for (char16_t& c : text) {
                if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
            }
            PutLogical(out, text == u"1" || text == u"TRUE");
            return;
        }
        default:
            break;
    }
    // Dates and times: the SQL texts first (plain single-byte text only), then the
    // locale's texts.
    const bool sqlForms = ansi && !memo;
    const LocaleTexts& texts = LocaleTexts::UserDefault();
    TZEMStoredDateTime both{};
    std::int32_t single = 0;
    if (dest == dtTime) {
        if (!(sqlForms && ParseSqlTimeStored(narrow, single)) &&
            !texts.ParseTime(asWide(), single)) {
            Fail();
        }
        Put32(out, single);
        return;
    }
    // The branch is empty because the test itself has filled both halves.
    if (sqlForms && ParseSqlDateTimeStored(narrow, both)) {
    } else if (sqlForms && ParseSqlDateStored(narrow, both.Date)) {
        both.Time = 0;
    } else if (!texts.ParseDateTime(asWide(), both)) {
        Fail();
    }
    if (dest == dtDate) {
        Put32(out, both.Date);
    } else {
        PutDateTime(out, both.Date, both.Time);
    }
}

void FromNumber(const void* source, std::uint8_t srcType, std::uint8_t dest,
                TZEMConvertedValue& out) {
    const Kind kind = KindOf(srcType);
    // The source as the number every rule starts from.
    std::int64_t integer = 0;
    long double real = 0;
    if (kind == Kind::Integer) {
        integer = LoadIntegerValue(source, srcType);
        real = static_cast<long double>(integer);
    } else if (kind == Kind::Float) {
        real = LoadFloat(source, srcType);
    } else {
        real = LoadValue<double>(source);
    }
    switch (KindOf(dest)) {
        case Kind::Text:
            if (kind == Kind::Integer) {
                char digits[24];
                auto end = std::to_chars(digits, digits + sizeof digits, integer).ptr;
                PutAnsiText(out, dest, std::string(digits, end));
            } else if (kind == Kind::Float) {
                PutWideText(out, dest, LocaleTexts::UserDefault().FormatFloat(real));
            } else {
                PutWideText(out, dest,
                            LocaleTexts::UserDefault().FormatScaled(TenThousandths(real)));
            }
            return;
        case Kind::Integer:
            // A fraction is cut toward zero before the low bits are taken: -1.9 into BYTE becomes
            // -1 and is stored as 255.
            PutInteger(out, dest, kind == Kind::Integer ? integer : TruncToInt64(real));
            return;
        case Kind::Float:
            PutFloat(out, dest, real);
            return;
        case Kind::Currency:
            PutDouble(out, real);
            return;
        case Kind::Logical:
            PutLogical(out, kind == Kind::Integer ? integer != 0 : real != 0);
            return;
        default:
            break;
    }
    // Dates and times take the number as their stored integers.
    if (kind == Kind::Integer) {
        // Keeps the low 32 bits, so a LARGEINT of 4294967297 becomes 1. A DATETIME takes the
        // result as its day, with time zero.
        auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(integer));
        if (dest == dtDateTime) {
            PutDateTime(out, low, 0);
        } else {
            Put32(out, low);
        }
        return;
    }
    switch (dest) {
        case dtDate:
            Put32(out, TruncToInt32(real));
            break;
        case dtTime:
            // fmod of an infinity is NaN, which has no integer form, so such a source fails before
            // the cast. The remainder drops whole days and keeps the sign of the number.
            if (!std::isfinite(real)) Fail();
            Put32(out, static_cast<std::int32_t>(std::fmod(std::trunc(real), MSecsPerDay)));
            break;
        default: {
            // The whole part is the day and the fraction its share of a day: 2.75 gives day 2 and
            // 18 hours in milliseconds. Both parts take the number's sign, so -1.25 gives day -1
            // and minus 6 hours.
            long double fraction = real - std::trunc(real);
            PutDateTime(out, TruncToInt32(real),
                        static_cast<std::int32_t>(std::trunc(fraction * MSecsPerDay)));
            break;
        }
    }
}

void FromDateTime(const void* source, std::uint8_t srcType, std::uint8_t dest,
                  TZEMConvertedValue& out) {
    // The half that a source type lacks keeps its default, an empty date or time zero, and the
    // rules below test for those.
    std::int32_t date = EmptyDateValue, time = 0;
    if (srcType == dtDate) date = Load32(source);
    if (srcType == dtTime) time = Load32(source);
    if (srcType == dtDateTime) date = Load32(source), time = Load32(source, 4);
    // The stored integer a number target sees: the day, or the milliseconds of a TIME.
    std::int32_t stored = srcType == dtTime ? time : date;
    switch (KindOf(dest)) {
        case Kind::Text:
            PutWideText(out, dest, DateText(date, time));
            return;
        case Kind::Integer:
            PutInteger(out, dest, stored);
            return;
        case Kind::Float:
        case Kind::Currency: {
            long double number = stored;
            if (srcType == dtDateTime) {
                // Day plus fraction of a day, with an empty date counting as 0: day 3 at 06:00
                // gives 3.25.
                number = (date == EmptyDateValue ? 0 : date) +
                         (time != 0 ? static_cast<long double>(time) / MSecsPerDay : 0);
                if (dest == dtCurrency) number = std::nearbyint(number * 10000.0L) / 10000.0L;
            }
            if (dest == dtCurrency) {
                PutDouble(out, number);
            } else {
                PutFloat(out, dest, number);
            }
            return;
        }
        case Kind::Logical:
            PutLogical(out, date != EmptyDateValue || time != 0);
            return;
        default:
            break;
    }
    switch (dest) {
        case dtDate:
            Put32(out, srcType == dtTime ? time : date);
            break;
        case dtTime:
            Put32(out, srcType == dtDate ? date % MSecsPerDay : time);
            break;
        default:
            PutDateTime(out, date, time);
            break;
    }
}

void FromLogical(const void* source, std::uint8_t dest, TZEMConvertedValue& out) {
    bool value = LoadValue<std::int16_t>(source) != 0;
    switch (KindOf(dest)) {
        case Kind::Text:
            PutAnsiText(out, dest, value ? "True" : "False");
            break;
        case Kind::Integer:
            PutInteger(out, dest, value ? 1 : 0);
            break;
        // Serves the floating types alone: IsConvertible refuses dates, currency and blobs, and
        // Convert copies LOGICAL to LOGICAL itself.
        default:
            PutFloat(out, dest, value ? 1 : 0);
            break;
    }
}

}  // namespace

std::int64_t LoadIntegerValue(const void* source, std::uint8_t type) {
    switch (type) {
        case dtShortInt:
            return LoadValue<std::int8_t>(source);
        case dtSmallInt:
            return LoadValue<std::int16_t>(source);
        case dtInteger:
            return LoadValue<std::int32_t>(source);
        case dtLargeInt:
            return LoadValue<std::int64_t>(source);
        case dtByte:
            return LoadValue<std::uint8_t>(source);
        case dtWord:
            return LoadValue<std::uint16_t>(source);
        default:
            return LoadValue<std::uint32_t>(source);
    }
}

namespace {

void Convert(const void* source, std::int32_t srcSize, std::uint8_t srcType, std::uint8_t dest,
             TZEMConvertedValue& out) {
    // Text is not copied even to its own type but goes through FromText, which finds its length
    // anew.
    if (srcType == dest && !IsStringBaseType(srcType)) {
        // Same type: the bytes as they are (FLOAT keeps a NaN's payload, LOGICAL its bits).
        out.SetBytes(source, GetDataTypeSize(srcType, 0));
        return;
    }
    // Both types are stored as a double, so the bytes pass unchanged; a FLOAT with more than four
    // decimals keeps them as CURRENCY.
    if ((srcType == dtFloat && dest == dtCurrency) || (srcType == dtCurrency && dest == dtFloat)) {
        out.SetBytes(source, 8);
        return;
    }
    switch (KindOf(srcType)) {
        case Kind::Text:
            FromText(source, srcSize, srcType, dest, out);
            break;
        case Kind::Integer:
        case Kind::Float:
        case Kind::Currency:
            FromNumber(source, srcType, dest, out);
            break;
        case Kind::Logical:
            FromLogical(source, dest, out);
            break;
        default:
            FromDateTime(source, srcType, dest, out);
            break;
    }
}

}  // namespace

// The pointer belongs to this object and is good until the next Set call or its destruction.
const void* TZEMConvertedValue::Data() const {
    switch (form_) {
        case Form::Ansi:
            return ansi_.c_str();
        case Form::Wide:
            return wide_.c_str();
        default:
            return bytes_;
    }
}

std::int32_t TZEMConvertedValue::Size() const {
    return size_;
}

// size must lie between 0 and the 16 bytes of bytes_. Text left from an earlier call stays in its
// string, and form_ makes Data ignore it.
void TZEMConvertedValue::SetBytes(const void* bytes, std::int32_t size) {
    std::memcpy(bytes_, bytes, static_cast<std::size_t>(size));
    size_ = size;
    form_ = Form::Bytes;
}

void TZEMConvertedValue::SetAnsi(std::string text) {
    // Leaves room for the terminator in a 32-bit size, so "True" counts 5. The test comes before
    // any member changes, so a refused text leaves the previous value.
    if (text.size() >= static_cast<std::size_t>(INT32_MAX))
        throw std::overflow_error("Integer overflow");
    ansi_ = std::move(text);
    size_ = static_cast<std::int32_t>(ansi_.size()) + 1;
    form_ = Form::Ansi;
}

void TZEMConvertedValue::SetWide(std::u16string text) {
    // The size counts two bytes a unit, terminator included: two units take 2 * (2 + 1) = 6 bytes.
    // The limit keeps that product within 32 bits.
    if (text.size() >= static_cast<std::size_t>(INT32_MAX / 2))
        throw std::overflow_error("Integer overflow");
    wide_ = std::move(text);
    size_ = 2 * (static_cast<std::int32_t>(wide_.size()) + 1);
    form_ = Form::Wide;
}

bool IsConvertible(std::uint8_t srcType, std::uint8_t destType) {
    const Kind from = KindOf(srcType), to = KindOf(destType);
    // Memos can be read but not produced. A BLOB is refused as a source, and as a target it is
    // open to text alone.
    if (to == Kind::None || destType == dtMemo || destType == dtWideMemo) return false;
    switch (from) {
        case Kind::Text:
            return true;
        case Kind::Integer:
        case Kind::Float:
        case Kind::Date:
        case Kind::Time:
        case Kind::DateTime:
            return to != Kind::Blob;
        case Kind::Logical:
            return to == Kind::Text || to == Kind::Integer || to == Kind::Float ||
                   to == Kind::Logical;
        case Kind::Currency:
            return to == Kind::Text || to == Kind::Integer || to == Kind::Float ||
                   to == Kind::Logical || to == Kind::Currency;
        default:
            return false;
    }
}

void ConvertInto(const void* source, std::int32_t srcSize, std::uint8_t srcType,
                 std::uint8_t destType, TZEMConvertedValue& result) {
    auto names = [&]() {
        return std::pair{std::string(BaseTypeToName(srcType)),
                         std::string(BaseTypeToName(destType))};
    };
    // Must come before Convert, whose switches send kinds they do not list into a default branch.
    if (!IsConvertible(srcType, destType)) {
        auto [from, to] = names();
        throw EZEMException::CreateFmt(30052, "Cannot cast from '%s' to '%s'", from, to);
    }
    try {
        Convert(source, srcSize, srcType, destType, result);
    } catch (const std::exception&) {
        auto [from, to] = names();
        throw EZEMException::CreateFmt(30051, "Cannot cast from '%s' to '%s'", from, to);
    }
}

void* ConvertValue(const void* source, std::int32_t srcSize, std::uint8_t srcType,
                   std::uint8_t destType, std::int32_t& destSize) {
    TZEMConvertedValue converted;
    ConvertInto(source, srcSize, srcType, destType, converted);
    try {
        // The block object owns the memory until release, so a failed step does not leak it, and
        // destSize is written only once the copy exists. A failed allocation is reported as 30051,
        // like a failed conversion.
        TZEMMemoryBlock block(converted.Size());
        std::memcpy(block.get(), converted.Data(), static_cast<std::size_t>(converted.Size()));
        destSize = converted.Size();
        return block.release();
    } catch (const std::exception&) {
        throw EZEMException::CreateFmt(30051, "Cannot cast from '%s' to '%s'",
                                       std::string(BaseTypeToName(srcType)),
                                       std::string(BaseTypeToName(destType)));
    }
}

}  // namespace orlo::engine
