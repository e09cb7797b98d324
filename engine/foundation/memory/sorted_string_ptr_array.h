// The list of object pointers that metadata definitions and sessions keep their object
// lists in: a plain pointer list under a name of its own, with no operations of its own.
#pragma once

#include <vector>

namespace orlo::engine {

using TZEMSortedStringPtrArray = std::vector<void*>;

}  // namespace orlo::engine
