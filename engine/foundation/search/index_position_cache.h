// TZEMIndexPositionCache: a cursor's remembered place in an index: in the index IndexID
// the record RecordID sat at KeyPath while the table's change stamp was ChangeStamp. A
// step in index order from that record may start from the path instead of searching from
// the root, as long as all three still match. A new cache matches nothing.
#pragma once

#include <cstdint>

#include "engine/foundation/search/key_path.h"
#include "engine/foundation/search/record_id.h"

namespace orlo::engine {

class TZEMIndexPositionCache {
  public:
    bool Matches(std::int32_t indexId, const TZEMRecordID& recordId,
                 std::int32_t changeStamp) const {
        return IndexID != -1 && IndexID == indexId && RecordID == recordId &&
               ChangeStamp == changeStamp;
    }
    void Remember(std::int32_t indexId, const TZEMRecordID& recordId, std::int32_t changeStamp,
                  const TZEMKeyPath& path) {
        IndexID = indexId;
        RecordID = recordId;
        ChangeStamp = changeStamp;
        KeyPath.Assign(path);
    }

    TZEMKeyPath KeyPath;
    std::int32_t IndexID = -1;
    TZEMRecordID RecordID{};
    std::int32_t ChangeStamp = -1;
};

}  // namespace orlo::engine
