// Unique names for the engine's temporary objects (indexes, tables, databases): a prefix
// and a new random GUID in braced upper-case form, so two names never clash.
#pragma once

#include <string>
#include <string_view>

namespace orlo::engine {

// prefix + "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}" (38 characters after the prefix), a
// version 4 GUID drawn from a stream keyed by the kernel's random source; a thread never
// repeats one.
std::string GenerateGuidName(std::string_view prefix);

}  // namespace orlo::engine
