// TZEMIndexPositionCache: a cursor's remembered place in an index: in the index IndexID
// the record RecordID sat at KeyPath while the table's change stamp was ChangeStamp. A
// step in index order from that record may start from the path instead of searching from
// the root, as long as all three still match. A new cache matches nothing. Beside it, the
// record ids of the leaf page the cursor reads in (Leaf), each valid only under its tag.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/search/key_path.h"
#include "engine/foundation/search/record_id.h"

namespace orlo::engine {

// The record ids of one leaf page of an index, in entry order, as the page held them when
// it was read under Tag: the store holding the page and that store's layout version, the
// reading session, the index, the table's change stamp and the page number. A read under
// the same tag finds the page unchanged. Empty until the same leaf is read a second time
// under its tag, so that a single read copies nothing.
struct TZEMLeafRecordIDs {
    struct TTag {
        const void* Store = nullptr;
        std::uint64_t Layout = 0;
        std::int32_t Session = -1;
        std::int32_t IndexID = -1;
        std::int32_t ChangeStamp = -1;
        std::int32_t PageNo = -1;
        bool operator==(const TTag&) const = default;
    };

    TTag Tag;
    std::vector<TZEMRecordID> RecordIDs;
};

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
    TZEMLeafRecordIDs Leaf;
};

}  // namespace orlo::engine
