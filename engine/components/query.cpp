// The query component: its text and parameters, preparing (a runner of the SQL layer),
// running with or without a result, the count of changed rows, and the master link that
// re-runs a detail query when its master moves.
#include "engine/components/query.h"

#include "engine/components/database.h"
#include "engine/components/framework/data_source.h"
#include "engine/components/framework/database_error.h"
#include "engine/components/framework/field.h"
#include "engine/components/statement_runner.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/variant.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {

// Follows the master's dataset: a move to another record, or the master opening, runs the
// query again with the new values.
class TZEMQuery::MasterLink final : public TDetailDataLink {
  public:
    explicit MasterLink(TZEMQuery& query) : query_(query) {}
    TDataSet* DetailDataSet() const override { return &query_; }

  protected:
    void ActiveChanged() override {
        if (Active() && query_.GetActive()) query_.RefreshParams();
    }
    void RecordChanged(TField* field) override {
        // A field given is an edit of the current record, not a move.
        if (field == nullptr && Active() && query_.GetActive()) query_.RefreshParams();
    }
    void CheckBrowseMode() override {
        if (query_.GetActive()) query_.CheckBrowseMode();
    }

  private:
    TZEMQuery& query_;
};

TZEMQuery::TZEMQuery(TComponent* owner)
    : TZEMDataSet(owner), masterLink_(std::make_unique<MasterLink>(*this)) {}

TZEMQuery::~TZEMQuery() {
    try {
        Close();
        SetPrepared(false);
    } catch (...) {
        // Nothing to report to while the component dies; the runner goes with it.
    }
    keptRunner_.reset();
    masterLink_->SetDataSource(nullptr);
}

std::unique_ptr<TZEMTable> TZEMQuery::TakeStatementTable(const std::string& tableName) {
    const TZEMTable* kept = keptStatementTable_.get();
    // The properties a fresh component would be given (a kept one is never in memory).
    if (kept == nullptr || GetInMemory() || kept->GetTableName() != tableName ||
        kept->GetSessionName() != GetSessionName() ||
        kept->GetDatabaseName() != GetDatabaseName()) {
        return nullptr;
    }
    std::unique_ptr<TZEMTable> table = std::move(keptStatementTable_);
    // As a fresh component has it until its first opening reads it from its cursor.
    table->ReadOnly = false;
    return table;
}

void TZEMQuery::KeepStatementTable(std::unique_ptr<TZEMTable> table) {
    if (table->HoldsKeptFields()) keptStatementTable_ = std::move(table);
}

// ---- properties ----

TDataSource* TZEMQuery::GetDataSource() const {
    return masterLink_->DataSource();
}

void TZEMQuery::SetDataSource(TDataSource* value) {
    if (value != nullptr && IsLinkedTo(value)) {
        DatabaseError("Circular datalinks are not allowed", this);
    }
    masterLink_->SetDataSource(value);
}

void TZEMQuery::SetSQL(const std::string& value) {
    if (value == sql_) return;
    Close();
    SetPrepared(false);
    keptRunner_.reset();
    sql_ = value;
    SQLChanged();
}

void TZEMQuery::SQLChanged() {
    if (ParamCheck) {
        TParams fresh;
        for (const std::string& name : StatementLayer().ParameterNames(sql_)) {
            TParam& param = fresh.CreateParam(ftUnknown, name, TParamType::ptInput);
            if (const TParam* old = params_.FindParam(name)) param.Assign(*old);
            param.Name = name;
        }
        params_.Assign(fresh);
    }
    DataEvent(dePropertyChange, 0);
}

// ---- preparing ----

void TZEMQuery::SetPrepared(bool value) {
    if (value && Cursor() != nullptr) {
        throw EZEMException(30141, "Cannot perform this operation on an open dataset");
    }
    // The dataset shows the runner's cursor: it closes before the runner goes.
    if (!value && Cursor() != nullptr) Close();
    if (value == GetPrepared()) return;
    if (value) {
        rowsAffected_ = -1;
        noResultCursor_ = true;
        if (sql_.size() < 2) throw EZEMException(30142, "No SQL statement available");
        TZEMStatementLayer& layer = StatementLayer();
        if (keptRunner_ != nullptr && keptRunnerLayer_ == &layer &&
            keptRunnerLive_ == RequestLive && keptRunnerInMemory_ == GetInMemory()) {
            runner_ = std::move(keptRunner_);
            return;
        }
        keptRunner_.reset();
        runner_ = layer.CreateRunner(*this, sql_, RequestLive, GetInMemory());
        keptRunnerLayer_ = &layer;
        keptRunnerLive_ = RequestLive;
        keptRunnerInMemory_ = GetInMemory();
        return;
    }
    if (noResultCursor_) rowsAffected_ = runner_->RowsAffected();
    preparedCursor_ = nullptr;
    if (!RunnerKeptAllowed) {
        runner_.reset();
        return;
    }
    // Ended as freeing it would end it: what its last run left goes now.
    runner_->EndRun();
    keptRunner_ = std::move(runner_);
}

std::int64_t TZEMQuery::RowsAffected() const {
    return runner_ != nullptr ? runner_->RowsAffected() : rowsAffected_;
}

void TZEMQuery::CloseDataSet() {
    Close();
    SetPrepared(false);
}

void TZEMQuery::SetDBFlag(std::int32_t flag, bool value) {
    if (!value && DBFlags() == (1u << flag)) SetPrepared(false);
    TZEMDataSet::SetDBFlag(flag, value);
}

// ---- running ----

void TZEMQuery::FillParamsFromMaster() {
    TDataSource* source = GetDataSource();
    if (source == nullptr || source->DataSet() == nullptr) return;
    TDataSet& master = *source->DataSet();
    for (std::int32_t i = 0; i < params_.Count(); ++i) {
        TParam& param = params_[i];
        if (param.Bound) continue;
        TField& field = master.FieldByName(param.Name);
        param.DataType = field.DataType();
        param.SetValue(field.GetAsVariant());
        // Still the master's: the next move assigns it again.
        param.Bound = false;
        if (param.IsNull()) param.DataType = ftInteger;
    }
}

void TZEMQuery::PassParams() {
    if (params_.Count() == 0) return;
    runner_->ClearParams();
    for (std::int32_t i = 0; i < params_.Count(); ++i) {
        const TParam& param = params_[i];
        TZEMVariant& value = runner_->AddParam(param.Name);
        if (param.DataType != ftUnknown) {
            value.Clear(AdvancedTypeToBaseType(FieldTypeToAdvancedType(param.DataType)));
        }
        if (param.IsNull()) continue;
        const TVariantValue& given = param.GetValue();
        switch (param.DataType) {
            case ftTime: {
                TZEMVariant moment;
                moment.SetAsVariant(given);
                value.SetAsTime(moment.GetAsDateTime());
                break;
            }
            case ftBlob:
            case ftGraphic: {
                // A byte string goes whole, zero bytes included; other values as their text.
                std::string text;
                if (given.VType != varString) {
                    TZEMVariant converted;
                    converted.SetAsVariant(given);
                    text = converted.GetAsString();
                }
                const std::string& bytes = given.VType == varString ? given.Ansi : text;
                value.SetData(bytes.data(), static_cast<std::int32_t>(bytes.size()), dtBlob, true);
                break;
            }
            default:
                value.SetAsVariant(given);
                break;
        }
    }
}

TZEMLocalCursor* TZEMQuery::RunText() {
    if (sql_.empty()) throw EZEMException(20034, "No SQL statement available");
    SetPrepared(true);
    FillParamsFromMaster();
    PassParams();
    TZEMLocalCursor* cursor = runner_->Run();
    noResultCursor_ = cursor == nullptr;
    return cursor;
}

void TZEMQuery::ExecSQL() {
    CheckInactive();
    SetDBFlag(kExecSQLFlag, true);
    try {
        RunText();
    } catch (...) {
        SetDBFlag(kExecSQLFlag, false);
        throw;
    }
    SetDBFlag(kExecSQLFlag, false);
}

// ---- opening ----

void TZEMQuery::OpenCursor(bool infoQuery) {
    if (GetDatabaseName().empty()) DatabaseError("DatabaseName property is blank", this);
    // A reference of our own keeps the component while SilentMode is put back.
    TZEMDatabase* database = OpenDatabase();
    const bool silent = database->SilentMode;
    database->SilentMode = true;
    try {
        TZEMDataSet::OpenCursor(infoQuery);
    } catch (...) {
        database->SilentMode = silent;
        CloseDatabase(database);
        throw;
    }
    database->SilentMode = silent;
    CloseDatabase(database);
}

TZEMLocalCursor* TZEMQuery::CreateHandle() {
    const bool justRun = preparedCursor_ == nullptr;
    TZEMLocalCursor* cursor = justRun ? RunText() : preparedCursor_;
    preparedCursor_ = nullptr;
    if (cursor == nullptr) return nullptr;
    // A result made just now read its definitions from its table as its statement opened
    // it; one prepared before reads them again.
    handleDefsFresh_ = justRun && cursor->FieldDefs != nullptr &&
                       cursor->VisibleFieldDefs != nullptr && cursor->ConstraintDefs != nullptr;
    cursor->ProjectionSet = true;
    CursorOwner = runner_.get();
    ReadOnly = runner_->ResultReadOnly() || (Database() != nullptr && Database()->GetReadOnly());
    return cursor;
}

void TZEMQuery::InternalRefresh() {
    if (!ReadOnly) {
        TZEMDataSet::InternalRefresh();
        return;
    }
    // A result that is no table is refreshed by running the text again.
    Close();
    Open();
}

void TZEMQuery::RefreshParams() {
    DisableControls();
    try {
        TDataSet* master = GetDataSource()->DataSet();
        if (master != nullptr && master->GetActive() && master->State() != dsSetKey) {
            Close();
            Open();
        }
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

void TZEMQuery::GetDetailLinkFields(std::vector<TField*>& masterFields,
                                    std::vector<TField*>& detailFields) {
    masterFields.clear();
    detailFields.clear();
    TDataSource* source = GetDataSource();
    if (source == nullptr || source->DataSet() == nullptr) return;
    for (std::int32_t i = 0; i < params_.Count(); ++i) {
        TField* master = source->DataSet()->FindField(params_[i].Name);
        if (master == nullptr) continue;
        masterFields.push_back(master);
        if (TField* detail = FindField(params_[i].Name)) detailFields.push_back(detail);
    }
}

}  // namespace orlo::engine
