// TZEMAdvFieldDefsDue: the engine definitions a column list with engine detail is still to be
// converted from (EngineDefsToAdvFieldDefs), held from an opening until the list is first
// asked for, only where the conversion cannot raise. The lists are shared and never changed,
// so it converts then what it would have converted at the opening.
#pragma once

#include <memory>

#include "engine/components/adv_field_defs.h"
#include "engine/storage/metadata/constraint_def.h"
#include "engine/storage/metadata/field_def.h"

namespace orlo::engine {

class TZEMAdvFieldDefsDue {
  public:
    // Nil stored and constraint lists: the visible columns alone, without constraints.
    void Hold(std::shared_ptr<const TZEMFieldDefs> visibleDefs,
              std::shared_ptr<const TZEMFieldDefs> storedDefs = nullptr,
              std::shared_ptr<const TZEMConstraintDefs> constraintDefs = nullptr);
    void Drop();
    // Converts what it holds into dest, if anything, and then holds nothing.
    void ConvertInto(TZEMAdvFieldDefs& dest);

  private:
    std::shared_ptr<const TZEMFieldDefs> visibleDefs_, storedDefs_;
    std::shared_ptr<const TZEMConstraintDefs> constraintDefs_;
};

}  // namespace orlo::engine
