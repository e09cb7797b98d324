// The index manager's definitions, open indexes and key maintenance.
#include "engine/storage/index/index_manager.h"

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/search/index_position_cache.h"
#include "engine/foundation/text/guid_name.h"
#include "engine/storage/index/btree_record_index.h"
#include "engine/storage/records/base_record_manager.h"
#include "engine/storage/records/cursor.h"
#include "engine/storage/records/field_manager.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/table_data.h"

namespace orlo::engine {
namespace {

// Whether two definitions agree in all that a cursor reads: everything but the root and
// the change count, which follow every change to the table's records.
bool SameForCursors(const TZEMIndexDef& a, const TZEMIndexDef& b) {
    // The column counts are checked here with the plain attributes, so the loop below can use one
    // position for both lists without running past the end of either.
    if (a.Name != b.Name || a.ObjectID != b.ObjectID || a.IndexKind != b.IndexKind ||
        a.Unique != b.Unique || a.Primary != b.Primary || a.Temporary != b.Temporary ||
        a.Partial != b.Partial || a.HeldRecords != b.HeldRecords || a.SessionID != b.SessionID ||
        a.Columns.size() != b.Columns.size()) {
        return false;
    }
    // Columns are compared by position, because their order is part of the index's order: columns
    // (A, B) and (B, A) are different definitions.
    for (std::size_t i = 0; i < a.Columns.size(); ++i) {
        const TZEMIndexColumn& x = a.Columns[i];
        const TZEMIndexColumn& y = b.Columns[i];
        if (x.FieldName != y.FieldName || x.Descending != y.Descending ||
            x.CaseInsensitive != y.CaseInsensitive || x.Length != y.Length) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The table's page store is taken once, here. When there is none yet, PageManager stays null and
// GetIndexPageManager asks the table at each call instead.
TZEMBaseIndexManager::TZEMBaseIndexManager(TZEMTableData* table,
                                           TZEMPageManager* temporaryPageManager)
    : Table(table),
      PageManager(table != nullptr ? table->PageManager : nullptr),
      TemporaryPageManager(temporaryPageManager) {}

TZEMBaseIndexManager::~TZEMBaseIndexManager() {
    CloseAllIndexes();
}

// lastFound_ points at an object owned by OpenIndexes, so it is cleared before the objects go;
// otherwise GetIndex could answer a destroyed index.
void TZEMBaseIndexManager::CloseAllIndexes() {
    lastFound_ = nullptr;
    // In list order, as they were opened.
    for (auto& index : OpenIndexes) index.reset();
    // The resets leave null entries behind. They must go as well, since FindOrOpenIndex
    // dereferences each entry it passes.
    OpenIndexes.clear();
}

// Open indexes were opened from the old definitions, so they are closed before the list is
// replaced. The shared copy is left alone: SharedIndexDefs compares it with the new list at its
// next call.
void TZEMBaseIndexManager::LoadFromStream(TStream& stream) {
    CloseAllIndexes();
    IndexDefs.LoadFromStream(stream);
}

void TZEMBaseIndexManager::SaveToStream(TStream& stream) const {
    IndexDefs.SaveToStream(stream);
}

void TZEMBaseIndexManager::SetIndexDefs(const TZEMIndexDefs& indexDefs) {
    CloseAllIndexes();
    IndexDefs.Assign(indexDefs);
}

// Answers the existing copy while it still agrees with the list. With three definitions, raising
// their change counts keeps the copy; adding a fourth makes the counts differ, 3 against 4, and a
// new copy is made.
std::shared_ptr<const TZEMIndexDefs> TZEMBaseIndexManager::SharedIndexDefs(bool fresh) {
    // Compared rather than dropped at each change: definitions are changed in place by
    // many callers of the list.
    bool same = shared_ != nullptr && shared_->GetCount() == IndexDefs.GetCount();
    for (std::int32_t i = 0; same && i < IndexDefs.GetCount(); ++i) {
        same = SameForCursors(*shared_->GetIndexDef(i), *IndexDefs.GetIndexDef(i));
    }
    if (!same || fresh) {
        // A new object is made and the old one is not overwritten: cursors that hold the old
        // pointer go on reading the definitions they started with, and the last holder frees them.
        auto copy = std::make_shared<TZEMIndexDefs>();
        copy->Assign(IndexDefs);
        shared_ = std::move(copy);
    }
    return shared_;
}

// Pages must be sought in the store they were allocated in, so the choice rests on the definition
// alone: the temporary store for a temporary index when there is one, else the table's store.
TZEMPageManager* TZEMBaseIndexManager::GetIndexPageManager(const TZEMIndexDef& indexDef) const {
    if (indexDef.Temporary && TemporaryPageManager != nullptr) return TemporaryPageManager;
    return PageManager != nullptr ? PageManager : Table->PageManager;
}

std::int32_t TZEMBaseIndexManager::FindIndex(const std::vector<std::string>& fieldNames,
                                             const std::vector<std::string>& descFields,
                                             const std::vector<std::string>& caseFields,
                                             std::int32_t sessionId,
                                             const TZEMFieldDefs* fieldDefs) const {
    return IndexDefs.FindIndexID(&fieldNames, &descFields, &caseFields, sessionId, fieldDefs);
}

bool TZEMBaseIndexManager::IndexExists(const std::vector<std::string>& fieldNames,
                                       const std::vector<std::string>& descFields,
                                       const std::vector<std::string>& caseFields,
                                       std::int32_t sessionId,
                                       const TZEMFieldDefs* fieldDefs) const {
    return IndexDefs.IndexExists(&fieldNames, &descFields, &caseFields, sessionId, fieldDefs);
}

// Null when no definition has the id. FindOrOpenIndex turns that into error 20018, while
// BuildIndex merely skips its copy back.
TZEMIndexDef* TZEMBaseIndexManager::FindDef(std::int32_t indexId) const {
    return static_cast<TZEMIndexDef*>(IndexDefs.FindByObjectID(indexId));
}

// To be called after each operation that may move the tree's root. A definition left with the old
// root would send the next opening of the index to the wrong page.
void TZEMBaseIndexManager::TakeRoot(TZEMIndexDef& indexDef, const TZEMIndex& index) const {
    if (index.IndexDef != nullptr) indexDef.RootPageNo = index.IndexDef->RootPageNo;
}

// The id is set on the caller's definition before it is copied, so both carry it and BuildIndex
// can find the kept copy by id. The copy must be in the list before the build starts. When the
// build fails the copy is removed again and the exception reaches the caller.
std::int32_t TZEMBaseIndexManager::AddIndex(TZEMCursor* cursor, TZEMIndexDef& indexDef,
                                            const std::vector<TZEMRecordID>* records) {
    indexDef.ObjectID = Table->Database->GetNextObjectID();
    auto copy = std::make_unique<TZEMIndexDef>();
    copy->Assign(indexDef);
    IndexDefs.Add(std::move(copy));
    BuildIndex(cursor, indexDef, records);
    return indexDef.ObjectID;
}

void TZEMBaseIndexManager::BuildIndex(TZEMCursor* cursor, TZEMIndexDef& indexDef,
                                      const std::vector<TZEMRecordID>* records) {
    try {
        // The build works through a local object that is not entered in OpenIndexes. The first
        // GetIndex afterwards opens the index from the kept definition, which by then has the
        // root.
        TZEMBTreeRecordIndex index(this);
        // Built over every record, an index is whole.
        if (records == nullptr && cursor != nullptr) indexDef.Partial = false;
        index.CreateIndexOver(cursor, indexDef, records);
        // AddIndex passes a definition that is separate from the one in the list, so what the
        // build set on it has to be carried over to the kept one.
        if (TZEMIndexDef* kept = FindDef(indexDef.ObjectID)) kept->Assign(indexDef);
    } catch (...) {
        CloseIndex(indexDef.ObjectID);
        // BuildAllIndexes passes the list's own entries, so indexDef may be the very object
        // deleted here. Its id is read before the Delete and nothing reads it after.
        std::int32_t position = IndexDefs.IndexOfObjectID(indexDef.ObjectID);
        if (position >= 0) IndexDefs.Delete(position);
        throw;
    }
}

// A failed build removes its definition and ends the loop by its exception: the indexes before it
// stay built, those after it are not reached.
void TZEMBaseIndexManager::BuildAllIndexes(TZEMCursor* cursor) {
    for (std::int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
        BuildIndex(cursor, *IndexDefs.GetIndexDef(i));
    }
}

// Searches the open indexes, then opens from the definition. The answer is kept with its id so
// that GetIndex can skip this search when the same index is asked for again.
TZEMIndex* TZEMBaseIndexManager::FindOrOpenIndex(std::int32_t indexId) {
    TZEMIndex* found = nullptr;
    for (const auto& index : OpenIndexes) {
        if (index->IndexDef != nullptr && index->IndexDef->ObjectID == indexId) {
            found = index.get();
            break;
        }
    }
    if (found == nullptr) {
        const TZEMIndexDef* def = FindDef(indexId);
        if (def == nullptr) throw EZEMException(20018, "Index not found");
        auto index = std::make_unique<TZEMBTreeRecordIndex>(this);
        // The index joins OpenIndexes only once it has opened; if opening throws, the unique_ptr
        // frees it and the list is unchanged.
        index->OpenIndex(*def);
        OpenIndexes.push_back(std::move(index));
        // The list holds owning pointers, so its growth moves the pointers and not the indexes:
        // this raw pointer stays good until the index is closed.
        found = OpenIndexes.back().get();
    }
    lastFound_ = found;
    lastFoundId_ = indexId;
    return found;
}

void TZEMBaseIndexManager::CloseIndex(std::int32_t indexId) {
    // Cleared whichever index is closed; the cost is one search at the next look-up. An id that is
    // not open is otherwise ignored.
    lastFound_ = nullptr;
    for (auto it = OpenIndexes.begin(); it != OpenIndexes.end(); ++it) {
        if ((*it)->IndexDef != nullptr && (*it)->IndexDef->ObjectID == indexId) {
            OpenIndexes.erase(it);
            // The erase invalidates the iterator, and an id has at most one open index, so the
            // search ends here.
            return;
        }
    }
}

// The order matters: GetIndex may need the definition to open the index, and the open index is
// needed to free its pages, so the definition is deleted last. If freeing the pages throws, the
// definition is still there.
void TZEMBaseIndexManager::DropIndex(std::int32_t sessionId, std::int32_t indexId) {
    GetIndex(indexId)->DropIndex(sessionId);
    CloseIndex(indexId);
    std::int32_t position = IndexDefs.IndexOfObjectID(indexId);
    if (position >= 0) IndexDefs.Delete(position);
    // A partial index's records are not kept alive by the copy until the next open.
    shared_.reset();
}

void TZEMBaseIndexManager::EmptyIndex(std::int32_t sessionId, std::int32_t indexId) {
    TZEMIndex* index = GetIndex(indexId);
    index->EmptyIndex(sessionId);
    TZEMIndexDef& def = *FindDef(indexId);
    // The root is taken before CloseIndex destroys the object that knows it.
    TakeRoot(def, *index);
    // Emptied with its table, an index holds every record's key.
    def.Partial = false;
    def.HeldRecords.reset();
    // Closed so that the next look-up opens it afresh from the definition just changed.
    CloseIndex(indexId);
}

void TZEMBaseIndexManager::EmptyAllIndexes(std::int32_t sessionId) {
    // EmptyIndex changes definitions but removes none, so positions stay valid throughout the
    // loop.
    for (std::int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
        EmptyIndex(sessionId, IndexDefs.GetIndexDef(i)->ObjectID);
    }
}

std::int32_t TZEMBaseIndexManager::CreateTemporaryIndex(TZEMCursor* cursor,
                                                        const std::vector<std::string>& fieldNames,
                                                        const std::vector<std::string>& descFields,
                                                        const std::vector<std::string>& caseFields,
                                                        const std::vector<TZEMRecordID>* records) {
    std::string name;
    // Draws names until one is free in this table's list, because definitions are also found by
    // name.
    do {
        name = GenerateGuidName("TEMPORARY_INDEX_");
    } while (IndexDefs.FindIndexDef(name) != nullptr);
    TZEMIndexDef def;
    def.Name = name;
    def.Temporary = true;
    // The presence of the list decides, not its size: a list with no records still makes a partial
    // index, one that holds no keys.
    def.Partial = records != nullptr;
    def.SetFromLists(fieldNames, descFields, caseFields);
    def.SessionID = TZEMTableData::SessionIDOf(cursor);
    // Stamped with the counter as it stands, so RefreshTemporaryIndexes leaves the index alone
    // until the two differ. Stamped at 41, it is rebuilt once the counter reads 42 and the
    // definition still says 41.
    def.ChangeCount = Table->RecordManager->ChangeCounter;
    return AddIndex(cursor, def, records);
}

std::int32_t TZEMBaseIndexManager::FindOrCreateIndexForCursor(
    TZEMCursor* cursor, const std::vector<std::string>& fieldNames,
    const std::vector<std::string>& descFields, const std::vector<std::string>& caseFields,
    bool& created) {
    created = false;
    std::int32_t id =
        FindIndex(fieldNames, descFields, caseFields, TZEMTableData::SessionIDOf(cursor),
                  &Table->FieldManager->FieldDefs);
    if (id != -1) return id;
    created = true;
    // No record list is passed, so the new index covers the whole table and is not partial.
    return CreateTemporaryIndex(cursor, fieldNames, descFields, caseFields);
}

void TZEMBaseIndexManager::GetRecordThroughIndex(std::int32_t sessionId,
                                                 TZEMNavigationInfo& request,
                                                 std::int32_t changeCounter,
                                                 TZEMIndexPositionCache* positionCache) {
    // A remembered position of this record under the same change stamp proves it is still
    // there: nothing was deleted since it was read.
    const bool remembered =
        positionCache != nullptr &&
        positionCache->Matches(request.IndexID, request.RecordID, changeCounter);
    bool gone = false;
    // Before the first and after the last record there is no current record to look for, so the
    // extra read is made only for a position on a record that the cache cannot vouch for.
    if (!request.BeforeFirst && !request.AfterLast && !remembered) {
        // The check runs on a copy, so the caller's own GetMode and Result are untouched. The copy
        // still points at the same record buffer.
        TZEMNavigationInfo current = request;
        current.GetMode = grmCurrent;
        Table->RecordManager->GetRecord(sessionId, current);
        gone = current.Result == grNoRecord;
    }
    TZEMIndex* index = GetIndex(request.IndexID);
    if (gone) {
        index->GetRecordNearKey(sessionId, request, changeCounter, positionCache);
    } else {
        index->GetRecord(sessionId, request, changeCounter, positionCache);
    }
}

bool TZEMBaseIndexManager::MakeWhole(TZEMCursor* cursor, TZEMIndexDef& indexDef) {
    if (!indexDef.Partial) return false;
    TZEMIndex* index = GetIndex(indexDef.ObjectID);
    // The flag is cleared only after the rebuild. If that throws, the definition is still partial
    // and the next change to the table tries again.
    index->RebuildIndex(cursor);
    TakeRoot(indexDef, *index);
    indexDef.Partial = false;
    indexDef.HeldRecords.reset();
    // The shared copy still holds the list of records as well; dropping it releases this manager's
    // last hold on them.
    shared_.reset();
    return true;
}

void TZEMBaseIndexManager::InsertRecordKeys(TZEMCursor* cursor) {
    for (std::int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
        TZEMIndexDef& def = *IndexDefs.GetIndexDef(i);
        TZEMIndex* index = GetIndex(def.ObjectID);
        // The new record is in the table already: the rebuild enters its key.
        if (!MakeWhole(cursor, def)) index->InsertRecordKey(cursor);
        // Counted for a rebuilt index too, so that a temporary index's count moves with each
        // insert and is not taken for stale by RefreshTemporaryIndexes.
        ++def.ChangeCount;
        TakeRoot(def, *index);
    }
}

// Runs twice for one update, so the count is raised in the second phase only: a definition at 7
// stays at 7 while the old key is removed and goes to 8 when the new one is entered.
void TZEMBaseIndexManager::UpdateRecordKeys(TZEMCursor* cursor, bool removePhase) {
    for (std::int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
        TZEMIndexDef& def = *IndexDefs.GetIndexDef(i);
        TZEMIndex* index = GetIndex(def.ObjectID);
        // Before the rewrite the rebuild holds the old key, which is then removed; after
        // it, the new one.
        if (MakeWhole(cursor, def) && !removePhase) {
            ++def.ChangeCount;
            // MakeWhole has already taken the root, and the rebuild has entered the new key; going
            // on would enter it a second time.
            continue;
        }
        index->UpdateRecordKey(cursor, removePhase);
        if (!removePhase) ++def.ChangeCount;
        TakeRoot(def, *index);
    }
}

void TZEMBaseIndexManager::DeleteRecordKeys(TZEMCursor* cursor, bool recordInBuffer) {
    // The keys to remove are built from the cursor's buffer, so it must hold the record as stored.
    // For a record that is gone, neither keys nor change counts are touched.
    if (!recordInBuffer) {
        TZEMNavigationInfo current;
        current.GetMode = grmCurrent;
        current.RecordID = cursor->CurrentRecordID;
        current.RecordBuffer = cursor->CurrentRecord;
        Table->RecordManager->GetRecord(TZEMTableData::SessionIDOf(cursor), current);
        if (current.Result == grNoRecord) return;
    }
    for (std::int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
        TZEMIndexDef& def = *IndexDefs.GetIndexDef(i);
        TZEMIndex* index = GetIndex(def.ObjectID);
        // The answer does not matter here. The record is still in the table, so a rebuild enters
        // its key and the delete below removes it, just as in an index that was whole. Keys must
        // therefore go before the record does.
        MakeWhole(cursor, def);
        index->DeleteRecordKey(cursor);
        ++def.ChangeCount;
        TakeRoot(def, *index);
    }
}

void TZEMBaseIndexManager::RefreshTemporaryIndexes(TZEMCursor* cursor, bool& rebuilt) {
    rebuilt = false;
    // Rebuilding reads records through the cursor and may lead back here; the inner call then
    // returns at once with rebuilt false.
    if (Refreshing) return;
    // Clears the flag on every way out of the loop body, an exception included; a flag left set
    // would stop all later refreshes.
    struct RefreshingFlag {
        explicit RefreshingFlag(bool& flag) : flag_(flag) { flag_ = true; }
        ~RefreshingFlag() { flag_ = false; }
        bool& flag_;
    };
    std::int32_t counter = Table->RecordManager->ChangeCounter;
    for (std::int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
        TZEMIndexDef& def = *IndexDefs.GetIndexDef(i);
        // Defined indexes are kept in step by the key maintenance above and are passed over.
        // Staleness is any difference, not only a lower count.
        if (!def.Temporary || def.ChangeCount == counter) continue;
        RefreshingFlag refreshing(Refreshing);
        TZEMIndex* index = GetIndex(def.ObjectID);
        index->RebuildIndex(cursor);
        TakeRoot(def, *index);
        def.Partial = false;
        def.HeldRecords.reset();
        // Stamped last, so a rebuild that throws leaves the index stale and the next call does it
        // again.
        def.ChangeCount = counter;
        rebuilt = true;
    }
}

// Keys hold field values and not names, so changing the definitions is enough and no tree is
// rebuilt.
void TZEMBaseIndexManager::RenameFieldInIndexes(const std::string& oldName,
                                                const std::string& newName) {
    for (std::int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
        for (TZEMIndexColumn& column : IndexDefs.GetIndexDef(i)->Columns) {
            if (SameMetaName(column.FieldName, oldName)) column.FieldName = newName;
        }
    }
}

}  // namespace orlo::engine
