// TZEMSQLProcessor: runs the SQL text of a query component statement by statement. Rules:
// (1) the whole text is tokenised before any statement runs, so lexical errors and missing
//     parameters stop a run before it changes anything;
// (2) statement n runs before statement n+1 is parsed, and at most one command is alive:
//     the previous one is freed before the next is made; after the run the last one stays
//     until the next run, and its result cursor with it;
// (3) the statement classes register their makers by kind at start-up; a kind without a
//     maker is refused at its first keyword as an unknown statement.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/sql/parsing/sql_params.h"
#include "engine/sql/statements/sql_command.h"

namespace orlo::engine {

class TZEMLexer;
class TZEMLocalCursor;
class TZEMQuery;

// The statements the first keywords choose.
enum class TSQLStatementKind : std::uint8_t {
    Query,  // SELECT or "("
    Insert,
    Update,
    Delete,
    CreateTable,
    CreateIndex,
    DropTable,
    DropIndex,
    AlterTable,
    RenameTable,
    TruncateTable,
    StartTransaction,
    Commit,
    Rollback,
    Count
};

// Makes a command of one kind and parses its statement (TZEMSQLCommand::Create<T>).
using TSQLCommandMaker = std::unique_ptr<TZEMSQLCommand> (*)(TZEMLexer* lexer, TZEMQuery* query);

// Installs the maker of a kind (nil removes it) and returns the one it replaces.
TSQLCommandMaker RegisterSQLCommand(TSQLStatementKind kind, TSQLCommandMaker maker);

class TZEMSQLProcessor {
  public:
    explicit TZEMSQLProcessor(TZEMQuery* query);
    virtual ~TZEMSQLProcessor();
    TZEMSQLProcessor(const TZEMSQLProcessor&) = delete;
    TZEMSQLProcessor& operator=(const TZEMSQLProcessor&) = delete;

    void SetSQL(std::string text) { sqlText_ = std::move(text); }
    TZEMSQLParams& Params() { return params_; }

    // Runs the whole text; the last statement's result cursor on its first record, or nil.
    // The cursor belongs to the last command and lives until the next run.
    TZEMLocalCursor* Execute();
    // Execute with the values of params in place of Params(), read in place: a list made
    // for the run, whose items no one changes once it is handed over.
    TZEMLocalCursor* Execute(std::shared_ptr<const TZEMSQLParams> params);
    void ExecSQL() { Execute(); }

    // The command of the last statement run (nil before a run).
    TZEMSQLCommand* LastCommand() const { return command_.get(); }
    // Frees the last run's command and tokens as the processor's end would, and forgets
    // what the run reported: the processor is as it was made.
    void EndRun();

    TZEMQuery* Query;
    bool ResultReadOnly = false;
    bool RequestLive = false;
    // Set by a query that reads each result through its cursor alone, never through the
    // result table's dataset (LastCommand()->GetResultTable() is then not open).
    bool ResultReadThroughCursor = false;
    // Kept for the query component.
    bool InMemory = false;
    // The sum of the statements' row counts over the last run.
    std::int64_t RowsAffected = 0;

  private:
    TZEMLocalCursor* Run(const TZEMParamSource& params);
    // The command of the lexer's current statement, chosen by its first keyword and parsed.
    std::unique_ptr<TZEMSQLCommand> NextCommand();

    std::string sqlText_;
    TZEMSQLParams params_;
    std::unique_ptr<TZEMLexer> lexer_;
    std::unique_ptr<TZEMSQLCommand> command_;
};

// The processor a query component creates; it adds nothing.
class TZEMLocalSQLProcessor final : public TZEMSQLProcessor {
  public:
    using TZEMSQLProcessor::TZEMSQLProcessor;
};

}  // namespace orlo::engine
