// TZEMTable: the dataset of one table of a database, in the order of one index (by name or
// by field list; only one of the two is set), optionally restricted to a key range and
// optionally the detail of a master dataset; and the operations that create, drop, empty,
// rename and repair the table and add or drop its indexes (table_definitions.cpp).
// Rules: (1) every operation cursor and database-use flag is released on every path;
// (2) a range in force lives in key buffers 3 and 4, which the engine cursor reads in place;
// (3) lock waits are bounded by Waits (tests shorten them); a read lock that cannot be had
//     lets the move run without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/adv_field_defs.h"
#include "engine/components/adv_field_defs_due.h"
#include "engine/components/adv_index_defs.h"
#include "engine/components/data_set.h"
#include "engine/components/database.h"
#include "engine/components/export_to_sql_options.h"
#include "engine/components/framework/data_source.h"
#include "engine/foundation/memory/thread_block_cache.h"
#include "engine/foundation/streams/stream.h"

namespace orlo::engine {

using TZEMDataSetNotifyEvent = std::function<void(TDataSet& dataSet)>;

class TZEMTable : public TZEMDataSet, public TZEMBlocksKeptPerThread<TZEMTable> {
  public:
    // Database-use flags of the table's work (0 is the open dataset, 10 provider support).
    enum TTableDBFlag : std::int32_t {
        dbfFieldList = 1,
        dbfIndexList = 2,
        dbfTableOperation = 3,
        dbfIndexOperation = 4,
        dbfRepair = 5,
    };
    // Waits of the table locks (tests shorten them): the read lock (type 1) around key
    // searches and range moves, the exclusive lock (type 6) around adding an index.
    struct LockWaits {
        std::int32_t ReadTries = 900, ReadDelayMs = 100;
        std::int32_t IndexTries = 50, IndexDelayMs = 100;
    };
    static LockWaits Waits;

    explicit TZEMTable(TComponent* owner = nullptr);
    ~TZEMTable() override;

    // ---- properties ----
    bool StoreDefs = false;
    void SetIndexDefs(const TIndexDefs& value) { IndexDefs().Assign(value); }
    std::string GetIndexFieldNames() const { return fieldsIndex_ ? indexText_ : std::string(); }
    void SetIndexFieldNames(const std::string& value) { SetIndex(value, true); }
    std::string GetIndexName() const { return fieldsIndex_ ? std::string() : indexText_; }
    void SetIndexName(const std::string& value) { SetIndex(value, false); }
    const std::string& GetTableName() const { return tableName_; }
    void SetTableName(const std::string& value);
    bool Exclusive = false;
    // Never raises: false on any error (see GetExistsChecked).
    bool GetExists();
    // For callers that create the table when it is absent: raises where GetExists answers
    // false because of an error, so that an error is never taken for absence.
    bool GetExistsChecked();
    const std::string& GetMasterFields() const { return masterLink_->FieldNames(); }
    void SetMasterFields(const std::string& value) { masterLink_->SetFieldNames(value); }
    TDataSource* GetMasterSource() const { return masterLink_->DataSource(); }
    void SetMasterSource(TDataSource* value);
    TZEMExportToSqlOptions& ExportToSqlOptions() { return *exportToSqlOptions_; }
    // The table's SQL script as ExportToSqlOptions asks (export_to_sql.cpp): the table
    // must be closed; it is opened for the export and closed again on every path.
    void ExportToSql(TStream& stream);
    std::string ExportToSqlString();

    // Operation events (fired by the copy, import, restructure and batch-move operations).
    TZEMDataSetNotifyEvent BeforeCopy;
    TZEMProgressEvent OnCopyProgress;
    TZEMDataSetNotifyEvent AfterCopy, BeforeImport;
    TZEMProgressEvent OnImportProgress;
    TZEMDataSetNotifyEvent AfterImport, BeforeExport;
    TZEMProgressEvent OnExportProgress;
    TZEMDataSetNotifyEvent AfterExport, BeforeRestructure;
    TZEMProgressEvent OnRestructureProgress;
    TZEMDataSetNotifyEvent AfterRestructure, BeforeBatchMove;
    TZEMProgressEvent OnBatchMoveProgress;
    TZEMDataSetNotifyEvent AfterBatchMove;

    // ---- further state ----
    bool GetTemporary() const { return temporary_; }
    // Closed tables only; true moves the table to the "TEMP" database.
    void SetTemporary(bool value);
    // Used instead of the database's setting when the database component is temporary.
    bool DisableTempFiles = false;
    // The columns with engine detail. A table that keeps no restructuring copies converts
    // them from its cursor's definitions when first asked for, where the conversion cannot
    // raise: the definitions it holds for that are shared and never changed.
    TZEMAdvFieldDefs& AdvFieldDefs();
    const TZEMAdvFieldDefs& AdvFieldDefs() const;
    // Off: every opening converts the columns at once (tests compare both ways).
    static inline bool StatementAdvFieldDefsWhenAskedAllowed = true;
    // Off: whether the conversion can raise is worked out at every opening, not remembered
    // per pair of shared definitions (tests compare both ways).
    static inline bool ConversionChecksRememberedAllowed = true;
    TZEMAdvFieldDefs RestructureFieldDefs;
    TZEMAdvIndexDefs AdvIndexDefs, RestructureIndexDefs;
    // Set on a table a statement opens to read or write its rows: nothing restructures
    // through it, so its openings leave RestructureFieldDefs and RestructureIndexDefs as they
    // are.
    bool UsedByStatement = false;
    // Off: a table a statement uses copies its definitions for restructuring as others do
    // (tests compare both ways).
    static inline bool StatementTablesSkipRestructureCopiesAllowed = true;
    // Set on a table a statement opens only to write rows through it: nothing reads its index
    // definitions unless it asks for them (IndexDefs().Update()), so an opening in physical
    // order leaves them to be read then.
    bool WrittenByStatement = false;
    // Off: a table a statement writes through reads its index definitions as it opens, as
    // others do (tests compare both ways).
    static inline bool StatementWritesReadIndexDefsWhenAskedAllowed = true;
    // Set on a table a statement opens only to copy all its rows as they are (SELECT * from
    // it alone): nothing reads its index definitions unless it asks for them, as for a
    // table written by a statement.
    bool CopiedWholeByStatement = false;
    // Off: a table a statement copies whole reads its index definitions as it opens, as
    // others do (tests compare both ways).
    static inline bool StatementCopiesReadIndexDefsWhenAskedAllowed = true;
    // Off: a MEMORY or TEMP table opening with columns of its own converts them to engine
    // definitions as it opens, also where no cursor creates the table from them (tests
    // compare both ways).
    static inline bool VolatileOpensCheckColumnsOnlyAllowed = true;

    // ---- keys and ranges ----
    // Key editing on the search key / the range start / the range end (cleared); field
    // assignments fill it until Post keeps or Cancel drops the edit.
    void SetKey() { SetKeyBuffer(kiLookup, true); }
    void SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }
    void SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }
    // The key being edited: whether its bound is left out, and over how many leading index
    // fields it counts (0: all of them).
    bool GetKeyExclusive();
    void SetKeyExclusive(bool value);
    std::int32_t GetKeyFieldCount();
    void SetKeyFieldCount(std::int32_t value);
    bool GotoKey();
    // The first record at or after the key in the index's order (false, and the position
    // kept, when there is none).
    bool GotoNearestKey();
    void ApplyRange();
    void CancelRange();

    // ---- indexes ----
    // descFields: "ASC"/"DESC" per field; caseFields: "CASE"/"NO_CASE" per field.
    // overMatches: the table is read once, filtered, in that order, and a missing index may
    // hold only the records the filter takes (TZEMLocalCursor::FindOrCreateIndex), and with
    // trustFilter be taken as the filter's matches while the table stays as it was.
    void FindOrCreateIndex(const std::vector<std::string>& fieldNames,
                           const std::vector<std::string>& descFields,
                           const std::vector<std::string>& caseFields, bool& created,
                           std::string& indexName, bool overMatches = false,
                           bool trustFilter = false);
    bool IndexExists(const std::vector<std::string>& fieldNames,
                     const std::vector<std::string>& descFields,
                     const std::vector<std::string>& caseFields);
    void SortByFields(const std::vector<std::string>& fieldNames,
                      const std::vector<std::string>& descFields,
                      const std::vector<std::string>& caseFields);
    void UseSortOf(TZEMTable& other);
    std::int64_t GetLastAutoincValue(const std::string& fieldName);
    TField& GetIndexField(std::int32_t index);
    void UpdateIndexDefs() override;

    // ---- moving records between datasets (table_transfers.cpp) ----
    // Builds this closed table from the definitions of source (an engine dataset's own, or
    // another's field definitions and the given indexes) and copies its records in, errors
    // ignored; leaves the table closed. True when nothing was added to log.
    bool ImportTable(TDataSet& source, std::string& log, const TIndexDefs* indexDefs = nullptr);
    // Gives this closed table the structure in RestructureFieldDefs / RestructureIndexDefs
    // and carries its records over, columns matched by stored identity (restructure_table.cpp).
    // True when the records were carried over and the old table dropped; a failure leaves
    // the table under its name with its former structure and records.
    bool RestructureTable(std::string& log);
    // Copies this table with its records into NewTableName, in this database or in the file
    // databaseFileName ("MEMORY": the in-memory database); with ignoreErrors the problems
    // go to log instead of being raised. True once the records were copied (read
    // continueWork and log for how far).
    bool CopyTable(const std::string& newTableName, std::string& log, bool& continueWork,
                   const std::string& databaseFileName = "", const std::string& password = "",
                   bool ignoreErrors = false, bool overwrite = false, bool copyIndexes = true,
                   std::int32_t progressStart = 0, std::int32_t progressEnd = 100);
    // Merges the records of source into this table by key (batch_move.cpp gives the modes
    // 0 to 5). Records that cannot be inserted are skipped; the move then raises 30454.
    void BatchMove(TZEMDataSet& source, std::uint8_t mode, const std::string& indexName = "");

    // ---- definition operations (table_definitions.cpp) ----
    void CreateTable();
    void DeleteTable();
    void EmptyTable();
    void RenameTable(const std::string& newName);
    void RenameField(const std::string& oldName, const std::string& newName);
    void AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                  const std::string& descFields = "", const std::string& caseInsFields = "");
    void DeleteIndex(const std::string& name);
    void RepairTable();

    // ---- framework overrides ----
    void Post() override;
    void Cancel() override;
    void DataEvent(TDataEvent event, std::intptr_t info) override;
    TDataSource* GetDataSource() const override { return masterLink_->DataSource(); }

  protected:
    TZEMLocalCursor* CreateHandle() override;
    void OpenCursor(bool infoQuery) override;
    void OpenCursorComplete() override;
    void InternalInitFieldDefs() override;
    void DoOnNewRecord() override;

  private:
    bool GotoKeyBy(std::uint8_t mode);
    // A cursor on the table with the dataset's settings, not yet open: for reading (the
    // table's Exclusive and read-only) or for an operation (exclusive, writable).
    std::unique_ptr<TZEMLocalCursor> NewCursor(bool forOperation) const;
    // The open cursor, or a new one opened for reading kept in `owned`.
    TZEMLocalCursor& ReadingCursor(std::unique_ptr<TZEMLocalCursor>& owned);
    // IndexDefs, AdvIndexDefs and RestructureIndexDefs from the cursor's indexes.
    void UpdateIndexDefsFrom(TZEMLocalCursor& cursor, bool justOpened);
    // Whether an opening reads the index definitions (else they wait for UpdateIndexDefs).
    bool ReadsIndexDefsOpening() const;
    bool KeepsRestructureCopies() const;
    bool IsTemporaryTable() const;
    // Whether an operation without event handlers shows the wait window: the database is
    // not silent and the table not temporary.
    bool WaitWindowAllowed() const;
    // Makes the key of a batch move current: indexName, else the primary index, else an
    // index over the fields of source this table has; the name of a temporary one made.
    std::string ChooseBatchMoveKey(TDataSet& source, const std::string& indexName);
    void CheckTableName() const;
    // Persistent data fields without a definition of their name join FieldDefs.
    void AddPersistentFieldDefs();
    // The order's text resolved to an index name (a field list through IndexDefs).
    std::string ResolveIndexName();
    void SetIndex(const std::string& value, bool fieldsIndex);
    void SetKeyBuffer(TKeyIndex index, bool clear);
    // Ends a key edit: keeps the key or puts the saved copy back.
    void EndKeyEdit(bool keep);
    std::uint8_t* EditedKey();
    // Hands the edited range to the cursor when it differs from the one in force.
    bool SetCursorRange();
    // Runs move under table lock 1 when it can be had (else without).
    template <typename Move>
    void WithReadLock(Move move);
    void MasterChanged();
    void MasterDisabled();
    // Range start and end := the master's current values in the leading index fields.
    void SetLinkRanges();
    void WriteBlobDefaults();
    // Runs action with the database-use flag set, cleared on every path.
    template <typename Action>
    void WithDBFlag(std::int32_t flag, Action action);
    // The engine definitions of CreateTable, built from the extended definitions.
    void BuildCreateDefinitions();

    std::string tableName_;
    std::string indexText_;
    bool fieldsIndex_ = false;
    bool temporary_ = false;
    bool repairing_ = false;
    bool infoQuery_ = false;
    std::unique_ptr<TMasterDataLink> masterLink_;
    std::unique_ptr<TZEMExportToSqlOptions> exportToSqlOptions_;
    // AdvFieldDefs(), and what it is still to be converted from.
    mutable TZEMAdvFieldDefs advColumns_;
    mutable TZEMAdvFieldDefsDue advColumnsDue_;
    // The engine definitions that CreateTable gives, and that an opening gives a cursor that
    // creates its MEMORY or TEMP table when it is missing.
    TZEMFieldDefs tableFieldDefs_;
    TZEMIndexDefs tableIndexDefs_;
    TZEMConstraintDefs tableConstraintDefs_;
};

template <typename Action>
inline void TZEMTable::WithDBFlag(std::int32_t flag, Action action) {
    SetDBFlag(flag, true);
    try {
        action();
    } catch (...) {
        SetDBFlag(flag, false);
        throw;
    }
    SetDBFlag(flag, false);
}

}  // namespace orlo::engine
