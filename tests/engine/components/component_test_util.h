// Helpers of the component tests: the message of the framework's database error that an
// action raises.
#pragma once

#include <functional>
#include <string>

#include "engine/components/framework/database_error.h"

namespace orlo::engine::testing {

// The message; "(nothing raised)" when the action ends normally.
inline std::string DatabaseErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EDatabaseError& e) {
        return e.what();
    }
    return "(nothing raised)";
}

}  // namespace orlo::engine::testing
