// The base of the "MEMORY" and "TEMP" database objects.
#include "engine/storage/tables/volatile_database_data.h"

#include "engine/storage/tables/table_data.h"

namespace orlo::engine {

std::int32_t TZEMVolatileDatabaseData::GetNextObjectID() {
    TZEMDatabaseLock lock(*this);
    return ++objectIdCounter_;
}

TZEMTableData* TZEMVolatileDatabaseData::AddTable(std::unique_ptr<TZEMTableData> table) {
    TZEMDatabaseLock lock(*this);
    Tables.push_back(table.get());
    return table.release();
}

}  // namespace orlo::engine
