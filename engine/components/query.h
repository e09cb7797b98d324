// TZEMQuery: the dataset that runs SQL text (one or more statements) through the SQL layer
// and shows the result cursor of the last statement. Rules:
// (1) the runner serves exactly while the query is prepared; the cursor the dataset shows
//     belongs to the runner, so the dataset closes before the runner goes; unpreparing ends
//     its run (its statements and their cursors freed as freeing it would) and keeps it for
//     the next preparation of the same text, which a new text or the query's end frees;
// (2) clearing the last database-use flag unprepares the query, so ExecSQL and Close leave
//     it unprepared and RowsAffected then reads the stored count;
// (3) the parameter list is rebuilt from the text by the SQL layer's own scanner, so it
//     holds exactly the names a run binds; values of names that stay are kept.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/data_set.h"
#include "engine/components/framework/param.h"

namespace orlo::engine {

class TDataSource;
class TField;
class TZEMStatementLayer;
class TZEMStatementRunner;
class TZEMTable;

class TZEMQuery : public TZEMDataSet {
  public:
    // The database-use flag of ExecSQL (0 is the open dataset).
    static constexpr std::int32_t kExecSQLFlag = 1;

    explicit TZEMQuery(TComponent* owner = nullptr);
    ~TZEMQuery() override;

    // ---- properties ----
    TDataSource* GetDataSource() const override;
    // A source leading back to this query raises "Circular datalinks are not allowed".
    void SetDataSource(TDataSource* value);
    TDataSource* GetMasterSource() const { return GetDataSource(); }
    bool ParamCheck = true;
    bool RequestLive = false;
    const std::string& GetSQL() const { return sql_; }
    // A different text closes and unprepares the query and rebuilds Params.
    void SetSQL(const std::string& value);
    TParams& Params() { return params_; }
    // Values of the same-named parameters of value into Params.
    void SetParams(const TParams& value) { params_.AssignValues(value); }
    TParam& ParamByName(const std::string& name) { return params_.ParamByName(name); }

    // ---- operations ----
    bool GetPrepared() const { return runner_ != nullptr; }
    void SetPrepared(bool value);
    // Test switch: false frees the runner as the query is unprepared and makes a new one for
    // every preparation.
    static inline bool RunnerKeptAllowed = true;
    void Prepare() { SetPrepared(true); }
    // Runs the whole text for its effects; the query must be closed.
    void ExecSQL();
    // While prepared the rows the last run changed; else the count kept when the query
    // was last unprepared after a run without result, or -1.
    std::int64_t RowsAffected() const;
    // Whether the last run gave no result cursor.
    bool NoResultCursor() const { return noResultCursor_; }
    // Per parameter, in order: the master's field of its name, then the query's own.
    void GetDetailLinkFields(std::vector<TField*>& masterFields,
                             std::vector<TField*>& detailFields);

    // The table component an INSERT of this query's last run closed with its fields kept
    // (TZEMDataSet::FieldsKeptClosed), when it is the one a run would make now for
    // tableName (this query's session and database, not in memory); else nil.
    std::unique_ptr<TZEMTable> TakeStatementTable(const std::string& tableName);
    // Keeps a closed table component holding kept fields for the next run's take.
    void KeepStatementTable(std::unique_ptr<TZEMTable> table);

    // ---- dataset overrides ----
    bool IsQuery() const override { return true; }
    void CloseDataSet() override;
    void SetDBFlag(std::int32_t flag, bool value) override;

  protected:
    void OpenCursor(bool infoQuery) override;
    TZEMLocalCursor* CreateHandle() override;
    void InternalRefresh() override;

  private:
    class MasterLink;

    // The text changed: new parameters keeping the values of those whose names stay.
    void SQLChanged();
    // Runs the text (prepared first) with the parameters filled from the master and
    // Params; the result cursor, or nil.
    TZEMLocalCursor* RunText();
    void FillParamsFromMaster();
    void PassParams();
    // The master moved: closes and opens the query again.
    void RefreshParams();

    std::string sql_;
    TParams params_;
    std::unique_ptr<MasterLink> masterLink_;
    std::unique_ptr<TZEMStatementRunner> runner_;
    // The runner of the last preparation, its run ended, for the next preparation of the same
    // text with the same layer, RequestLive and InMemory (nil when there is none).
    std::unique_ptr<TZEMStatementRunner> keptRunner_;
    const TZEMStatementLayer* keptRunnerLayer_ = nullptr;
    bool keptRunnerLive_ = false;
    bool keptRunnerInMemory_ = false;
    std::unique_ptr<TZEMTable> keptStatementTable_;
    // The cursor a run made ready for the next open (owned by the runner).
    TZEMLocalCursor* preparedCursor_ = nullptr;
    std::int64_t rowsAffected_ = -1;
    bool noResultCursor_ = false;
};

}  // namespace orlo::engine
