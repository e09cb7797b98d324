// How much of a long test's work a run does: the quick count by default, the full count
// when ORLO_TEST_FULL is set (to anything but 0), for a deeper run by hand or at night.
#pragma once

#include <cstdlib>
#include <cstring>

namespace orlo::test {

inline bool FullRun() {
    const char* full = std::getenv("ORLO_TEST_FULL");
    return full != nullptr && std::strcmp(full, "0") != 0;
}

inline int Scaled(int quick, int full) {
    return FullRun() ? full : quick;
}

}  // namespace orlo::test
