// TZEMTemporaryDatabaseData: the process-wide "TEMP" database of intermediate results and
// temporary tables. It has no page store of its own (each table has one); two sessions that
// open a temporary table of the same name share its table object. Object ids count up from
// 1 under the database lock.
#pragma once

#include <cstdint>

#include "engine/storage/tables/volatile_database_data.h"

namespace orlo::engine {

class TZEMTemporaryDatabaseData : public TZEMVolatileDatabaseData {
  public:
    static constexpr std::int32_t kWriteBlockRecords = 10;
    static constexpr std::int32_t kGrowthRecords = 1000;

    TZEMTemporaryDatabaseData();
    // A TZEMTemporaryTableData named after the cursor's table, added to Tables.
    TZEMTableData* CreateTableData(TZEMCursor* cursor) override;
    std::int32_t NoFieldsCode() const override { return 10132; }
};

}  // namespace orlo::engine
