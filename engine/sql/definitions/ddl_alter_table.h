// TZEMDDLAlterTable: ALTER TABLE table ADD (...) | MODIFY (...) | DROP x name {, name} |
// RENAME [COLUMN] old TO new | RENAME TO table, and its descendant TZEMDDLRenameTable for
// RENAME [TABLE] table TO new. ADD, MODIFY and DROP rebuild the table with its records
// (RestructureTable); MODIFY changes only the settings a column definition names. Any
// failure of the execution is wrapped in 30265.
#pragma once

#include <string>
#include <vector>

#include "engine/sql/definitions/ddl_table_manipulation.h"

namespace orlo::engine {

class TZEMDDLAlterTable : public TZEMDDLTableManipulation {
  public:
    enum TAction : std::uint8_t {
        aAdd = 0,
        aDrop = 1,
        aModify = 2,
        aRenameColumn = 3,
        aRenameTable = 4
    };

    using TZEMDDLTableManipulation::TZEMDDLTableManipulation;
    void Parse() override;
    void Execute(TZEMQuery* query, bool prepare, bool requestLive, bool& resultReadOnly,
                 std::int32_t reserved1, std::int32_t reserved2) override;

    TAction Action = aAdd;
    std::vector<std::string> DropNames;
    std::string OldColumnName, NewColumnName, NewTableName;

  private:
    // The rebuilt definitions of ADD and MODIFY in the table's restructuring copies.
    void EditColumns(TZEMTable& table) const;
};

class TZEMDDLRenameTable : public TZEMDDLAlterTable {
  public:
    using TZEMDDLAlterTable::TZEMDDLAlterTable;
    void Parse() override;
};

}  // namespace orlo::engine
