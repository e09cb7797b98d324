// The scrambler of protocol lines and of the stored database password: a
// keyed byte-wise XOR whose keystream byte at position i of an n-byte text
// under an m-byte key K is (n + K[i mod m] + m + i + 1) mod 256. It hides the
// text from casual reading and is no cipher. Scrambling is its own inverse
// for the same length and key; a receiver needs the whole line to undo it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orlo::common {

// Scrambles `length` bytes in place; nothing happens for a length of 0 or
// less. An empty key acts as the one-byte key 0 (callers pass four or eight
// characters; a peer's empty key must not end the program).
void ScrambleBuffer(std::uint8_t* buffer, std::int32_t length, std::string_view key);

// The scrambled text as uppercase hex: writer of every protocol line.
std::string ScrambleToHex(std::string_view text, std::string_view key);

// The inverse of ScrambleToHex; an odd-length hex text gives the empty text and
// a character that is no hex digit counts as 0. Never fails.
std::string UnscrambleFromHex(std::string_view hex, std::string_view key);

}  // namespace orlo::common
