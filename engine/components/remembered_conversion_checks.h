// Whether a cursor's shared column and constraint lists convert to extended definitions,
// remembered per pair of lists. The lists a table shares with its cursors are never changed:
// a change of the table's definitions (DDL, a definition read again from the file) makes new
// ones, so the answer for a pair holds while the pair lives.
#pragma once

#include <memory>

#include "engine/storage/metadata/constraint_def.h"
#include "engine/storage/metadata/field_def.h"

namespace orlo::engine {

// EngineDefsConvertToAdvFieldDefs(visible, *storedDefs, *constraintDefs) for any visible
// columns showing the stored ones (which columns are visible never changes the answer).
// Each thread remembers the last few pairs it asked about, holding them weakly, so a pair
// made later where a released one lay is asked afresh.
bool SharedDefsConvertToAdvFieldDefs(
    const std::shared_ptr<const TZEMFieldDefs>& storedDefs,
    const std::shared_ptr<const TZEMConstraintDefs>& constraintDefs);

}  // namespace orlo::engine
