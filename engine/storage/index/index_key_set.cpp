// The key set of an index's leading integer column: the stamp it holds under, when it is
// read, and the answer by binary search.
#include "engine/storage/index/index_key_set.h"

#include <algorithm>

#include "engine/storage/file/page_manager.h"
#include "engine/storage/index/btree_key_ref.h"
#include "engine/storage/index/btree_record_index.h"
#include "engine/storage/index/index_manager.h"
#include "engine/storage/metadata/index_def.h"
#include "engine/storage/records/base_record_manager.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/table_data.h"

namespace orlo::engine {

// Counts the searches asked under one stamp, reads the index's values once the count pays for it,
// and from then on answers by binary search. holds is written only when the result is true. A
// moved stamp starts the count again and drops the values.
bool TZEMIndexKeySet::Answer(TZEMTableData& table, std::int32_t sessionId, std::int32_t indexId,
                             std::int64_t key, bool& holds) {
    if (table.Database == nullptr || table.Database->MultiUser || table.PageManager == nullptr ||
        table.RecordManager == nullptr || table.IndexManager == nullptr) {
        return false;
    }
    // A search of an empty table reads no index at all.
    const std::int64_t records = table.RecordManager->RecordCount;
    if (records <= 0) return false;
    if (!SameStamp(table, sessionId, indexId)) TakeStamp(table, sessionId, indexId);
    if (state_ == 0) {
        // With 6400 records the threshold is max(16, 200), so 199 searches go to the index and the
        // 200th triggers the read; with 320 records the minimum of 16 applies.
        if (++searches_ < std::max(kMinSearches, records / kEntriesPerSearch)) return false;
        // The stamp is compared again after the read, because values gathered while it moved may
        // mix two states of the index. A result of -1 stops further read attempts until the stamp
        // changes or Clear runs.
        state_ = records <= kMaxEntries && Read(table, sessionId, indexId) &&
                         SameStamp(table, sessionId, indexId)
                     ? 1
                     : -1;
    }
    if (state_ != 1) return false;
    holds = std::binary_search(values_.begin(), values_.end(), key);
    return true;
}

// A null table_ matches no table, so the next Answer takes a new stamp; the remaining stamp fields
// can keep their old values.
void TZEMIndexKeySet::Clear() noexcept {
    table_ = nullptr;
    indexes_ = nullptr;
    state_ = 0;
    searches_ = 0;
    values_.clear();
    values_.shrink_to_fit();
}

// Dereferences the record and page managers, so Answer must rule out null ones first.
bool TZEMIndexKeySet::SameStamp(const TZEMTableData& table, std::int32_t sessionId,
                                std::int32_t indexId) const {
    return table_ == &table && indexes_ == table.IndexManager.get() && sessionId_ == sessionId &&
           indexId_ == indexId && changeCounter_ == table.RecordManager->ChangeCounter &&
           layout_ == table.PageManager->LayoutVersion();
}

// Clear comes first, since it resets the state and the search count along with the old values.
void TZEMIndexKeySet::TakeStamp(const TZEMTableData& table, std::int32_t sessionId,
                                std::int32_t indexId) {
    Clear();
    table_ = &table;
    indexes_ = table.IndexManager.get();
    sessionId_ = sessionId;
    indexId_ = indexId;
    changeCounter_ = table.RecordManager->ChangeCounter;
    layout_ = table.PageManager->LayoutVersion();
}

// Collects into a local vector and moves it into values_ at the end, so a failed read leaves no
// partial set behind.
bool TZEMIndexKeySet::Read(TZEMTableData& table, std::int32_t sessionId, std::int32_t indexId) {
    std::vector<std::int64_t> values;
    try {
        auto* index = dynamic_cast<TZEMBTreeRecordIndex*>(table.IndexManager->GetIndex(indexId));
        // A temporary index lives in another store, whose layout the stamp does not follow.
        if (index == nullptr || index->IndexDef == nullptr || index->IndexDef->Temporary ||
            index->IndexDef->Partial || index->KeyRef == nullptr ||
            index->KeyRef->Columns.empty()) {
            return false;
        }
        const TZEMKeyColumn column = index->KeyRef->Columns.front();
        if (column.IntegerWidth == 0) return false;
        // Answer has already limited the count to kMaxEntries, which bounds this allocation; if it
        // fails, the catch below turns that into false.
        values.reserve(static_cast<std::size_t>(table.RecordManager->RecordCount));
        index->WalkEntries(sessionId,
                           [&](const TZEMKeyPath&, const TZEMRecordID&, const std::uint8_t* key) {
                               const std::uint8_t* part = key + column.KeyOffset;
                               // A null key equals nothing.
                               if (part[0] != 0) return true;
                               const std::int64_t value = LoadIntegerPart(column, part);
                               // Equal leading values are neighbours in index order, so comparing
                               // with the last one is enough: keys (5,1), (5,2), (7,1) store 5 and
                               // 7.
                               if (values.empty() || values.back() != value) {
                                   values.push_back(value);
                               }
                               return true;
                           });
    } catch (...) {
        // Rule (3): the searches raise the index's fault where they meet it.
        return false;
    }
    // Descending columns come in falling order.
    std::sort(values.begin(), values.end());
    // Needs the sorted order from the line above, as does the binary search in Answer.
    values.erase(std::unique(values.begin(), values.end()), values.end());
    values_ = std::move(values);
    ++ReadCount;
    return true;
}

}  // namespace orlo::engine
