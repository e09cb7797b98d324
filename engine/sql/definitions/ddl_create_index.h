// TZEMDDLCreateIndex: CREATE [UNIQUE] INDEX name ON table ( column {ASC|DESC|CASE|NOCASE}
// {, ...} ), where PASSWORD 'text' may stand among the columns and gives the table's
// password. The index is added through a table component; its errors pass on unchanged.
#pragma once

#include <string>
#include <vector>

#include "engine/sql/definitions/ddl_table_manipulation.h"

namespace orlo::engine {

class TZEMDDLCreateIndex : public TZEMSQLCommand {
  public:
    using TZEMSQLCommand::TZEMSQLCommand;
    void Parse() override;
    void Execute(TZEMQuery* query, bool prepare, bool requestLive, bool& resultReadOnly,
                 std::int32_t reserved1, std::int32_t reserved2) override;

    bool Unique = false;
    std::string IndexName, DatabaseFile, TableName, Password;
    bool InMemory = false;
    std::vector<TSQLIndexColumn> Columns;
};

}  // namespace orlo::engine
