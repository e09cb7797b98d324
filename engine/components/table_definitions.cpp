// The table component's definition operations: create (normalising and validating the
// columns and key lengths), drop, empty, rename, rename a column, add and drop an index and
// repair. Each runs on an operation cursor of its own (exclusive, writable) or the open
// table's cursor, under its database-use flag; both are released on every path. No change
// of a definition runs inside a transaction.
#include <algorithm>
#include <utility>

#include "engine/components/definition_conversions.h"
#include "engine/components/framework/field.h"
#include "engine/components/framework/names.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/values/data_types.h"
#include "engine/storage/expression/cursor_expression.h"
#include "engine/storage/session/local_session.h"

namespace orlo::engine {

namespace {

constexpr std::uint8_t kExclusiveLock = 6;
constexpr std::int32_t kDefaultKeyLength = 20;

// The caller supplies its own error code and operation name, for instance 20183 with
// "DeleteTable", so the message says what was refused. Callers place it ahead of their first
// change to the table.
void RefuseInTransaction(TZEMDatabase& database, std::int32_t code, const char* operation) {
    if (database.InTransaction()) {
        throw EZEMException::CreateFmt(
            code, "Cannot perform '%s' operation on a database in transaction", operation);
    }
}

// The base types that keep a declared size.
bool SizedBaseType(std::uint8_t baseType) {
    return IsStringBaseType(baseType) || baseType == dtBytes || baseType == dtVarBytes;
}

// A non-null value with empty text becomes a null of the base type.
bool EmptyToNull(TZEMVariant& value, std::uint8_t baseType) {
    // False also covers a value that was null already, so a caller that must skip nulls has to
    // test IsNull itself.
    if (value.IsNull() || !value.GetAsString().empty()) return false;
    value.Clear(baseType);
    return true;
}

// Edits the definitions in place and has to run ahead of ValidateColumns, which checks the sizes
// as they stand after this pass.
void NormaliseColumns(TZEMAdvFieldDefs& columns) {
    for (std::int32_t i = 0; i < columns.GetCount(); ++i) {
        TZEMAdvFieldDef& column = *columns.GetItem(i);
        // The base type decides how the default, the bounds and the size are treated. A default
        // for which ParseDefault returns an expression is not converted and keeps its own form.
        const std::uint8_t base = AdvancedTypeToBaseType(column.DataType);
        // A BLOB-kind default stays text: it is written into the new record's BLOB as such.
        if (!EmptyToNull(column.DefaultValue, base) && !column.DefaultValue.IsNull() &&
            !IsBlobBaseType(base) &&
            ExpressionParser().ParseDefault(column.DefaultValue) == nullptr) {
            try {
                column.DefaultValue.ConvertTo(base);
            } catch (const std::exception&) {
                column.DefaultValue.ConvertTo(base);
            }
        }
        // An empty bound turns into a null instead of being converted from empty text, which has
        // no number or date to give.
        for (TZEMVariant* bound : {&column.MinValue, &column.MaxValue}) {
            if (!EmptyToNull(*bound, base)) bound->ConvertTo(base);
        }
        // The order matters: an integer column declared with size 10 drops to 0, while a GUID
        // column ends at 38 whatever was declared or has just been zeroed.
        if (!SizedBaseType(base)) column.Size = 0;
        if (column.DataType == aftGuid) column.Size = 38;
    }
}

// Stops at the first bad column and changes nothing, so a rejected definition can be corrected and
// tried again.
void ValidateColumns(const TZEMAdvFieldDefs& columns, const std::string& tableName) {
    for (std::int32_t i = 0; i < columns.GetCount(); ++i) {
        const TZEMAdvFieldDef& column = *columns.GetItem(i);
        if (column.Name.empty()) {
            // The reported FieldNo is the zero-based position: a nameless third column is reported
            // as 2.
            throw EZEMException::CreateFmt(30499, "Missing field name. FieldNo=%d, table '%s'", i,
                                           tableName);
        }
        const std::uint8_t base = AdvancedTypeToBaseType(column.DataType);
        // A string or bytes column of size 0 is refused here, whereas an integer column with size
        // 0 passes because its base type keeps no size.
        if (SizedBaseType(base) && column.Size <= 0) {
            throw EZEMException::CreateFmt(30453, "Cannot create table '%s' with field: %s %s(%d)",
                                           tableName, column.Name,
                                           std::string(BaseTypeToName(base)), column.Size);
        }
        // The mode counts only when an algorithm is chosen. With algorithm 0 any mode passes; with
        // another algorithm, modes 1 and 9 pass while 0 and 10 are refused.
        if (IsBlobAdvancedType(column.DataType) && column.BlobCompressionAlgorithm != 0 &&
            (column.BlobCompressionMode == 0 || column.BlobCompressionMode > 9)) {
            throw EZEMException::CreateFmt(20257,
                                           "Invalid BlobCompressionMode (must be in 1..9 range) "
                                           "for blob field '%s'. Cannot create table '%s'",
                                           column.Name, tableName);
        }
    }
}

// Key lengths only count on sized columns; every other column gets the default length.
void NormaliseKeyLengths(TZEMAdvIndexDefs& indexes, const TZEMAdvFieldDefs& columns,
                         const TFieldDefs& fieldDefs) {
    // Each index is expanded into an engine definition with one entry per column, the lengths are
    // corrected there, and the result is converted back only if a length changed.
    for (std::int32_t i = 0; i < indexes.GetCount(); ++i) {
        TZEMAdvIndexDef& index = *indexes.GetItem(i);
        TZEMIndexDef def;
        BuildIndexDef(def, index.Name, index.Fields, fieldDefs, index.KeyLengths,
                      index.CaseInsFields, index.DescFields, index.Temporary, index.Options);
        bool changed = false;
        for (std::int32_t c = 0; c < def.GetColumnCount(); ++c) {
            TZEMIndexColumn& column = def.GetColumn(c);
            const TZEMAdvFieldDef* field = columns.Find(column.FieldName);
            // A length of 30 stays on a sized column but becomes 20 on an integer one, and a
            // length of 0 becomes 20 on either. A field not found among the columns keeps any
            // positive length.
            const bool keeps =
                column.Length > 0 && (field == nullptr || AdvancedTypeHasSize(field->DataType));
            if (!keeps && column.Length != kDefaultKeyLength) {
                column.Length = kDefaultKeyLength;
                changed = true;
            }
        }
        if (changed) {
            // The conversion back writes into the same index object, so the temporary flag and the
            // options are saved first and restored after it, whatever it puts there.
            const bool temporary = index.Temporary;
            const TIndexOptions options = index.Options;
            EngineIndexDefToAdvIndexDef(def, index);
            index.Temporary = temporary;
            index.Options = options;
        }
    }
}

}  // namespace

// Columns and indexes each exist in a plain and an advanced set. The advanced set wins when it has
// entries, and the other is derived from it; otherwise the plain set is the source. Columns are
// settled first because the index conversions look fields up in FieldDefs.
void TZEMTable::BuildCreateDefinitions() {
    AddPersistentFieldDefs();
    if (AdvFieldDefs().GetCount() == 0) {
        for (std::int32_t i = 0; i < FieldDefs().Count(); ++i) {
            // This branch does not go through NormaliseColumns, so the GUID size is set here,
            // before the conversion copies it.
            if (FieldDefs()[i].DataType == ftGuid) FieldDefs()[i].Size = 38;
        }
        FieldDefsToAdvFieldDefs(FieldDefs(), AdvFieldDefs());
        ValidateColumns(AdvFieldDefs(), tableName_);
    } else {
        NormaliseColumns(AdvFieldDefs());
        // Validation comes before the conversion, so refused columns do not overwrite the plain
        // definitions.
        ValidateColumns(AdvFieldDefs(), tableName_);
        AdvFieldDefsToFieldDefs(AdvFieldDefs(), FieldDefs());
    }
    // The source of the indexes is chosen separately from that of the columns: advanced columns
    // may be combined with plain indexes.
    if (AdvIndexDefs.GetCount() == 0) {
        IndexDefsToAdvIndexDefs(IndexDefs(), AdvIndexDefs);
    } else {
        AdvIndexDefsToIndexDefs(AdvIndexDefs, IndexDefs());
    }
    // Must precede the next call, which builds the engine index definitions from the corrected
    // lengths.
    NormaliseKeyLengths(AdvIndexDefs, AdvFieldDefs(), FieldDefs());
    AdvIndexDefsToEngineIndexDefs(AdvIndexDefs, FieldDefs(), tableIndexDefs_);
    // Comes last because it takes the engine index definitions built just above.
    AdvFieldDefsToEngineDefs(AdvFieldDefs(), tableIndexDefs_, IsTemporaryTable(), tableFieldDefs_,
                             tableConstraintDefs_);
}

void TZEMTable::CreateTable() {
    CheckInactive();
    CheckTableName();
    WithDBFlag(dbfTableOperation, [&] {
        // The cursor belongs to the body of the lambda, so it is destroyed before WithDBFlag
        // regains control, also when a later step throws.
        std::unique_ptr<TZEMLocalCursor> cursor = NewCursor(true);
        // Definitions are built and validated before the cursor is asked to create anything, so a
        // bad column leaves no half-made table.
        BuildCreateDefinitions();
        RefuseInTransaction(*Database(), 20182, "CreateTable");
        // The column definitions are built for this create alone: an open of the table made
        // reads its own.
        cursor->CreateTable(std::move(tableFieldDefs_), tableIndexDefs_, tableConstraintDefs_);
    });
}

void TZEMTable::DeleteTable() {
    // An open table is closed here, where create, empty and rename call CheckInactive instead.
    if (GetActive()) Close();
    CheckTableName();
    WithDBFlag(dbfTableOperation, [&] {
        std::unique_ptr<TZEMLocalCursor> cursor = NewCursor(true);
        RefuseInTransaction(*Database(), 20183, "DeleteTable");
        cursor->DeleteTable();
    });
}

void TZEMTable::EmptyTable() {
    CheckInactive();
    WithDBFlag(dbfTableOperation, [&] {
        std::unique_ptr<TZEMLocalCursor> cursor = NewCursor(true);
        cursor->EmptyTable();
    });
}

void TZEMTable::RenameTable(const std::string& newName) {
    CheckInactive();
    CheckTableName();
    WithDBFlag(dbfTableOperation, [&] {
        std::unique_ptr<TZEMLocalCursor> cursor = NewCursor(true);
        RefuseInTransaction(*Database(), 20181, "RenameTable");
        cursor->RenameTable(newName);
    });
    // Reached only when the rename succeeded; after a failure the component still refers to the
    // old name.
    tableName_ = newName;
}

// Unlike RenameTable, this works through the component's own cursor: the table is opened
// exclusively just for the rename, then closed, and the caller's Exclusive setting is put back on
// success and on failure.
void TZEMTable::RenameField(const std::string& oldName, const std::string& newName) {
    CheckInactive();
    const bool wasExclusive = Exclusive;
    // Has to be set before Open, which is what takes the table in that mode.
    Exclusive = true;
    try {
        Open();
        RefuseInTransaction(*Database(), 20179, "RenameField");
        Cursor()->RenameField(oldName, newName);
    } catch (...) {
        Close();
        Exclusive = wasExclusive;
        throw;
    }
    Close();
    Exclusive = wasExclusive;
    // The cached column list still holds the old name, so it is marked stale.
    FieldDefs().Updated = false;
}

void TZEMTable::AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                         const std::string& descFields, const std::string& caseInsFields) {
    // BuildIndexDef below resolves the index fields against this list, so it must be current.
    FieldDefs().Update();
    WithDBFlag(dbfIndexOperation, [&] {
        if (GetActive()) {
            CheckBrowseMode();
            CursorPosChanged();
        }
        // Holds the cursor when the table is closed and one has to be made for this call. It must
        // live as long as the reference taken from it on the next line.
        std::unique_ptr<TZEMLocalCursor> owned;
        TZEMLocalCursor& cursor = ReadingCursor(owned);
        if (name.empty()) throw EZEMException::CreateFmt(20046, "Invalid index name '%s'", name);
        if (fields.empty()) {
            throw EZEMException::CreateFmt(20047, "Cannot find index field '%s'", fields);
        }
        RefuseInTransaction(*Database(), 20175, "AddIndex");
        TZEMIndexDef def;
        BuildIndexDef(def, name, fields, FieldDefs(), "", caseInsFields, descFields, false,
                      options);
        cursor.GetIndexDefs();
        // The number of tries and the delay come from Waits. The lock stands outside the try block
        // because a refused lock must not be released.
        if (!cursor.LockTable(kExclusiveLock, Waits.IndexTries, Waits.IndexDelayMs)) {
            throw EZEMException::CreateFmt(
                20228, "Cannot access table '%s' in exclusive mode. Table is open by another user",
                tableName_);
        }
        try {
            cursor.AddIndex(def);
        } catch (...) {
            // With an open table the cursor outlives this call, so a lock left behind by a failed
            // build would stay on the table.
            cursor.UnlockTable(kExclusiveLock);
            throw;
        }
        cursor.UnlockTable(kExclusiveLock);
    });
    // Marks the cached index list stale so that the new index is picked up; skipped when the build
    // threw.
    IndexDefs().Updated = false;
}

// Accepts an open or a closed table in the same way as AddIndex, and marks the index list stale
// only once the deletion has succeeded.
void TZEMTable::DeleteIndex(const std::string& name) {
    WithDBFlag(dbfIndexOperation, [&] {
        if (GetActive()) CheckBrowseMode();
        std::unique_ptr<TZEMLocalCursor> owned;
        TZEMLocalCursor& cursor = ReadingCursor(owned);
        RefuseInTransaction(*Database(), 20177, "DeleteIndex");
        cursor.GetIndexDefs();
        cursor.DeleteIndex(name);
    });
    IndexDefs().Updated = false;
}

// The repair happens inside an ordinary OpenTable on a fresh cursor while repairing_ is set. That
// cursor is dropped straight afterwards, so the component itself remains closed.
void TZEMTable::RepairTable() {
    CheckInactive();
    repairing_ = true;
    try {
        WithDBFlag(dbfRepair, [&] {
            std::unique_ptr<TZEMLocalCursor> cursor = NewCursor(false);
            cursor->OpenTable(tableFieldDefs_, tableIndexDefs_, tableConstraintDefs_);
        });
    } catch (...) {
        // The flag must be cleared on failure too, or a later open would still count as a repair.
        repairing_ = false;
        throw;
    }
    repairing_ = false;
}

}  // namespace orlo::engine
