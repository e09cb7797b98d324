// TZEMDDLTruncateTable: TRUNCATE [TABLE] table deletes every record; inside a transaction
// the deletions are undone by its rollback. A failure is wrapped in 30491.
#pragma once

#include "engine/sql/definitions/ddl_table_manipulation.h"

namespace orlo::engine {

class TZEMDDLTruncateTable : public TZEMDDLTableManipulation {
  public:
    using TZEMDDLTableManipulation::TZEMDDLTableManipulation;
    void Parse() override;
    void Execute(TZEMQuery* query, bool prepare, bool requestLive, bool& resultReadOnly,
                 std::int32_t reserved1, std::int32_t reserved2) override;
};

}  // namespace orlo::engine
