/*
 * Hands the typed text and received verifier to common::CheckPassword, swapping their order.
 */
#include "client/admin_password.h"

#include "common/password_verifier.h"

namespace orlo::client {

bool AdminPasswordMatches(const std::string& received, const std::string& typed) {
    return common::CheckPassword(typed, received);
}

}  // namespace orlo::client
