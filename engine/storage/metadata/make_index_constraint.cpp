// The constraint of a primary or unique index.
#include "engine/storage/metadata/make_index_constraint.h"

namespace orlo::engine {

// The constraint is appended to the list first and then filled in through the returned pointer.
TZEMConstraintDefUnique* MakeIndexConstraint(const TZEMIndexDef& indexDef,
                                             TZEMConstraintDefs& constraintDefs) {
    // Longest constraint name that the stored form takes.
    constexpr std::size_t kMaxNameLength = 255;
    TZEMConstraintDefUnique* constraint = nullptr;
    std::string name;
    // Primary is tested first, so an index with both flags set gets one primary key constraint and
    // no unique one.
    if (indexDef.Primary) {
        constraint = constraintDefs.AddPrimaryKey();
        name = "C_PK";
    } else if (indexDef.Unique) {
        constraint = constraintDefs.AddUnique();
        name = "C_Unique";
    } else {
        return nullptr;
    }
    constraint->TargetName = indexDef.Name;
    constraint->TargetID = indexDef.ObjectID;
    for (const TZEMIndexColumn& column : indexDef.Columns) {
        constraint->Columns.push_back({column.FieldName, 0});
        // A primary index on A and B ends up as "C_PK$A$B".
        name += "$" + column.FieldName;
    }
    // Only the name is cut, to its first 255 bytes; Columns still holds every column, and long
    // names that differ only later become equal.
    if (name.size() > kMaxNameLength) name.resize(kMaxNameLength);
    constraint->Name = std::move(name);
    return constraint;
}

}  // namespace orlo::engine
