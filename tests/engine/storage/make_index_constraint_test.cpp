/*
 * Checks how MakeIndexConstraint turns an index definition into an entry at the end of a
 * constraint list. A primary index gives a primary key constraint whether or not it is also
 * unique, an index that is only unique gives a unique constraint, and any other gives null and
 * leaves the list alone. The name joins a prefix and the column names with "$" and is cut at 255
 * characters.
 */
#include "engine/storage/metadata/make_index_constraint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlo::engine {
namespace {

TEST(MakeIndexConstraint, NamesTargetAndColumnsByIndexKind) {
    struct Case {
        bool primary, unique;
        std::vector<std::string> columns;
        std::uint8_t expectedType;  // 255: no constraint
        const char* expectedName;
    };
    const Case cases[] = {
        {true, false, {"ID"}, kConstraintPrimaryKey, "C_PK$ID"},
        {true, true, {"A", "B"}, kConstraintPrimaryKey, "C_PK$A$B"},
        {false, true, {"A", "B"}, kConstraintUnique, "C_Unique$A$B"},
        {false, false, {"A"}, 255, ""},
    };
    for (const Case& c : cases) {
        TZEMIndexDef index;
        index.Name = "IDX";
        index.ObjectID = 42;
        index.Primary = c.primary;
        index.Unique = c.unique;
        for (const std::string& name : c.columns) index.Columns.push_back({name, true, true, 7});
        TZEMConstraintDefs defs;
        // An entry already in the list makes the two outcomes distinct: an append gives count 2
        // with the new entry at index 1, a null result leaves count 1.
        defs.AddNotNull()->Name = "existing";
        TZEMConstraintDefUnique* made = MakeIndexConstraint(index, defs);
        if (c.expectedType == 255) {
            EXPECT_EQ(made, nullptr);
            EXPECT_EQ(defs.GetCount(), 1);
            continue;
        }
        ASSERT_NE(made, nullptr) << c.expectedName;
        ASSERT_EQ(defs.GetCount(), 2);
        EXPECT_EQ(defs.GetConstraintDef(1), made) << "appended at the end";
        EXPECT_EQ(made->ConstraintType, c.expectedType);
        EXPECT_EQ(made->Name, c.expectedName);
        EXPECT_EQ(made->TargetName, "IDX");
        EXPECT_EQ(made->TargetID, 42);
        EXPECT_EQ(made->ObjectID, -1) << "the caller gives the object id";
        ASSERT_EQ(made->Columns.size(), c.columns.size());
        for (std::size_t i = 0; i < c.columns.size(); ++i) {
            EXPECT_EQ(made->Columns[i].Name, c.columns[i]);
        }
    }
}

TEST(MakeIndexConstraint, LongNamesAreCutToWhatTheStoredFormHolds) {
    TZEMIndexDef index;
    index.Name = "IDX";
    index.Unique = true;
    // The uncut name would have 398 characters: 8 for "C_Unique", 9 for each of the ten one-digit
    // columns with its "$", and 10 for each of the other thirty.
    for (int i = 0; i < 40; ++i) index.Columns.push_back({"COLUMN_" + std::to_string(i)});
    TZEMConstraintDefs defs;
    TZEMConstraintDefUnique* made = MakeIndexConstraint(index, defs);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Name.size(), 255u);
    EXPECT_EQ(made->Name.rfind("C_Unique$COLUMN_0$COLUMN_1$", 0), 0u);
    // The cut touches the name alone; the column list stays whole.
    EXPECT_EQ(made->Columns.size(), 40u);
}

}  // namespace
}  // namespace orlo::engine
