// The table object of a database file.
#include "engine/foundation/engine_exception.h"
#include "engine/storage/disk_database_data.h"

namespace orlo::engine {

TZEMTableData* TZEMDiskDatabaseData::CreateTableData(TZEMCursor*) {
    throw EZEMException(30040, "Not implemented yet");
}

}  // namespace orlo::engine
