// TZEMDDLDropIndex: DROP INDEX [file .] table . index [PASSWORD 'text'], run through a
// table component; its errors pass on unchanged.
#pragma once

#include <string>

#include "engine/sql/statements/sql_command.h"

namespace orlo::engine {

class TZEMDDLDropIndex : public TZEMSQLCommand {
  public:
    using TZEMSQLCommand::TZEMSQLCommand;
    void Parse() override;
    void Execute(TZEMQuery* query, bool prepare, bool requestLive, bool& resultReadOnly,
                 std::int32_t reserved1, std::int32_t reserved2) override;

    std::string DatabaseFile, TableName, IndexName, Password;
};

}  // namespace orlo::engine
