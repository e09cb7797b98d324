// The "TEMP" database object.
#include "engine/storage/tables/temporary_database_data.h"

#include <memory>

#include "engine/storage/records/cursor.h"
#include "engine/storage/tables/temporary_table_data.h"

namespace orlo::engine {

TZEMTemporaryDatabaseData::TZEMTemporaryDatabaseData() {
    DatabaseName = "TEMP";
}

// AddTable takes ownership through the unique_ptr, so the returned raw pointer is only borrowed
// and callers must not delete it. From the cursor, nothing but TableName is read here.
TZEMTableData* TZEMTemporaryDatabaseData::CreateTableData(TZEMCursor* cursor) {
    return AddTable(std::make_unique<TZEMTemporaryTableData>(this, cursor->TableName,
                                                             kWriteBlockRecords, kGrowthRecords));
}

}  // namespace orlo::engine
