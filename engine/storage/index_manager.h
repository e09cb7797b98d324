// TZEMBaseIndexManager: a table's index definitions and the work on its indexes. Every
// engine uses this one class; it has no lock of its own (callers hold the database lock).
#pragma once

#include <string>

#include "engine/storage/index_def.h"

namespace orlo::engine {

class TZEMTableData;

class TZEMBaseIndexManager {
  public:
    explicit TZEMBaseIndexManager(TZEMTableData* table) : Table(table) {}
    virtual ~TZEMBaseIndexManager() = default;
    TZEMBaseIndexManager(const TZEMBaseIndexManager&) = delete;
    TZEMBaseIndexManager& operator=(const TZEMBaseIndexManager&) = delete;

    // Every index column that names oldName (compared without regard to case) takes newName.
    void RenameFieldInIndexes(const std::string& oldName, const std::string& newName);

    TZEMTableData* Table;
    TZEMIndexDefs IndexDefs;
};

}  // namespace orlo::engine
