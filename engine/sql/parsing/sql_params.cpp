// The statement parameter list: positional access, append, and lookup by name.
#include "engine/sql/parsing/sql_params.h"

#include <stdexcept>

#include "engine/storage/metadata/meta_object_def.h"

namespace orlo::engine {

// Keeps each parameter in its own allocation, so a reference from Add or GetItem stays good while
// the list grows. Clear moves the items to a spare stock from which Add takes the last one first,
// so a reference held across Clear may later denote a different parameter.
TZEMSQLParam& TZEMSQLParams::GetItem(std::int32_t index) const {
    if (index < 0 || index >= Count()) {
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    }
    return *items_[static_cast<std::size_t>(index)];
}

TZEMSQLParam& TZEMSQLParams::Add() {
    if (spare_.empty()) {
        items_.push_back(std::make_unique<TZEMSQLParam>());
    } else {
        items_.push_back(std::move(spare_.back()));
        spare_.pop_back();
    }
    return *items_.back();
}

void TZEMSQLParams::Clear() {
    if (SpareItemsAllowed) {
        for (std::unique_ptr<TZEMSQLParam>& item : items_) {
            // Both resets are needed before the move, since Add hands a spare out as it is.
            item->Clear(0);
            item->Name.clear();
            spare_.push_back(std::move(item));
        }
    }
    items_.clear();
}

TZEMSQLParam* TZEMSQLParams::FindParam(std::string_view name) const {
    for (const auto& item : items_) {
        if (SameUpperCase(item->Name, name)) return item.get();
    }
    return nullptr;
}

}  // namespace orlo::engine
