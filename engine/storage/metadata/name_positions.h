// TZEMNamePositions: the names of a definition list with a hash of their upper-case form,
// for finding the first definition a name denotes, as the list's IndexOfName finds it,
// while comparing the name only with those of the same hash. Names that SameUpperCase
// holds equal hash alike (UpperCaseHash), so no match is passed over. The list must not
// change under it except by appending, told through Added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/storage/metadata/meta_object_def.h"

namespace orlo::engine {

// FNV-1a over the upper-case form of the name.
std::size_t UpperCaseHash(std::string_view name);

class TZEMNamePositions {
  public:
    explicit TZEMNamePositions(const TZEMMetaObjectDefs& list);
    // The first position whose name SameUpperCase holds equal to name; -1 when none.
    std::int32_t IndexOfName(std::string_view name) const;
    // The list's last definition, appended since, is listed with its name as it is now.
    void Added();

  private:
    const TZEMMetaObjectDefs& list_;
    std::vector<std::size_t> hashes_;
};

}  // namespace orlo::engine
