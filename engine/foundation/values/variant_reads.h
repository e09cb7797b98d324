// The test-only switch of TZEMVariant::GetAsFloat on an integer value: on, the integer is
// widened to a double directly; off, it goes through the value converter (tests compare both
// ways).
#pragma once

namespace orlo::engine {

struct VariantReads {
    static inline bool IntegersAsFloatAllowed = true;
};

}  // namespace orlo::engine
