// TZEMDDLDropTable: DROP TABLE [IF EXISTS] table. A missing table is left alone with or
// without IF EXISTS; a failing drop is wrapped in 30250.
#pragma once

#include "engine/sql/definitions/ddl_table_manipulation.h"

namespace orlo::engine {

class TZEMDDLDropTable : public TZEMDDLTableManipulation {
  public:
    using TZEMDDLTableManipulation::TZEMDDLTableManipulation;
    void Parse() override;
    void Execute(TZEMQuery* query, bool prepare, bool requestLive, bool& resultReadOnly,
                 std::int32_t reserved1, std::int32_t reserved2) override;

    bool IfExists = false;
};

}  // namespace orlo::engine
