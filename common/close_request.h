// The close request between the programs: the installer posts the message
// kCloseRequestMessage with a parameter (its tick count halved) and the keyed
// check value of that parameter; a receiver ends at once, without asking,
// only when the check value matches, so a stray message does nothing.
#pragma once

#include <cstdint>

#include "common/built_in_keys.h"

namespace orlo::common {

inline constexpr std::uint32_t kCloseRequestMessage = 0x500;

// (parameter x multiplier) remainder modulus in signed 64-bit arithmetic
// (truncating, so the sign follows the parameter), cut to its low 32 bits.
std::int32_t CloseMessageCheckValue(std::int32_t param,
                                    const CloseRequestKey& key = kDefaultCloseRequestKey);

// Whether a received request carries the right check value.
bool CloseRequestMatches(std::int32_t param, std::int32_t check,
                         const CloseRequestKey& key = kDefaultCloseRequestKey);

}  // namespace orlo::common
