// The test-only switches of TZEMVariant's typed reads (tests compare both ways):
// IntegersAsFloatAllowed, on, widens an integer value read as FLOAT to a double directly, off,
// through the value converter; OwnTypeLoadsAllowed, on, loads a value read as its own
// fixed-size type from its block, off, clears and copies it as reads of other sizes do.
#pragma once

namespace orlo::engine {

struct VariantReads {
    static inline bool IntegersAsFloatAllowed = true;
    static inline bool OwnTypeLoadsAllowed = true;
};

}  // namespace orlo::engine
