// The base of the disk, temporary and memory table objects.
#include "engine/storage/tables/table_data.h"

#include <algorithm>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/values/data_types.h"
#include "engine/storage/file/design_time_mode.h"
#include "engine/storage/index/index_manager.h"
#include "engine/storage/records/base_session.h"
#include "engine/storage/records/cursor.h"
#include "engine/storage/records/field_manager.h"
#include "engine/storage/session/local_blob_stream.h"
#include "engine/storage/tables/constraint_manager.h"
#include "engine/storage/tables/database_data.h"

namespace orlo::engine {

// Holds the behaviour the table engines share: definitions, indexes, constraints and cursor
// attachment, mostly passed on to the managers the table owns. Definitions get object ids from the
// database before a manager takes them over, and session and transaction state is read from the
// cursor a call brings, which may be null in the helpers that look it up. Several methods do only
// the common part of an operation, such as a check or a counter reset. Lock and Unlock only
// forward to the database's lock; no method here takes it, so holding it is up to the caller.
TZEMTableData::TZEMTableData(TZEMDatabaseData* database, std::string tableName)
    : Database(database), TableName(std::move(tableName)) {}

TZEMTableData::~TZEMTableData() {
    // The managers go in a fixed order, records first and fields last, and the table leaves its
    // database only once they are gone. A derived destructor has already run by now, so virtual
    // calls made from here reach only the base versions.
    RecordManager.reset();
    IndexManager.reset();
    ConstraintManager.reset();
    FieldManager.reset();
    if (Database != nullptr) Database->RemoveTable(this);
}

void TZEMTableData::Lock() {
    Database->Lock();
}

void TZEMTableData::Unlock() {
    Database->Unlock();
}

void TZEMTableData::SetFieldDefs(TZEMFieldDefs& fieldDefs) {
    // The ids are written into the caller's own list before the field manager takes it, so the
    // caller can read them back afterwards.
    GiveObjectIDs(fieldDefs);
    FieldManager->SetFieldDefs(fieldDefs);
}

void TZEMTableData::GiveObjectIDs(TZEMFieldDefs& fieldDefs) {
    for (std::int32_t i = 0; i < fieldDefs.GetCount(); ++i) {
        fieldDefs.GetFieldDef(i)->ObjectID = Database->GetNextObjectID();
    }
}

void RequireFields(const TZEMFieldDefs& fieldDefs, std::int32_t code) {
    if (fieldDefs.GetCount() == 0) {
        throw EZEMException(code, "Error creating table - no fields were specified");
    }
}

void TZEMTableData::InitCursorLayout(TZEMCursor* cursor) {
    const TZEMFieldDefs& defs = FieldManager->FieldDefs;
    if (!DesignTimeMode) RequireFields(defs, 10131);
    // Reached with no fields only in design-time mode; returning here keeps the code below from
    // asking for definition -1.
    if (defs.GetCount() == 0) {
        cursor->FirstFieldOffset = 0;
        cursor->RecordSize = 0;
        return;
    }
    const TZEMFieldDef& last = *defs.GetFieldDef(defs.GetCount() - 1);
    cursor->FirstFieldOffset = defs.GetFieldDef(0)->MemoryOffset;
    // The size runs from the start of the buffer to the end of the last listed column, so it
    // includes the bytes before the first one: a first offset of 9 and a last column at 40 of 8
    // bytes give 48. This relies on the last definition lying furthest in the buffer.
    cursor->RecordSize = last.MemoryOffset + last.MemorySize;
}

void TZEMTableData::CommitChanges(std::int32_t sessionId, bool inTransaction) {
    if (!inTransaction && PageManager != nullptr) PageManager->Commit(sessionId);
}

void TZEMTableData::RollbackChanges(std::int32_t sessionId, bool inTransaction) {
    if (!inTransaction && PageManager != nullptr) PageManager->Rollback(sessionId);
}

void TZEMTableData::DeleteTable(TZEMCursor*, bool force) {
    // Only the check is made here, and nothing is removed. The cursor argument is ignored, so a
    // caller's own attached cursor counts as a user of the table too.
    if (!force && !Cursors.empty()) {
        throw EZEMException::CreateFmt(
            20017, "Cannot delete table '%s'. Table is open by another dataset", TableName);
    }
}

void TZEMTableData::RenameTable(const std::string& newName, TZEMCursor*) {
    if (!Cursors.empty()) {
        throw EZEMException::CreateFmt(
            10150, "Cannot rename table '%s'. Table is open by another dataset", TableName);
    }
    TableName = newName;
}

void TZEMTableData::ConnectCursor(TZEMCursor* cursor) {
    Cursors.push_back(cursor);
}

void TZEMTableData::DisconnectCursor(TZEMCursor* cursor) {
    std::erase(Cursors, cursor);
}

void TZEMTableData::RenameField(const std::string& oldName, const std::string& newName) {
    TZEMFieldDefs& defs = FieldManager->FieldDefs;
    TZEMFieldDef* field = defs.FindFieldDef(oldName);
    if (field == nullptr) {
        throw EZEMException::CreateFmt(30343, "Field '%s' not found", oldName);
    }
    // Both checks come before any change, so a refused rename leaves columns and indexes as they
    // were. Giving a column its present name is refused as well, since the search finds the column
    // itself.
    if (defs.FindFieldDef(newName) != nullptr) {
        throw EZEMException::CreateFmt(30344, "Cannot rename field '%s'. Field '%s' already exists",
                                       oldName, newName);
    }
    FieldManager->DropSharedFieldDefs();
    field->Name = newName;
    IndexManager->RenameFieldInIndexes(oldName, newName);
}

void TZEMTableData::SetIndexDefs(const TZEMIndexDefs& indexDefs) {
    TZEMIndexDefs indexes;
    // The ids go into a local copy; unlike SetFieldDefs, the caller's list stays unchanged.
    indexes.Assign(indexDefs);
    for (std::int32_t i = 0; i < indexes.GetCount(); ++i) {
        indexes.GetIndexDef(i)->ObjectID = Database->GetNextObjectID();
    }
    IndexManager->SetIndexDefs(indexes);
}

void TZEMTableData::SetConstraintDefs(const TZEMConstraintDefs& constraintDefs) {
    TZEMConstraintDefs constraints;
    constraints.Assign(constraintDefs);
    for (std::int32_t i = 0; i < constraints.GetCount(); ++i) {
        TZEMConstraintDef& constraint = *constraints.GetConstraintDef(i);
        switch (constraint.ConstraintType) {
            case kConstraintPrimaryKey:
            case kConstraintUnique:
            case kConstraintNotNull:
            case kConstraintCheck:
                break;
            default:
                // Thrown while only the local copy has been touched, so the table keeps its
                // previous constraints even when earlier definitions in the list were accepted.
                throw EZEMException(UnsupportedConstraintCode(), "Not implemented yet");
        }
        constraint.ObjectID = Database->GetNextObjectID();
        constraint.TableName = TableName;
    }
    ConstraintManager->EditConstraintDefs().Assign(constraints);
    ConstraintManager->BindAllConstraints();
    ConstraintManager->GenerateConstraintNames();
}

void TZEMTableData::EmptyTable(TZEMCursor* cursor) {
    FieldManager->ResetAutoincCounters();
    // Only counters and index entries are reset here; the records themselves are left to the
    // overriding engine.
    IndexManager->EmptyAllIndexes(SessionIDOf(cursor));
}

void TZEMTableData::AddIndex(TZEMIndexDef& indexDef, TZEMCursor* cursor) {
    struct PositionGuard {
        // Building the index may move the cursor, so its record id and both end flags are saved
        // here and put back by the destructor, also when the build or the constraint step throws.
        explicit PositionGuard(TZEMCursor* cursor) : cursor_(cursor) {
            if (cursor_ == nullptr) return;
            id_ = cursor_->CurrentRecordID;
            bof_ = cursor_->Bof;
            eof_ = cursor_->Eof;
        }
        ~PositionGuard() {
            if (cursor_ == nullptr) return;
            cursor_->CurrentRecordID = id_;
            cursor_->Bof = bof_;
            cursor_->Eof = eof_;
        }
        TZEMCursor* cursor_;
        TZEMRecordID id_{};
        bool bof_ = false;
        bool eof_ = false;
    } position(cursor);
    IndexManager->AddIndex(cursor, indexDef);
    // A null cursor counts as a table that is not temporary, so a lasting index then still gets
    // its constraint.
    const bool temporaryTable = cursor != nullptr && cursor->Temporary;
    if (!indexDef.Temporary && !temporaryTable) {
        ConstraintManager->AddIndexConstraint(indexDef);
    }
}

void TZEMTableData::DeleteIndex(std::int32_t indexId, TZEMCursor* cursor) {
    if (cursor != nullptr && !cursor->Temporary) {
        const TZEMIndexDef* def =
            static_cast<const TZEMIndexDef*>(IndexManager->IndexDefs.FindByObjectID(indexId));
        // The definition is looked up and its constraint dropped while the index still exists; an
        // unknown id or a temporary index skips this step.
        if (def != nullptr && !def->Temporary) ConstraintManager->DropIndexConstraint(indexId);
    }
    IndexManager->DropIndex(SessionIDOf(cursor), indexId);
}

std::int32_t TZEMTableData::SessionIDOf(const TZEMCursor* cursor) {
    return cursor != nullptr && cursor->Session != nullptr ? cursor->Session->SessionID
                                                           : TZEMPageManager::kInternalSession;
}

bool TZEMTableData::InTransaction(const TZEMCursor* cursor) {
    return cursor != nullptr && cursor->Session != nullptr && cursor->Session->InTransaction;
}

void TZEMTableData::CommitForCursor(const TZEMCursor* cursor) {
    // With a null cursor this commits at once for the internal session, because InTransaction then
    // answers false.
    CommitChanges(SessionIDOf(cursor), InTransaction(cursor));
}

TZEMLocalBLOBStream* TZEMTableData::OpenReadStream(TZEMCursor* cursor, std::int32_t fieldNo,
                                                   std::unique_ptr<TZEMLocalBLOBStream>&) {
    // The spare is neither used nor taken here, so it stays with the caller and a stream is opened
    // the ordinary way.
    return OpenBlobStream(cursor, false, fieldNo, TZEMLocalBLOBStream::kModeRead);
}

TZEMLocalBLOBStream* TZEMTableData::OpenWriteStream(TZEMCursor* cursor, bool isInsert,
                                                    std::int32_t fieldNo, std::uint8_t mode,
                                                    std::unique_ptr<TZEMLocalBLOBStream>&) {
    return OpenBlobStream(cursor, isInsert, fieldNo, mode);
}

void TZEMTableData::ReleaseAllBlobCaches(TZEMCursor* cursor, std::uint8_t* buffer) {
    if (!FieldManager->HasBlobFields()) return;
    const TZEMFieldDefs& defs = FieldManager->FieldDefs;
    for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
        // The release is a virtual call per BLOB column, given the column's position in the list,
        // so each engine frees its own kind of cached value.
        if (IsBlobBaseType(defs.GetFieldDef(i)->BaseType)) ReleaseBlobCache(cursor, buffer, i);
    }
}

std::int64_t TZEMTableData::GetLastAutoincValue(std::int32_t, TZEMBaseSession*) {
    return 0;
}

}  // namespace orlo::engine
