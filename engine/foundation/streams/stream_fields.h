// Typed fields of the engine's stored forms, read and written through the checked stream
// helpers: little-endian integers, flag bytes (true written as 255, any non-zero byte read
// as true) and short strings (a length byte and up to 255 single-byte characters), plain or
// behind a count of length + 1. Every call raises the caller's own code when it falls short;
// counts read are bounded before anything is allocated, lengths checked before anything is
// written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/streams/stream.h"

namespace orlo::engine {

template <typename T>
void WriteFieldChecked(TStream& stream, T value, std::int32_t errorCode) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    std::uint8_t bytes[sizeof(T)];
    StoreLE(bytes, value);
    WriteBufferChecked(bytes, sizeof(T), stream, errorCode);
}

template <typename T>
T ReadFieldChecked(TStream& stream, std::int32_t errorCode) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    std::uint8_t bytes[sizeof(T)];
    ReadBufferChecked(bytes, sizeof(T), stream, errorCode);
    return LoadLE<T>(bytes);
}

inline void WriteFlagChecked(TStream& stream, bool value, std::int32_t errorCode) {
    WriteFieldChecked<std::uint8_t>(stream, value ? 255 : 0, errorCode);
}

inline bool ReadFlagChecked(TStream& stream, std::int32_t errorCode) {
    return ReadFieldChecked<std::uint8_t>(stream, errorCode) != 0;
}

// Longest text a short string holds.
inline constexpr std::int32_t kMaxShortStringLength = 255;

// Raises errorCode when text is longer than maxLength characters, so that a name that
// would not survive its stored form is refused before anything is written.
void CheckStoredNameLength(std::string_view text, std::int32_t maxLength, std::int32_t errorCode);

// Length byte (lengthCode) then the characters (charsCode).
void WriteShortString(TStream& stream, std::string_view text, std::int32_t lengthCode,
                      std::int32_t charsCode);
std::string ReadShortString(TStream& stream, std::int32_t lengthCode, std::int32_t charsCode);

// A count N = length + 1 as CountType (countCode), then the short string with its length
// byte as N bytes (stringCode). Reading takes N from 0 (nothing follows: empty text) to 256
// and requires the length byte to be N - 1; anything else raises the code of the part that
// is wrong.
template <typename CountType>
void WriteCountedShortString(TStream& stream, std::string_view text, std::int32_t countCode,
                             std::int32_t stringCode);
template <typename CountType>
std::string ReadCountedShortString(TStream& stream, std::int32_t countCode,
                                   std::int32_t stringCode);

// Raises errorCode for a count read from a stream that lies outside [0, maxCount].
void CheckStoredCount(TStream& stream, std::int64_t count, std::int64_t maxCount,
                      std::int32_t errorCode);

}  // namespace orlo::engine
