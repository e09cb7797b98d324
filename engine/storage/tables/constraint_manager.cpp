// Binding, naming and checking of a table's constraints.
#include "engine/storage/tables/constraint_manager.h"

#include <random>
#include <string>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/text/collation.h"
#include "engine/foundation/values/value_comparison.h"
#include "engine/storage/index/index.h"
#include "engine/storage/index/index_manager.h"
#include "engine/storage/metadata/make_index_constraint.h"
#include "engine/storage/records/base_record_manager.h"
#include "engine/storage/records/field_manager.h"
#include "engine/storage/records/record_buffer.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/table_data.h"

namespace orlo::engine {

namespace {

// Position of the column with the object id, or raise code.
std::int32_t FieldPositionByID(const TZEMFieldDefs& fields, std::int32_t fieldId,
                               std::int32_t code) {
    // IndexOfObjectID answers a negative number for an unknown id. The code comes from the caller,
    // so the error shows which kind of check lost its column: 30329 for a primary key, 30024 for
    // NOT NULL, 30028 for a range check.
    std::int32_t position = fields.IndexOfObjectID(fieldId);
    if (position < 0) throw EZEMException::CreateFmt(code, "Field #%d not found", fieldId);
    return position;
}

// Raises the violation when asked to; answers false either way.
template <typename... Args>
bool Violation(bool raiseError, std::int32_t code, const char* format, const Args&... args) {
    // With raiseError false the code and the text are dropped and the caller sees only false, so a
    // check can end with "return Violation(...)" in both modes.
    if (raiseError) throw EZEMException::CreateFmt(code, format, args...);
    return false;
}

}  // namespace

// Hands out a read-only copy of the list, built on the first call and reused until a change to the
// list resets shared_. Holders of an earlier copy keep it alive and go on seeing the constraints
// as they were when it was made.
std::shared_ptr<const TZEMConstraintDefs> TZEMBaseConstraintManager::SharedConstraintDefs() {
    if (shared_ == nullptr) {
        // The copy is filled before it goes into shared_, so an Assign that throws leaves shared_
        // empty and the next call starts again.
        auto copy = std::make_shared<TZEMConstraintDefs>();
        copy->Assign(constraintDefs_);
        shared_ = std::move(copy);
    }
    return shared_;
}

// Turns the names in a definition into object ids: TargetID becomes the index id for a primary key
// or unique constraint and the column id for NOT NULL and range checks. HasDuplicate and
// CheckConstraints look up by these ids alone, so a constraint has to be bound before records are
// checked against it.
void TZEMBaseConstraintManager::BindConstraint(TZEMConstraintDef& constraintDef) {
    // The definition is the list's own, or one about to join it.
    shared_.reset();
    const TZEMFieldDefs& fields = Table->FieldManager->FieldDefs;
    switch (constraintDef.ConstraintType) {
        case kConstraintPrimaryKey:
        case kConstraintUnique: {
            bool primary = constraintDef.ConstraintType == kConstraintPrimaryKey;
            const TZEMIndexDef* index =
                Table->IndexManager->IndexDefs.FindIndexDef(constraintDef.TargetName);
            if (index == nullptr) {
                throw EZEMException::CreateFmt(primary ? 30325 : 30326, "Index '%s' not found",
                                               constraintDef.TargetName);
            }
            // TargetID is set before the columns are resolved. A column name that is not found
            // therefore throws with the definition partly bound, and the caller has to deal with
            // it as AddIndexConstraint does.
            constraintDef.TargetID = index->ObjectID;
            for (TZEMConstraintColumn& column :
                 static_cast<TZEMConstraintDefUnique&>(constraintDef).Columns) {
                const TZEMFieldDef* field = fields.FindFieldDef(column.Name);
                if (field == nullptr) {
                    throw EZEMException::CreateFmt(primary ? 30331 : 30332, "Field '%s' not found",
                                                   column.Name);
                }
                column.ColumnID = field->ObjectID;
            }
            return;
        }
        case kConstraintNotNull:
        case kConstraintCheck: {
            const TZEMFieldDef* field = fields.FindFieldDef(constraintDef.TargetName);
            if (field == nullptr) {
                throw EZEMException::CreateFmt(30027, "Field '%s' not found",
                                               constraintDef.TargetName);
            }
            constraintDef.TargetID = field->ObjectID;
            return;
        }
        default:
            throw EZEMException(30037, "Not implemented yet");
    }
}

// Stops at the first constraint that fails to bind; those before it in the list stay bound.
void TZEMBaseConstraintManager::BindAllConstraints() {
    for (std::int32_t i = 0; i < constraintDefs_.GetCount(); ++i) {
        BindConstraint(*constraintDefs_.GetConstraintDef(i));
    }
}

// Names only the constraints that have none. An unnamed primary key or unique constraint raises
// 30038, since names are built here for NOT NULL and range checks only.
void TZEMBaseConstraintManager::GenerateConstraintNames() {
    shared_.reset();
    // One generator per thread, seeded once, so concurrent callers share no generator state.
    static thread_local std::minstd_rand random{std::random_device{}()};
    for (std::int32_t i = 0; i < constraintDefs_.GetCount(); ++i) {
        TZEMConstraintDef& constraint = *constraintDefs_.GetConstraintDef(i);
        if (!constraint.Name.empty()) continue;
        std::string base;
        switch (constraint.ConstraintType) {
            case kConstraintNotNull:
                base = "$C_NotNull$";
                break;
            case kConstraintCheck:
                base = "$C_Check$";
                break;
            default:
                throw EZEMException(30038, "Not implemented yet");
        }
        base += Table->TableName + "$" + constraint.TargetName;
        std::string name = base;
        // The plain name is tried first and a number from 0 to 65534 is added only on a clash. For
        // table Orders and column Qty the first NOT NULL constraint becomes $C_NotNull$Orders$Qty,
        // and a second one might become $C_NotNull$Orders$Qty812. Each retry starts from base, so
        // suffixes do not pile up.
        while (constraintDefs_.IndexOfName(name) >= 0) {
            name = base + std::to_string(random() % 65535);
        }
        constraint.Name = std::move(name);
    }
}

// Adds the constraint that an index definition implies, gives it a new object id and binds it. The
// index must already be in the table's IndexDefs, because BindConstraint finds it there by name.
void TZEMBaseConstraintManager::AddIndexConstraint(const TZEMIndexDef& indexDef) {
    TZEMConstraintDefUnique* constraint = MakeIndexConstraint(indexDef, EditConstraintDefs());
    // Null means that this index implies no constraint, so there is nothing to number or bind.
    if (constraint == nullptr) return;
    try {
        constraint->ObjectID = Table->Database->GetNextObjectID();
        BindConstraint(*constraint);
    } catch (...) {
        // A constraint that cannot be bound is not kept half-made.
        constraintDefs_.Delete(constraintDefs_.GetCount() - 1);
        throw;
    }
}

// Removes the constraint that belongs to an index, found by the id that BindConstraint stored.
// When none matches, the list stays as it is.
void TZEMBaseConstraintManager::DropIndexConstraint(std::int32_t indexId) {
    shared_.reset();
    for (std::int32_t i = 0; i < constraintDefs_.GetCount(); ++i) {
        const TZEMConstraintDef& constraint = *constraintDefs_.GetConstraintDef(i);
        // The type is tested as well as the id because TargetID holds a column id in the other
        // kinds of constraint.
        if ((constraint.ConstraintType == kConstraintPrimaryKey ||
             constraint.ConstraintType == kConstraintUnique) &&
            constraint.TargetID == indexId) {
            constraintDefs_.Delete(i);
            // Delete shifts the later entries, so the loop ends here instead of going on with a
            // stale i.
            return;
        }
    }
}

// Finds a column's position through a remembered hint, which saves a search by id for every record
// checked. A slot is the running number of a column lookup within one CheckConstraints pass.
inline std::int32_t TZEMBaseConstraintManager::FieldPosition(const TZEMFieldDefs& fields,
                                                             std::int32_t fieldCount,
                                                             std::size_t slot, std::int32_t fieldId,
                                                             std::int32_t code) {
    if (!FieldPositionHintsAllowed) return FieldPositionByID(fields, fieldId, code);
    if (slot >= positionHints_.size()) positionHints_.resize(slot + 1, -1);
    std::int32_t& hint = positionHints_[slot];
    // A hint is trusted only after its range and the object id at that position are checked. If
    // column 17 moves from position 4 to 3, the hint 4 no longer shows id 17, so the search runs
    // and stores 3. The range test must come first, as GetFieldDef would otherwise be given a bad
    // position.
    if (hint < 0 || hint >= fieldCount || fields.GetFieldDef(hint)->ObjectID != fieldId) {
        hint = FieldPositionByID(fields, fieldId, code);
    }
    return hint;
}

bool TZEMBaseConstraintManager::HasDuplicate(std::int32_t sessionId,
                                             const TZEMConstraintDef& constraintDef,
                                             const std::uint8_t* recordBuffer,
                                             const std::uint8_t* oldRecordBuffer, bool inserting) {
    // A table without records can hold no duplicate, so the index is not consulted.
    if (Table->RecordManager->RecordCount == 0) return false;
    TZEMIndex* index = Table->IndexManager->GetIndex(constraintDef.TargetID);
    // An insert looks only at the new record. An update passes the old record too, so
    // oldRecordBuffer has to be valid whenever inserting is false.
    if (inserting) return !index->IsKeyUnique(sessionId, recordBuffer);
    return !index->IsChangedKeyUnique(sessionId, oldRecordBuffer, recordBuffer);
}

// Tests one record against the constraints in list order and stops at the first violation.
// raiseError governs violations only: a column that is not found or an unknown constraint type
// throws even when it is false.
bool TZEMBaseConstraintManager::CheckConstraints(std::int32_t sessionId,
                                                 const std::uint8_t* recordBuffer,
                                                 const std::uint8_t* oldRecordBuffer,
                                                 bool inserting, const TZEMRecordID&,
                                                 bool raiseError) {
    const TZEMFieldDefs& fields = Table->FieldManager->FieldDefs;
    // Read once: nothing a check does changes the table's columns.
    const std::int32_t fieldCount = fields.GetCount();
    std::size_t slot = 0;
    for (std::int32_t i = 0; i < constraintDefs_.GetCount(); ++i) {
        const TZEMConstraintDef& constraint = *constraintDefs_.GetConstraintDef(i);
        switch (constraint.ConstraintType) {
            case kConstraintPrimaryKey: {
                const auto& columns =
                    static_cast<const TZEMConstraintDefUnique&>(constraint).Columns;
                std::size_t columnSlot = slot;
                // The whole key's slots are reserved up front, because the loop below may stop
                // early. With a three-column key at slot 0, the next constraint uses slot 3 even
                // if the first column already held a value, so hints stay with their columns from
                // record to record.
                slot += columns.size();
                bool someNotNull = false;
                std::string names;
                for (const TZEMConstraintColumn& column : columns) {
                    std::int32_t position =
                        FieldPosition(fields, fieldCount, columnSlot++, column.ColumnID, 30329);
                    if (!IsRecordFieldNull(recordBuffer, position)) {
                        someNotNull = true;
                        // One column with a value is enough to pass this test: a key of (NULL, 5)
                        // goes on to the duplicate test, while (NULL, NULL) raises 30330. The
                        // names are thus used only when every key column was null, and then list
                        // them all.
                        break;
                    }
                    if (!names.empty()) names += ",";
                    names += fields.GetFieldDef(position)->Name;
                }
                if (!someNotNull) {
                    return Violation(raiseError, 30330,
                                     "Constraint '%s' violated. Value in field '%s' cannot be null",
                                     constraint.Name, names);
                }
                if (HasDuplicate(sessionId, constraint, recordBuffer, oldRecordBuffer, inserting)) {
                    return Violation(raiseError, 30319,
                                     "Primary Key constraint '%s' violated. Duplicate found.",
                                     constraint.Name);
                }
                break;
            }
            case kConstraintUnique:
                if (HasDuplicate(sessionId, constraint, recordBuffer, oldRecordBuffer, inserting)) {
                    return Violation(raiseError, 30320,
                                     "Constraint unique '%s' violated. Duplicate found.",
                                     constraint.Name);
                }
                break;
            case kConstraintNotNull: {
                std::int32_t position =
                    FieldPosition(fields, fieldCount, slot++, constraint.TargetID, 30024);
                if (IsRecordFieldNull(recordBuffer, position)) {
                    return Violation(raiseError, 30026,
                                     "Constraint '%s' violated. Value in field '%s' cannot be null",
                                     constraint.Name, fields.GetFieldDef(position)->Name);
                }
                break;
            }
            case kConstraintCheck: {
                std::int32_t position =
                    FieldPosition(fields, fieldCount, slot++, constraint.TargetID, 30028);
                // A NULL value passes a range check; refusing it is left to a NOT NULL constraint.
                if (IsRecordFieldNull(recordBuffer, position)) break;
                const TZEMFieldDef& field = *fields.GetFieldDef(position);
                const auto& check = static_cast<const TZEMConstraintDefCheck&>(constraint);
                // This slot is the address of the column's bytes and hides the counter of the same
                // name, which FieldPosition's argument has already advanced.
                const std::uint8_t* slot = recordBuffer + field.MemoryOffset;
                auto compareBound = [&](const TZEMVariant& bound) {
                    return CompareValues(bound.Data(), slot, bound.DataType(), field.BaseType,
                                         false, false, -1, false, Collation::UserDefault(),
                                         bound.DataSize(), field.MemorySize);
                };
                // The bound is the left operand, so cmpGreater means the value is too low: a
                // minimum of 10 against 7 raises 30029, while 10 itself passes. A null bound sets
                // no limit on its side.
                if (!check.MinValue.IsNull() && compareBound(check.MinValue) == cmpGreater) {
                    return Violation(
                        raiseError, 30029,
                        "Constraint '%s' violated. Value in field '%s' cannot be lower than '%s'",
                        constraint.Name, field.Name, check.MinValue.GetAsString());
                }
                // The mirror case: a maximum of 20 compares as less than 21 and raises 30030, and
                // 20 itself is accepted.
                if (!check.MaxValue.IsNull() && compareBound(check.MaxValue) == cmpLess) {
                    return Violation(
                        raiseError, 30030,
                        "Constraint '%s' violated. Value in field '%s' cannot be greater than '%s'",
                        constraint.Name, field.Name, check.MaxValue.GetAsString());
                }
                break;
            }
            default:
                throw EZEMException(30036, "Not implemented yet");
        }
    }
    return true;
}

}  // namespace orlo::engine
