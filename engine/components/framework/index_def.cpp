// The framework's index definition list.
#include "engine/components/framework/index_def.h"

#include "engine/components/framework/data_set.h"
#include "engine/components/framework/database_error.h"
#include "engine/components/framework/names.h"

namespace orlo::engine {

// Holds a dataset's index definitions and finds them by name or by the fields they start with.
// Both forms of adding append through AddIndexDef, and a reference to a definition lasts until
// Clear or Assign. Lookups come in pairs: one returns nil when nothing fits, the other turns that
// nil into an error naming the dataset.
TIndexDef& TIndexDefs::Add(const std::string& name, const std::string& fields,
                           TIndexOptions options) {
    TIndexDef& def = AddIndexDef();
    def.Name = name;
    def.Fields = fields;
    def.Options = options;
    return def;
}

TIndexDef& TIndexDefs::AddIndexDef() {
    items_.push_back(std::make_unique<TIndexDef>());
    return *items_.back();
}

std::int32_t TIndexDefs::IndexOf(const std::string& name) const {
    return IndexOfName(items_, name);
}

TIndexDef* TIndexDefs::FindDef(const std::string& name) const {
    const std::int32_t index = IndexOf(name);
    return index < 0 ? nullptr : items_[static_cast<std::size_t>(index)].get();
}

TIndexDef& TIndexDefs::Find(const std::string& name) const {
    TIndexDef* def = FindDef(name);
    if (def == nullptr) DatabaseError("Index '" + name + "' not found", dataSet_);
    return *def;
}

// Order counts: "A;B" matches an index on "A;B;C", but "B;C" does not. An empty list matches
// nothing. On several matches the earliest in the list wins.
TIndexDef* TIndexDefs::GetIndexForFields(const std::string& fields, bool caseInsensitive) const {
    const std::vector<std::string> wanted = SplitNames(fields);
    if (wanted.empty()) return nullptr;
    for (const auto& def : items_) {
        if ((def->Options & ixExpression) != 0) continue;
        // The index must agree with the flag both ways, so asking for a case-sensitive one skips
        // case-insensitive ones.
        if (caseInsensitive != ((def->Options & ixCaseInsensitive) != 0)) continue;
        const std::vector<std::string> have = SplitNames(def->Fields);
        // An index with fewer fields cannot cover the request, and the loop below relies on this
        // for reading have[i].
        if (have.size() < wanted.size()) continue;
        bool match = true;
        for (std::size_t i = 0; i < wanted.size() && match; ++i)
            match = SameText(have[i], wanted[i]);
        if (match) return def.get();
    }
    return nullptr;
}

TIndexDef& TIndexDefs::FindIndexForFields(const std::string& fields) const {
    // A case-sensitive index is preferred; a case-insensitive one is taken only when there is
    // none.
    TIndexDef* def = GetIndexForFields(fields, false);
    if (def == nullptr) def = GetIndexForFields(fields, true);
    if (def == nullptr) DatabaseError("No index for fields '" + fields + "'", dataSet_);
    return *def;
}

void TIndexDefs::Assign(const TIndexDefs& source) {
    if (&source == this) return;
    items_.clear();
    // Copies the definitions only; this list keeps its own dataset and Updated mark.
    for (const auto& def : source.items_) items_.push_back(std::make_unique<TIndexDef>(*def));
}

void TIndexDefs::Update() {
    if (!Updated && dataSet_ != nullptr) dataSet_->UpdateIndexDefs();
}

}  // namespace orlo::engine
