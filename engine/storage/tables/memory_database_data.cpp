// The "MEMORY" database object.
#include "engine/storage/tables/memory_database_data.h"

#include <memory>

#include "engine/storage/records/cursor.h"
#include "engine/storage/tables/memory_table_data.h"

namespace orlo::engine {

// Sets up the database under its fixed name and, when a cursor asks for a table, adds a memory
// table named after the cursor with kRecordGrowthStep.
TZEMMemoryDatabaseData::TZEMMemoryDatabaseData() {
    DatabaseName = "MEMORY";
}

TZEMTableData* TZEMMemoryDatabaseData::CreateTableData(TZEMCursor* cursor) {
    return AddTable(
        std::make_unique<TZEMMemoryTableData>(this, cursor->TableName, kRecordGrowthStep));
}

}  // namespace orlo::engine
