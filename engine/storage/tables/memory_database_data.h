// TZEMMemoryDatabaseData: the process-wide "MEMORY" database. It has no page store of its
// own (each table keeps its index pages in a store of its own) and nothing of it reaches a
// file; its tables live until they are deleted or the database goes. Object ids count up
// from 1 under the database lock.
#pragma once

#include <cstdint>

#include "engine/storage/tables/volatile_database_data.h"

namespace orlo::engine {

class TZEMMemoryDatabaseData : public TZEMVolatileDatabaseData {
  public:
    static constexpr std::int32_t kRecordGrowthStep = 1000;

    TZEMMemoryDatabaseData();
    // A TZEMMemoryTableData named after the cursor's table, added to Tables.
    TZEMTableData* CreateTableData(TZEMCursor* cursor) override;
    std::int32_t NoFieldsCode() const override { return 10025; }
};

}  // namespace orlo::engine
