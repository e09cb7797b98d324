// The constraint that a primary or unique index implies: PRIMARY KEY "C_PK$col..." or
// UNIQUE "C_Unique$col...", naming the index as its target and its columns in index
// order. Used wherever an index is added, by the storage engine and by the table
// definition layers alike.
#pragma once

#include "engine/storage/metadata/constraint_def.h"
#include "engine/storage/metadata/index_def.h"

namespace orlo::engine {

// Appends the constraint to constraintDefs and returns it; nil (and nothing appended) for
// an index that is neither primary nor unique. The constraint's own object id is left to
// the caller.
TZEMConstraintDefUnique* MakeIndexConstraint(const TZEMIndexDef& indexDef,
                                             TZEMConstraintDefs& constraintDefs);

}  // namespace orlo::engine
