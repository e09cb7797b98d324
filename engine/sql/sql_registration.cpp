// The SQL layer's start-up registrations: the storage engine's expression parser, answered
// by TZEMExpression, and the query component's statement layer, answered by the statement
// processor and the lexer.
#include "engine/sql/sql_registration.h"

#include "engine/components/statement_runner.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/definitions/ddl_registration.h"
#include "engine/sql/expressions/answers_alike_again.h"
#include "engine/sql/expressions/default_value_expression.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/parsing/lexed_text_cache.h"
#include "engine/sql/sql_processor.h"
#include "engine/sql/statements/sql_delete.h"
#include "engine/sql/statements/sql_insert.h"
#include "engine/sql/statements/sql_union.h"
#include "engine/sql/statements/sql_update.h"
#include "engine/storage/expression/record_alone_filters.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {
namespace {

TZEMLocalCursor* LocalCursor(TZEMCursor* cursor) {
    auto* local = dynamic_cast<TZEMLocalCursor*>(cursor);
    if (local == nullptr) throw EZEMException(30202, "Value is Null");
    return local;
}

class TSqlExpressionParser final : public TZEMExpressionParser {
  public:
    // A fresh parse of an expression default, so that nothing evaluated by the test
    // (ROWNUM, say) is carried into the first record.
    std::unique_ptr<TZEMCursorExpression> ParseDefault(const TZEMVariant& value) override {
        if (!IsDefaultValueExpression(value)) return nullptr;
        auto expression = std::make_unique<TZEMExpression>();
        expression->TryParse(value.GetAsString());
        return expression;
    }

    std::unique_ptr<TZEMCursorExpression> ParseFilter(TZEMCursor* cursor, const std::string& text,
                                                      bool caseInsensitive,
                                                      bool partialCompare) override {
        auto expression = std::make_unique<TZEMExpression>();
        expression->ParseFilter(LocalCursor(cursor), text, partialCompare, caseInsensitive);
        return expression;
    }

    std::unique_ptr<TZEMCursorExpression> BuildLocateCondition(
        TZEMCursor* cursor, const std::string& fieldNames, bool caseInsensitive, bool partialKey,
        const std::vector<TZEMVariant*>& keyValues) override {
        auto expression = std::make_unique<TZEMExpression>();
        expression->BuildLocateCondition(LocalCursor(cursor), fieldNames, keyValues,
                                         caseInsensitive, partialKey);
        return expression;
    }

    std::unique_ptr<TZEMCursorExpression> BuildComparison(
        TZEMCursor* cursor, const std::string& fieldName, const TZEMVariant& value,
        std::uint8_t comparisonOperator) override {
        auto expression = std::make_unique<TZEMExpression>();
        expression->BuildComparison(LocalCursor(cursor), fieldName, comparisonOperator, value);
        return expression;
    }
};

// A query's runs through one statement processor.
class TProcessorRunner final : public TZEMStatementRunner {
  public:
    TProcessorRunner(TZEMQuery& query, const std::string& sql, bool requestLive, bool inMemory)
        : processor_(&query) {
        processor_.SetSQL(sql);
        processor_.RequestLive = requestLive;
        processor_.InMemory = inMemory;
        // The query opens on the result's cursor and reads nothing else of it.
        processor_.ResultReadThroughCursor = true;
    }
    void ClearParams() override {
        if (params_ == nullptr) params_ = std::move(spare_);
        // A list the last run's statements still read keeps its items: a new one is made.
        if (params_ != nullptr && params_.use_count() == 1) {
            params_->Clear();
        } else {
            params_ = std::make_shared<TZEMSQLParams>();
        }
    }
    TZEMVariant& AddParam(const std::string& name) override {
        if (params_ == nullptr) ClearParams();
        TZEMSQLParam& param = params_->Add();
        param.Name = name;
        return param;
    }
    TZEMLocalCursor* Run() override { return processor_.Execute(params_); }
    bool ResultReadOnly() const override { return processor_.ResultReadOnly; }
    std::int64_t RowsAffected() const override { return processor_.RowsAffected; }
    void EndRun() override {
        processor_.EndRun();
        // A run that passes no values runs without a list, as on a new runner.
        spare_ = std::move(params_);
    }

  private:
    TZEMLocalSQLProcessor processor_;
    // The values of the next run (nil before the first ClearParams): an item once added is
    // never changed, so a run reads them in place.
    std::shared_ptr<TZEMSQLParams> params_;
    // The list of the ended run, for the next ClearParams.
    std::shared_ptr<TZEMSQLParams> spare_;
};

class TSqlStatementLayer final : public TZEMStatementLayer {
  public:
    std::unique_ptr<TZEMStatementRunner> CreateRunner(TZEMQuery& query, const std::string& sql,
                                                      bool requestLive, bool inMemory) override {
        return std::make_unique<TProcessorRunner>(query, sql, requestLive, inMemory);
    }
    std::vector<std::string> ParameterNames(const std::string& sql) override {
        return TZEMLexedTextCache::ParameterNames(sql);
    }
};

// A maker already in place (a test's stand-in) stays.
void RegisterUnlessPresent(TSQLStatementKind kind, TSQLCommandMaker maker) {
    const TSQLCommandMaker previous = RegisterSQLCommand(kind, maker);
    if (previous != nullptr) RegisterSQLCommand(kind, previous);
}

}  // namespace

void RegisterSqlExpressionParser() {
    static TSqlExpressionParser parser;
    RegisterExpressionParser(&parser);
    RegisterRecordAloneCheck(&FilterAnswersByRecordAlone);
    static TSqlStatementLayer layer;
    RegisterStatementLayer(&layer);
    RegisterUnlessPresent(TSQLStatementKind::Query, &TZEMSQLCommand::Create<TZEMSQLUnion>);
    RegisterUnlessPresent(TSQLStatementKind::Insert, &TZEMSQLCommand::Create<TZEMSQLInsert>);
    RegisterUnlessPresent(TSQLStatementKind::Update, &TZEMSQLCommand::Create<TZEMSQLUpdate>);
    RegisterUnlessPresent(TSQLStatementKind::Delete, &TZEMSQLCommand::Create<TZEMSQLDelete>);
    RegisterDefinitionStatements();
}

}  // namespace orlo::engine
