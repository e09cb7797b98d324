// The statement parameter list: positional access, append, and lookup by name.
#include "engine/sql/parsing/sql_params.h"

#include <stdexcept>

#include "engine/storage/metadata/meta_object_def.h"

namespace orlo::engine {

TZEMSQLParam& TZEMSQLParams::GetItem(std::int32_t index) const {
    if (index < 0 || index >= Count()) {
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    }
    return *items_[static_cast<std::size_t>(index)];
}

TZEMSQLParam& TZEMSQLParams::Add() {
    items_.push_back(std::make_unique<TZEMSQLParam>());
    return *items_.back();
}

TZEMSQLParam* TZEMSQLParams::FindParam(std::string_view name) const {
    for (const auto& item : items_) {
        if (SameUpperCase(item->Name, name)) return item.get();
    }
    return nullptr;
}

}  // namespace orlo::engine
