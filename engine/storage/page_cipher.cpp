#include "engine/storage/page_cipher.h"

namespace orlo::engine {

// The block ciphers are not in the tree yet: every request fails, so that no page is
// ever written in the clear under a password.
bool EncipherPage(std::uint8_t, void*, std::int32_t, const std::string&) {
    return false;
}
bool DecipherPage(std::uint8_t, void*, std::int32_t, const std::string&) {
    return false;
}

}  // namespace orlo::engine
