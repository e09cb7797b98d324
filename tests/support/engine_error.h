// Runs an action that must raise the engine exception and hands that exception back, so a
// test can look at its code and message; a test fails when nothing is raised.
#pragma once

#include <gtest/gtest.h>

#include "engine/foundation/errors/engine_exception.h"

namespace orlo::test {

template <typename Action>
engine::EZEMException RaisedEngineError(Action action) {
    try {
        action();
    } catch (const engine::EZEMException& e) {
        return e;
    }
    ADD_FAILURE() << "no EZEMException raised";
    return engine::EZEMException(0, "none");
}

}  // namespace orlo::test
