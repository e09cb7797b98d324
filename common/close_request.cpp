/*
 * Computes and compares the check value that guards a close request.
 */
#include "common/close_request.h"

namespace orlo::common {

std::int32_t CloseMessageCheckValue(std::int32_t param, const CloseRequestKey& key) {
    const std::int64_t remainder =
        (static_cast<std::int64_t>(param) * key.multiplier) % key.modulus;
    // With the default key, parameter 1 gives 506952132 and -1 gives -506952132; the sign survives
    // the unsigned step.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(remainder));
}

bool CloseRequestMatches(std::int32_t param, std::int32_t check, const CloseRequestKey& key) {
    return CloseMessageCheckValue(param, key) == check;
}

}  // namespace orlo::common
