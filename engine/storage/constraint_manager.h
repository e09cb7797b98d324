// TZEMBaseConstraintManager: a table's constraint definitions and the check of records
// against them. Every engine uses this one class; no lock of its own (callers hold the
// database lock).
#pragma once

#include "engine/storage/constraint_def.h"

namespace orlo::engine {

class TZEMTableData;

class TZEMBaseConstraintManager {
  public:
    explicit TZEMBaseConstraintManager(TZEMTableData* table) : Table(table) {}
    virtual ~TZEMBaseConstraintManager() = default;
    TZEMBaseConstraintManager(const TZEMBaseConstraintManager&) = delete;
    TZEMBaseConstraintManager& operator=(const TZEMBaseConstraintManager&) = delete;

    TZEMConstraintDefs ConstraintDefs;
    TZEMTableData* Table;
};

}  // namespace orlo::engine
