// The framework's column definition list.
#include "engine/components/framework/field_def.h"

#include "engine/components/framework/data_set.h"
#include "engine/components/framework/database_error.h"
#include "engine/components/framework/names.h"

namespace orlo::engine {

// Fills, searches and copies a dataset's column list. Lookups by name run from Find through
// FindDef to IndexOf, so they share one matching rule. Each definition is its own heap object, so
// a reference from Add or Find outlives growth of the list but not Clear or Assign.
TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType dataType, std::int32_t size,
                           bool required) {
    auto def = std::make_unique<TFieldDef>();
    def->Name = name;
    def->DataType = dataType;
    def->Size = size;
    def->Required = required;
    // Counted before the push, so the first definition gets 1 and the third gets 3.
    def->FieldNo = Count() + 1;
    items_.push_back(std::move(def));
    return *items_.back();
}

void TFieldDefs::Reserve(std::int32_t count) {
    if (ReservedAllowed) items_.reserve(static_cast<std::size_t>(count));
}

std::int32_t TFieldDefs::IndexOf(const std::string& name) const {
    return IndexOfName(items_, name);
}

TFieldDef* TFieldDefs::FindDef(const std::string& name) const {
    const std::int32_t index = IndexOf(name);
    return index < 0 ? nullptr : items_[static_cast<std::size_t>(index)].get();
}

TFieldDef& TFieldDefs::Find(const std::string& name) const {
    TFieldDef* def = FindDef(name);
    if (def == nullptr) DatabaseError("Field '" + name + "' not found", dataSet_);
    return *def;
}

void TFieldDefs::Assign(const TFieldDefs& source) {
    // Without this test, clearing the list would also empty the source.
    if (&source == this) return;
    items_.clear();
    Reserve(source.Count());
    for (const auto& def : source.items_) items_.push_back(std::make_unique<TFieldDef>(*def));
}

void TFieldDefs::Update() {
    // Does nothing for a list without a dataset; the mark itself is not set here.
    if (!Updated && dataSet_ != nullptr) dataSet_->UpdateFieldDefs();
}

}  // namespace orlo::engine
