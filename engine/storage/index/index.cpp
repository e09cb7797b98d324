// The base code of an open index: keeping its own copy of the definition.
#include "engine/storage/index/index.h"

namespace orlo::engine {

// The copy is filled before it replaces the old one, so an exception from Assign leaves the
// previous definition in place. The early return matters because replacing IndexDef would destroy
// the very object source refers to.
void TZEMIndex::TakeCopy(const TZEMIndexDef& source) {
    if (IndexDef.get() == &source) return;
    auto copy = std::make_unique<TZEMIndexDef>();
    copy->Assign(source);
    IndexDef = std::move(copy);
}

void TZEMIndex::CreateIndex(TZEMCursor*, TZEMIndexDef& indexDef) {
    TakeCopy(indexDef);
}

void TZEMIndex::OpenIndex(const TZEMIndexDef& indexDef) {
    TakeCopy(indexDef);
}

bool TZEMIndex::ScanFirst(std::int32_t sessionId, const TZEMScanSearchCondition& condition,
                          TZEMRecordID& recordId) {
    // Ties the scan position to this scope: the destructor hands it back through FreeScanPosition
    // whether ScanNext returns or throws.
    struct ScanPosition {
        TZEMIndex* index;
        void* at;
        ~ScanPosition() { index->FreeScanPosition(at); }
    } position{this, CreateScanPosition()};
    return ScanNext(sessionId, true, position.at, recordId, nullptr, nullptr, &condition, true);
}

}  // namespace orlo::engine
