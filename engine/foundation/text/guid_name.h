// Unique names for the engine's temporary objects (indexes, tables, databases): a prefix
// and a new random GUID in braced upper-case form, so two names never clash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orlo::engine {

// prefix + "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}" (38 characters after the prefix), a
// version 4 GUID drawn from a stream keyed by the kernel's random source; a thread never
// repeats one.
std::string GenerateGuidName(std::string_view prefix);

// The characters a GUID takes in a name: braces, 32 hexadecimal digits and four hyphens.
inline constexpr std::size_t kGuidTextLength = 38;
// prefix + the braced upper-case form of the 16 bytes, in their order.
std::string GuidName(std::string_view prefix, const std::uint8_t (&bytes)[16]);
// Test-only switch of GuidName: off, the name grows a character at a time.
struct GuidNames {
    static inline bool FormattedInPlaceAllowed = true;
};

}  // namespace orlo::engine
