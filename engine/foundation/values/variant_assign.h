// The test-only switch of TZEMVariant::Assign's copy into the value's own block: on, a copy
// goes into the block the value owns where it fits, as SetData's does; off, it always takes a
// new block (tests compare both ways).
#pragma once

namespace orlo::engine {

struct VariantAssign {
    static inline bool IntoOwnBlockAllowed = true;
};

}  // namespace orlo::engine
