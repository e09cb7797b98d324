// The base code of an open index: keeping its own copy of the definition.
#include "engine/storage/index/index.h"

namespace orlo::engine {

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

}  // namespace orlo::engine
