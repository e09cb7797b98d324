// The base of the "MEMORY" and "TEMP" table objects.
#include "engine/storage/tables/volatile_table_data.h"

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/memory_manager.h"
#include "engine/storage/index/index_manager.h"
#include "engine/storage/records/cursor.h"
#include "engine/storage/records/field_manager.h"
#include "engine/storage/records/record_bitmap.h"
#include "engine/storage/tables/constraint_manager.h"
#include "engine/storage/tables/database_data.h"

namespace orlo::engine {

// The manager is replaced before the base call, so the base method works on the new object, and a
// pointer kept to the previous manager is no longer valid afterwards.
void TZEMVolatileTableData::SetFieldDefs(TZEMFieldDefs& fieldDefs) {
    FieldManager = std::make_unique<TZEMBaseFieldManager>(this);
    TZEMTableData::SetFieldDefs(fieldDefs);
}

// Same order as for the columns: a fresh index manager first, then the base method with the
// definitions.
void TZEMVolatileTableData::SetIndexDefs(const TZEMIndexDefs& indexDefs) {
    IndexManager = std::make_unique<TZEMBaseIndexManager>(this);
    TZEMTableData::SetIndexDefs(indexDefs);
}

void TZEMVolatileTableData::SetConstraintDefs(const TZEMConstraintDefs& constraintDefs) {
    ConstraintManager = std::make_unique<TZEMBaseConstraintManager>(this);
    TZEMTableData::SetConstraintDefs(constraintDefs);
}

void TZEMVolatileTableData::CreateTable(TZEMCursor* cursor, const TZEMFieldDefs& fieldDefs,
                                        const TZEMIndexDefs& indexDefs,
                                        const TZEMConstraintDefs& constraintDefs) {
    Create(cursor, fieldDefs, nullptr, indexDefs, constraintDefs);
}

void TZEMVolatileTableData::CreateFromChecked(TZEMCursor* cursor, const TZEMFieldDefs& fieldDefs,
                                              TZEMFieldDefs& checked,
                                              const TZEMIndexDefs& indexDefs,
                                              const TZEMConstraintDefs& constraintDefs) {
    Create(cursor, fieldDefs, &checked, indexDefs, constraintDefs);
}

// Both public creation calls end here; checked is null for CreateTable. Each step relies on the
// ones before it: definitions need the stores, the record manager needs the definitions, and the
// indexes need the cursor's layout.
void TZEMVolatileTableData::Create(TZEMCursor* cursor, const TZEMFieldDefs& fieldDefs,
                                   TZEMFieldDefs* checked, const TZEMIndexDefs& indexDefs,
                                   const TZEMConstraintDefs& constraintDefs) {
    TZEMDatabaseLock lock(*Database);
    // Checked before anything is changed, so a definition without columns leaves the table's name
    // and managers as they were.
    RequireFields(fieldDefs, Database->NoFieldsCode());
    TableName = cursor->TableName;
    PrepareStores(cursor);
    if (checked != nullptr) {
        FieldManager = std::make_unique<TZEMBaseFieldManager>(this);
        // This path does not go through SetFieldDefs, so it makes the manager itself and numbers
        // the columns before the manager takes them over.
        GiveObjectIDs(*checked);
        FieldManager->TakeFieldDefs(*checked);
    } else {
        // SetFieldDefs takes a reference it may change, while fieldDefs is const, so a local copy
        // is handed over.
        TZEMFieldDefs fields;
        fields.Assign(fieldDefs);
        SetFieldDefs(fields);
    }
    SetIndexDefs(indexDefs);
    SetConstraintDefs(constraintDefs);
    CreateRecordManager();
    InitCursorLayout(cursor);
    // The temporary table makes its BLOB store in this hook, because only now is it known whether
    // there are BLOB columns.
    LayoutDone();
    IndexManager->BuildAllIndexes(cursor);
    CommitForCursor(cursor);
}

void TZEMVolatileTableData::DeleteTable(TZEMCursor* cursor, bool force) {
    // The lock is built on the database object, not on the table, so its release at return touches
    // nothing that the deletion below has freed.
    TZEMDatabaseLock lock(*Database);
    TZEMTableData::DeleteTable(cursor, force);
    // A forced delete with cursors still attached keeps the object alive, since those cursors
    // still refer to it.
    if (force && !Cursors.empty()) return;
    delete this;  // frees what the table holds; removes itself from the database
}

void TZEMVolatileTableData::ConnectCursor(TZEMCursor* cursor) {
    TZEMDatabaseLock lock(*Database);
    TableName = cursor->TableName;
    TZEMTableData::ConnectCursor(cursor);
}

void TZEMVolatileTableData::AddIndex(TZEMIndexDef& indexDef, TZEMCursor* cursor) {
    // Held over both the change and its commit, so no other holder of the lock sees the index
    // between the two.
    TZEMDatabaseLock lock(*Database);
    TZEMTableData::AddIndex(indexDef, cursor);
    CommitForCursor(cursor);
}

void TZEMVolatileTableData::DeleteIndex(std::int32_t indexId, TZEMCursor* cursor) {
    TZEMDatabaseLock lock(*Database);
    TZEMTableData::DeleteIndex(indexId, cursor);
    CommitForCursor(cursor);
}

void TZEMVolatileTableData::FreeBlob(TZEMCursor*, std::int32_t, std::uint8_t*,
                                     const TZEMBlobHeader&, void*& data) {
    if (data != nullptr) MemoryManager().FreeAndNillMem(data);
}

void TZEMVolatileTableData::KeepCursorBitmap(TZEMCursor* cursor, const TZEMRecordID& recordId,
                                             bool stored, std::int32_t counterBefore) {
    TZEMRecordBitmap* bitmap = cursor->RecordBitmap;
    if (bitmap == nullptr || !bitmap->Active) return;
    // The restrictions are tested only for a stored record; a deleted one goes straight to the
    // exclusion.
    if (stored && RecordMatchesCursor(cursor)) {
        bitmap->IncludeRecord(recordId);
    } else {
        bitmap->ExcludeRecord(recordId);  // resets a bitmap numbered by key path
    }
    // Active is asked again because the exclusion may have reset the bitmap. With counterBefore 7
    // and a counter now at 8, a bitmap stamped 7 moves to 8, while one stamped 5 keeps 5 and so
    // still shows that it missed earlier changes.
    if (bitmap->Active && bitmap->Stamp == counterBefore) {
        bitmap->Stamp = RecordManager->ChangeCounter;
    }
}

}  // namespace orlo::engine
