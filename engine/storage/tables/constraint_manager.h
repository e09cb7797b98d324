// TZEMBaseConstraintManager: a table's constraint definitions (PRIMARY KEY, UNIQUE, NOT
// NULL, CHECK), the binding of their names to object ids, names for unnamed ones, the
// constraint of each unique or primary index, and the check of a record buffer against
// all of them before it is stored. Every engine uses this one class. Rules: a check stops
// at the first violation; the duplicate test goes through the constraint's own index, so
// two NULL key columns count as equal; every change to the list drops the copy the cursors
// share, so a cursor made after it copies it again. No lock of its own (callers hold the
// database lock).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/streams/stream.h"
#include "engine/storage/metadata/constraint_def.h"
#include "engine/storage/records/navigation_info.h"

namespace orlo::engine {

class TZEMFieldDefs;
class TZEMIndexDef;
class TZEMTableData;

class TZEMBaseConstraintManager {
  public:
    explicit TZEMBaseConstraintManager(TZEMTableData* table) : Table(table) {}
    virtual ~TZEMBaseConstraintManager() = default;
    TZEMBaseConstraintManager(const TZEMBaseConstraintManager&) = delete;
    TZEMBaseConstraintManager& operator=(const TZEMBaseConstraintManager&) = delete;

    void LoadFromStream(TStream& stream) { EditConstraintDefs().LoadFromStream(stream); }
    void SaveToStream(TStream& stream) const { constraintDefs_.SaveToStream(stream); }

    const TZEMConstraintDefs& ConstraintDefs() const { return constraintDefs_; }
    // The list to change (the operations here change it through this too).
    TZEMConstraintDefs& EditConstraintDefs() {
        shared_.reset();
        return constraintDefs_;
    }
    // A copy of the list that cursors share instead of each copying it; made again after a
    // change.
    std::shared_ptr<const TZEMConstraintDefs> SharedConstraintDefs();

    // Resolves the target (index or column) and the key columns to their object ids:
    // 30325 / 30331 (primary key), 30326 / 30332 (unique), 30027 (NOT NULL, CHECK),
    // 30037 for another kind.
    void BindConstraint(TZEMConstraintDef& constraintDef);
    void BindAllConstraints();
    // "$C_NotNull$table$field" or "$C_Check$table$field", followed by a random number when
    // that name is taken; an unnamed primary key or unique constraint raises 30038.
    void GenerateConstraintNames();
    // The constraint of a primary or unique index, with a new object id, bound. Nothing for
    // another index.
    void AddIndexConstraint(const TZEMIndexDef& indexDef);
    // Deletes the first primary key or unique constraint on the index.
    void DropIndexConstraint(std::int32_t indexId);
    // True when the record passes every constraint. A violation raises with raiseError,
    // else answers false; a missing column and an unknown kind always raise.
    // oldRecordBuffer is the stored record of an update; recordId is not used.
    bool CheckConstraints(std::int32_t sessionId, const std::uint8_t* recordBuffer,
                          const std::uint8_t* oldRecordBuffer, bool inserting,
                          const TZEMRecordID& recordId, bool raiseError);
    // Off: a check looks every column it reads up by object id from the first column
    // (tests compare both ways).
    static inline bool FieldPositionHintsAllowed = true;

    TZEMTableData* Table;

  private:
    TZEMConstraintDefs constraintDefs_;
    std::shared_ptr<const TZEMConstraintDefs> shared_;
    // Where each column a check reads was found last, by slot: one slot for the column of a
    // NOT NULL or CHECK constraint, one for each key column of a primary key, in the order
    // of the list. A column's position is taken from its slot while the column there has
    // the object id (object ids are unique in a table), and searched for otherwise, so a
    // slot left over from a changed list or table costs one search and answers right.
    std::vector<std::int32_t> positionHints_;
    // The position of the column with the object id, tried first at its slot; code as
    // FieldPositionByID raises it. fieldCount: the columns fields has.
    std::int32_t FieldPosition(const TZEMFieldDefs& fields, std::int32_t fieldCount,
                               std::size_t slot, std::int32_t fieldId, std::int32_t code);
    // Whether the index of the constraint already holds the record's key.
    bool HasDuplicate(std::int32_t sessionId, const TZEMConstraintDef& constraintDef,
                      const std::uint8_t* recordBuffer, const std::uint8_t* oldRecordBuffer,
                      bool inserting);
};

}  // namespace orlo::engine
