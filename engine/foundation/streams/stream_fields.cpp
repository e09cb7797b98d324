/*
 * Writes and reads names as short strings, plain or behind a count, on top of the checked field
 * and buffer helpers. Writers check the length before the first byte goes out, and readers bound
 * the size before they allocate, so a bad name or count stops at its own error code. The counted
 * form is a template defined here, usable only for the count types instantiated at the end.
 */
#include "engine/foundation/streams/stream_fields.h"

#include "engine/foundation/errors/engine_exception.h"

namespace orlo::engine {

void CheckStoredNameLength(std::string_view text, std::int32_t maxLength, std::int32_t errorCode) {
    // The cast needs maxLength to be 0 or more; a negative one would become a huge limit and let
    // every text pass.
    if (text.size() > static_cast<std::size_t>(maxLength)) {
        throw EZEMException::CreateFmt(
            errorCode, "Name '%s' is too long to store: %d characters, at most %d",
            std::string(text), static_cast<std::int64_t>(text.size()), maxLength);
    }
}

void CheckStoredCount(TStream& stream, std::int64_t count, std::int64_t maxCount,
                      std::int32_t errorCode) {
    if (count < 0 || count > maxCount) {
        throw EZEMException::CreateFmt(
            errorCode, "Invalid count %d read from stream. Position = %d, Size = %d", count,
            stream.Position(), stream.Size());
    }
}

void WriteShortString(TStream& stream, std::string_view text, std::int32_t lengthCode,
                      std::int32_t charsCode) {
    // Has to come before the cast to one byte below, where a length of 256 would wrap to 0.
    CheckStoredNameLength(text, kMaxShortStringLength, lengthCode);
    WriteFieldChecked<std::uint8_t>(stream, static_cast<std::uint8_t>(text.size()), lengthCode);
    // An empty text still makes this call with count 0, which passes when the stream reports 0
    // written.
    WriteBufferChecked(text.data(), static_cast<std::int32_t>(text.size()), stream, charsCode);
}

std::string ReadShortString(TStream& stream, std::int32_t lengthCode, std::int32_t charsCode) {
    const std::uint8_t length = ReadFieldChecked<std::uint8_t>(stream, lengthCode);
    std::string text(length, '\0');
    ReadBufferChecked(text.data(), length, stream, charsCode);
    return text;
}

template <typename CountType>
void WriteCountedShortString(TStream& stream, std::string_view text, std::int32_t countCode,
                             std::int32_t stringCode) {
    // A one-byte count holds 255 at most, so its names hold 254 characters.
    constexpr std::int32_t maxLength =
        sizeof(CountType) == 1 ? kMaxShortStringLength - 1 : kMaxShortStringLength;
    CheckStoredNameLength(text, maxLength, countCode);
    const auto length = static_cast<std::uint8_t>(text.size());
    // length + 1 is computed as int, so 255 gives 256 in a 32-bit count instead of wrapping. The
    // text "ch" is stored as count 3, length byte 2, then the two characters.
    WriteFieldChecked<CountType>(stream, static_cast<CountType>(length + 1), countCode);
    std::string stored(1, static_cast<char>(length));
    stored.append(text);
    WriteBufferChecked(stored.data(), static_cast<std::int32_t>(stored.size()), stream, stringCode);
}

template <typename CountType>
std::string ReadCountedShortString(TStream& stream, std::int32_t countCode,
                                   std::int32_t stringCode) {
    const std::int64_t count = ReadFieldChecked<CountType>(stream, countCode);
    CheckStoredCount(stream, count, kMaxShortStringLength + 1, countCode);
    // The writer never produces 0, since an empty text gets count 1 and a length byte of 0; both
    // read back as empty.
    if (count == 0) return {};
    std::string stored(static_cast<std::size_t>(count), '\0');
    ReadBufferChecked(stored.data(), static_cast<std::int32_t>(count), stream, stringCode);
    // Read as unsigned because char may be signed: a length of 200 would otherwise compare as -56.
    // With count 3 only a length byte of 2 passes.
    if (static_cast<std::uint8_t>(stored[0]) != count - 1) {
        throw EZEMException::CreateFmt(
            stringCode, "Invalid short string: length %d in a count of %d bytes",
            static_cast<std::int32_t>(static_cast<std::uint8_t>(stored[0])), count);
    }
    return stored.substr(1);
}

template void WriteCountedShortString<std::uint8_t>(TStream&, std::string_view, std::int32_t,
                                                    std::int32_t);
template void WriteCountedShortString<std::int32_t>(TStream&, std::string_view, std::int32_t,
                                                    std::int32_t);
template std::string ReadCountedShortString<std::uint8_t>(TStream&, std::int32_t, std::int32_t);
template std::string ReadCountedShortString<std::int32_t>(TStream&, std::int32_t, std::int32_t);

}  // namespace orlo::engine
