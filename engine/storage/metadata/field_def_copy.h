// The test-only switch of a field definition's copy (TZEMFieldDef::Assign): a source of
// exactly the field definition class is taken as one without asking the run-time type
// information for the cast, which cost about a hundred instructions a column copied.
#pragma once

namespace orlo::engine {

struct TZEMFieldDefCopy {
    // False asks dynamic_cast for every source, as the copy once did.
    static inline bool ExactTypeAllowed = true;
};

}  // namespace orlo::engine
