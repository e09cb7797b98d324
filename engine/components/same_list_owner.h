// Whether a list held weakly is a given shared one: while a weak pointer lives, its control
// block does, so no other list can be owned through the same block, and owning the same
// block is being the same list (also once the list itself has been released).
#pragma once

#include <memory>

namespace orlo::engine {

template <typename T>
bool SameOwner(const std::weak_ptr<const T>& held, const std::shared_ptr<const T>& list) {
    return !held.owner_before(list) && !list.owner_before(held);
}

}  // namespace orlo::engine
