// Extended column definitions and their list.
#include "engine/components/adv_field_defs.h"

#include <algorithm>

#include "engine/components/framework/field_def.h"
#include "engine/components/framework/names.h"
#include "engine/foundation/errors/engine_exception.h"

namespace orlo::engine {

// The class can't be copied by constructor or assignment, so a field added to it must be added
// here too, or copied lists would keep its default.
void TZEMAdvFieldDef::Assign(const TZEMAdvFieldDef& source) {
    Name = source.Name;
    FieldID = source.FieldID;
    DataType = source.DataType;
    Required = source.Required;
    Size = source.Size;
    DefaultValue.Assign(source.DefaultValue, true);
    MinValue.Assign(source.MinValue, true);
    MaxValue.Assign(source.MaxValue, true);
    AutoincIncrement = source.AutoincIncrement;
    AutoincInitialValue = source.AutoincInitialValue;
    AutoincMinValue = source.AutoincMinValue;
    AutoincMaxValue = source.AutoincMaxValue;
    AutoincCycled = source.AutoincCycled;
    BlobCompressionAlgorithm = source.BlobCompressionAlgorithm;
    BlobCompressionMode = source.BlobCompressionMode;
    BlobBlockSize = source.BlobBlockSize;
}

TZEMAdvFieldDef* TZEMAdvFieldDefs::GetItem(std::int32_t position) const {
    // The access is checked: a negative position turns into a huge index and throws like one past
    // the end.
    return items_.at(static_cast<std::size_t>(position)).get();
}

// The list keeps ownership. The pointer stays valid while the list grows, because only the owning
// pointers move, until Delete, Clear or Assign destroys the definition.
TZEMAdvFieldDef* TZEMAdvFieldDefs::Add() {
    items_.push_back(std::make_unique<TZEMAdvFieldDef>());
    return items_.back().get();
}

void TZEMAdvFieldDefs::Reserve(std::int32_t count) {
    // Only sets capacity aside; Add works without it. The count must not be negative.
    if (TFieldDefs::ReservedAllowed) items_.reserve(static_cast<std::size_t>(count));
}

void TZEMAdvFieldDefs::Delete(const std::string& name) {
    // Add doesn't check names, so duplicates can exist; only the first match goes.
    const auto found = std::find_if(items_.begin(), items_.end(),
                                    [&](const auto& item) { return SameText(item->Name, name); });
    if (found == items_.end()) throw EZEMException::CreateFmt(30349, "Field '%s' not found", name);
    items_.erase(found);
}

TZEMAdvFieldDef* TZEMAdvFieldDefs::Find(const std::string& name) const {
    for (const auto& item : items_) {
        if (SameText(item->Name, name)) return item.get();
    }
    return nullptr;
}

void TZEMAdvFieldDefs::Assign(const TZEMAdvFieldDefs& source) {
    // Clear would otherwise empty the source before it is copied.
    if (&source == this) return;
    Clear();
    Reserve(source.GetCount());
    for (const auto& item : source.items_) Add()->Assign(*item);
}

}  // namespace orlo::engine
