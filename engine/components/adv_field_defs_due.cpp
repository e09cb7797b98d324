/*
 * Keeps the engine's column and constraint definitions until they are wanted as advanced field
 * definitions. Hold shares ownership of them, ConvertInto fills the given list from them and then
 * lets them go, so a second call without a new Hold leaves its list untouched.
 */
#include "engine/components/adv_field_defs_due.h"

#include <utility>

#include "engine/components/definition_conversions.h"

namespace orlo::engine {

void TZEMAdvFieldDefsDue::Hold(std::shared_ptr<const TZEMFieldDefs> visibleDefs,
                               std::shared_ptr<const TZEMFieldDefs> storedDefs,
                               std::shared_ptr<const TZEMConstraintDefs> constraintDefs) {
    visibleDefs_ = std::move(visibleDefs);
    storedDefs_ = std::move(storedDefs);
    constraintDefs_ = std::move(constraintDefs);
}

void TZEMAdvFieldDefsDue::Drop() {
    visibleDefs_.reset();
    storedDefs_.reset();
    constraintDefs_.reset();
}

void TZEMAdvFieldDefsDue::ConvertInto(TZEMAdvFieldDefs& dest) {
    if (visibleDefs_ == nullptr) return;
    const TZEMFieldDefs& stored = storedDefs_ != nullptr ? *storedDefs_ : *visibleDefs_;
    if (constraintDefs_ != nullptr) {
        EngineDefsToAdvFieldDefs(*visibleDefs_, stored, *constraintDefs_, dest);
    } else {
        EngineDefsToAdvFieldDefs(*visibleDefs_, stored, TZEMConstraintDefs(), dest);
    }
    // Reached only after a conversion that succeeded; if it throws, the definitions stay held.
    Drop();
}

}  // namespace orlo::engine
