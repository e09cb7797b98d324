#include "client/admin_password.h"

namespace orlo::client {

bool AdminPasswordMatches(const std::string& received, const std::string& typed) {
    return !received.empty() && typed == received;
}

}  // namespace orlo::client
