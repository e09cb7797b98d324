// Keys built into every program of the system: the console, the client and
// the installer must hold the same values, so they live here once. Each is a
// default that a program may replace by a setting of its own; both sides of a
// connection (or of a close request) must then be given the same value.
#pragma once

#include <cstdint>
#include <string_view>

namespace orlo::common {

// The scrambler key both sides of a connection start with, and under which
// the database password is stored; four characters.
inline constexpr std::string_view kDefaultInitialProtocolKey = "k7Qz";

// The password of the console's database, scrambled with the initial protocol
// key (ScrambleToHex): the programs hold it only in this form.
inline constexpr std::string_view kDefaultDatabasePasswordHex = "120753BFF5311EF9F37920EBE73744";

// The keyed transform of a close request's parameter: (parameter x
// multiplier) remainder modulus, in signed 64-bit arithmetic. Both constants
// fit in 32 bits, so the product never overflows.
struct CloseRequestKey {
    std::int64_t multiplier;
    std::int64_t modulus;
};
inline constexpr CloseRequestKey kDefaultCloseRequestKey{2654435761, 2147483629};

}  // namespace orlo::common
