// The transaction statements: START TRANSACTION, COMMIT {any words} (FLUSH among them asks
// the commit to write to disk) and ROLLBACK, run on the database component of the query
// that runs them. Errors of the database component (no transaction open, one already
// open) pass on unchanged.
#pragma once

#include "engine/sql/statements/sql_command.h"

namespace orlo::engine {

class TZEMSQLStartTransaction : public TZEMSQLCommand {
  public:
    using TZEMSQLCommand::TZEMSQLCommand;
    void Parse() override;
    void Execute(TZEMQuery* query, bool prepare, bool requestLive, bool& resultReadOnly,
                 std::int32_t reserved1, std::int32_t reserved2) override;
};

class TZEMSQLCommit : public TZEMSQLCommand {
  public:
    using TZEMSQLCommand::TZEMSQLCommand;
    void Parse() override;
    void Execute(TZEMQuery* query, bool prepare, bool requestLive, bool& resultReadOnly,
                 std::int32_t reserved1, std::int32_t reserved2) override;

    bool FlushGiven = false;
};

class TZEMSQLRollback : public TZEMSQLCommand {
  public:
    using TZEMSQLCommand::TZEMSQLCommand;
    void Parse() override;
    void Execute(TZEMQuery* query, bool prepare, bool requestLive, bool& resultReadOnly,
                 std::int32_t reserved1, std::int32_t reserved2) override;
};

}  // namespace orlo::engine
