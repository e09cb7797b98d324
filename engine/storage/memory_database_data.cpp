// The "MEMORY" database object.
#include "engine/storage/memory_database_data.h"

#include <memory>

#include "engine/storage/cursor.h"
#include "engine/storage/memory_table_data.h"

namespace orlo::engine {

TZEMMemoryDatabaseData::TZEMMemoryDatabaseData() {
    DatabaseName = "MEMORY";
}

TZEMTableData* TZEMMemoryDatabaseData::CreateTableData(TZEMCursor* cursor) {
    TZEMDatabaseLock lock(*this);
    // The unique_ptr frees the table if push_back throws; after release, Tables and the caller
    // hold the same raw pointer.
    auto table = std::make_unique<TZEMMemoryTableData>(this, cursor->TableName, kRecordGrowthStep);
    Tables.push_back(table.get());
    return table.release();
}

std::int32_t TZEMMemoryDatabaseData::GetNextObjectID() {
    TZEMDatabaseLock lock(*this);
    // Incremented under the database lock, so two concurrent callers cannot receive the same ID.
    return ++objectIdCounter_;
}

}  // namespace orlo::engine
