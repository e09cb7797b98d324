// The engine's one value converter: a value of one base data type into a new
// value of another, loosely (numbers, dates and times convert as their stored
// integers, integer narrowing keeps the low bits, text is parsed with fixed
// rules and the locale's texts). Pairs outside the conversion table raise 30052;
// any failure while converting raises 30051. Text results end with their
// terminator; a CHAR target gets the STRING form.
#pragma once

#include <cstdint>
#include <string>

namespace orlo::engine {

// A converted value before it is placed anywhere: the bytes of a fixed-size
// type, single-byte text or UTF-16 text (each with its terminator).
class TZEMConvertedValue {
  public:
    const void* Data() const;
    // Bytes, terminator included for text.
    std::int32_t Size() const;

    void SetBytes(const void* bytes, std::int32_t size);
    void SetAnsi(std::string text);
    void SetWide(std::u16string text);

  private:
    enum class Form : std::uint8_t { Bytes, Ansi, Wide };
    Form form_ = Form::Bytes;
    std::int32_t size_ = 0;
    alignas(16) unsigned char bytes_[16] = {};
    std::string ansi_;
    std::u16string wide_;
};

// Converts the value at `source` (text starts right there) into `destType`.
// `srcSize` counts the bytes of a MEMO or WIDEMEMO source; below 1 it is
// unknown and the memo ends at its first zero byte (zero unit).
void ConvertInto(const void* source, std::int32_t srcSize, std::uint8_t srcType,
                 std::uint8_t destType, TZEMConvertedValue& result);

// The same into a new memory-manager block owned by the caller; destSize
// receives its byte count.
void* ConvertValue(const void* source, std::int32_t srcSize, std::uint8_t srcType,
                   std::uint8_t destType, std::int32_t& destSize);

// The value of an integer base type (SHORTINT to CARDINAL) at `source`, sign- or
// zero-extended by its type.
std::int64_t LoadIntegerValue(const void* source, std::uint8_t type);

// Test-only switch: on, a fixed-size value set into a variant of another fixed-size type, or
// written into a column of one, is converted in place; off, through a converted copy.
struct FixedSizeConversions {
    static inline bool InPlaceAllowed = true;
};

// Whether the conversion table allows the pair at all.
bool IsConvertible(std::uint8_t srcType, std::uint8_t destType);

}  // namespace orlo::engine
