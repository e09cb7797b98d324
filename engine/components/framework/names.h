// Names in the framework: component, field, index and parameter names match without regard
// to case, by the same upper-casing the engine's definition lists use; field lists are
// ";"-separated names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/metadata/meta_object_def.h"

namespace orlo::engine {

inline bool SameText(std::string_view a, std::string_view b) {
    return SameMetaName(a, b);
}

// Position of the first item (a pointer-like) whose Name matches, or -1.
template <typename Items>
std::int32_t IndexOfName(const Items& items, std::string_view name) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (SameText(items[i]->Name, name)) return static_cast<std::int32_t>(i);
    }
    return -1;
}

// The names of a ";"-separated list, each trimmed of blanks; empty entries dropped.
std::vector<std::string> SplitNames(std::string_view list);

}  // namespace orlo::engine
