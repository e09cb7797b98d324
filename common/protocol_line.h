// One line of the protocol between the console and a client: the text
// "command argument" (one blank, also before an empty argument) scrambled with
// the sender's key (text_scrambler.h) and written as uppercase hex, ended by
// CR LF. Both sides write and read their lines only through these helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orlo::common {

// The console's TCP and discovery port.
inline constexpr std::uint16_t kProtocolPort = 57577;
// The longest line a peer may send, line end not counted.
inline constexpr std::size_t kMaxLineLength = 16384;
// The largest page count one "PRINTPAGESMONO" or "PRINTPAGESCOLOR" line may
// carry; a client sends a larger count as several lines.
inline constexpr std::int32_t kMaxPagesPerLine = 10000;

// A received line after unscrambling: the command and the argument, trimmed.
struct ProtocolLine {
    std::string command;
    std::string argument;
};

// The bytes to write for the line, CR LF included.
std::string EncodeProtocolLine(std::string_view command, std::string_view argument,
                               std::string_view key);

// Pure decoder of one line as received (without its LF): a CR before the end
// is dropped, the rest unscrambled with `key` and split at its first blank.
// Never fails: a line that is no hex, or of odd length, decodes to nonsense
// or to nothing.
ProtocolLine DecodeProtocolLine(std::string_view received, std::string_view key);

}  // namespace orlo::common
