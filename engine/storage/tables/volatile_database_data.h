// TZEMVolatileDatabaseData: the base of the two process-wide databases, "MEMORY" and
// "TEMP", whose tables live only in this process. Neither has a page store of its own (each
// table keeps one); object ids count up from 1 under the database lock.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/tables/database_data.h"

namespace orlo::engine {

class TZEMVolatileDatabaseData : public TZEMDatabaseData {
  public:
    std::int32_t GetNextObjectID() override;

  protected:
    // Adds a new table object to Tables and answers it.
    TZEMTableData* AddTable(std::unique_ptr<TZEMTableData> table);

  private:
    std::int32_t objectIdCounter_ = 0;
};

}  // namespace orlo::engine
