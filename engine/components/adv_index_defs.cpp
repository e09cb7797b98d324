// Extended index definitions and their list.
#include "engine/components/adv_index_defs.h"

#include "engine/storage/metadata/meta_object_def.h"

namespace orlo::engine {

// Keeps each definition behind its own owning pointer, so what GetItem and Add hand out stays
// valid while the list grows, until Clear or Assign destroys it; a position outside the list
// raises std::out_of_range.
TZEMAdvIndexDef* TZEMAdvIndexDefs::GetItem(std::int32_t position) const {
    return items_.at(static_cast<std::size_t>(position)).get();
}

TZEMAdvIndexDef* TZEMAdvIndexDefs::Add() {
    items_.push_back(std::make_unique<TZEMAdvIndexDef>());
    return items_.back().get();
}

void TZEMAdvIndexDefs::Assign(const TZEMAdvIndexDefs& source, bool skipTemporary) {
    // Clear below would empty the source as well if both were the same list.
    if (&source == this) return;
    Clear();
    for (const auto& item : source.items_) {
        if (skipTemporary &&
            (item->Temporary || AnsiUpperCase(item->Name).find("TEMPORARY") != std::string::npos)) {
            continue;
        }
        *Add() = *item;
    }
}

}  // namespace orlo::engine
