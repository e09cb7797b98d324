// TZEMDDLCreateTable: CREATE TABLE [IF NOT EXISTS] table ( element {, element} ). An
// existing table is refused (30247) or, with IF NOT EXISTS, left as it is; any failure of
// building the definitions or the table is wrapped in 30248.
#pragma once

#include "engine/sql/definitions/ddl_table_manipulation.h"

namespace orlo::engine {

class TZEMDDLCreateTable : public TZEMDDLTableManipulation {
  public:
    using TZEMDDLTableManipulation::TZEMDDLTableManipulation;
    void Parse() override;
    void Execute(TZEMQuery* query, bool prepare, bool requestLive, bool& resultReadOnly,
                 std::int32_t reserved1, std::int32_t reserved2) override;

    bool IfNotExists = false;
};

}  // namespace orlo::engine
