// Extended definitions and the conversions between the three forms: round trips over all
// 36 advanced types and the index options through a real table of "MEMORY" (the storage
// engine stores and reads back what the conversions hand it), and the edge cases and error
// codes of the lists, BuildIndexDef and the constraint mapping as tables.
#include "engine/components/definition_conversions.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/components/database.h"
#include "engine/components/framework/database_error.h"
#include "engine/components/session.h"
#include "engine/components/session_list.h"
#include "engine/foundation/values/data_types.h"
#include "engine/storage/session/local_cursor.h"
#include "engine/storage/session/local_session.h"
#include "tests/support/engine_error.h"

namespace orlo::engine {
namespace {

// The loops here take the advanced types to be the numbers 1 to 36 without gaps, and the same
// constant is the column count. Column i of an AllTypes list therefore has type i + 1, and a
// column appended after them sits at index kTypes. A new type needs this raised, and AllTypes must
// then declare whatever that type allows.
constexpr std::uint8_t kTypes = 36;

// One column of every advanced type, each declaring what its type allows.
void AllTypes(TZEMAdvFieldDefs& defs) {
    for (std::uint8_t type = 1; type <= kTypes; ++type) {
        TZEMAdvFieldDef* field = defs.Add();
        field->Name = "F" + std::to_string(type);
        field->DataType = type;
        // Each sized type gets its own size, type 2 for example 12, so sizes swapped between
        // columns would show up.
        if (AdvancedTypeHasSize(type)) field->Size = 10 + type;
        // Every third type is required, which gives the round trip both values to carry.
        // Autoincrement types are left out.
        field->Required = type % 3 == 0 && !IsAutoincAdvancedType(type);
        if (IsAutoincAdvancedType(type)) {
            field->AutoincIncrement = 2;
            field->AutoincInitialValue = 5;
            field->AutoincMinValue = 1;
            field->AutoincMaxValue = 100;
            field->AutoincCycled = true;
        }
        // Limits go only to this numeric range without aftLargeInt. The other columns keep null
        // limits, which must come back as null.
        if (type >= aftShortInt && type <= aftCardinal && type != aftLargeInt) {
            field->MinValue.SetAsInteger(-1);
            // The value is set as an integer first and then turned into the column's base type,
            // because SameValue also compares data types and an untouched integer would not match
            // what a narrower column returns.
            field->MinValue.SetDataType(AdvancedTypeToBaseType(type));
            field->MaxValue.SetAsInteger(99);
            field->MaxValue.SetDataType(AdvancedTypeToBaseType(type));
        }
        if (type == aftString) field->DefaultValue.SetAsString("none");
        if (IsBlobAdvancedType(type)) {
            // The algorithm has to be one the engine knows: the constraints test below shows an
            // unknown number, 7, coming back as 0.
            field->BlobCompressionAlgorithm = 1;
            field->BlobCompressionMode = 6;
            field->BlobBlockSize = 4096;
        }
    }
}

bool SameValue(const TZEMVariant& a, const TZEMVariant& b) {
    // Null equals only null. With one side null the two IsNull results differ and the answer is
    // false, without reaching Compare.
    if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull();
    // Equal numbers held in different data types count as different, so a conversion that changes
    // the type is caught.
    return a.DataType() == b.DataType() && a.Compare(b, false, false, false) == 0;
}

// A table of "MEMORY" made from extended definitions, read back through a cursor.
class MemoryTable {
  public:
    // The conversions depend on each other: the framework definitions are needed to build the
    // index definitions, and those are needed to build the engine's fields and constraints. Only
    // then can the table be created.
    MemoryTable(const std::string& name, const TZEMAdvFieldDefs& fields,
                const TZEMAdvIndexDefs& indexes) {
        // Every OpenDatabase here is paired with the CloseDatabase in the destructor.
        database_ = DefaultSession()->OpenDatabase("MEMORY");
        TFieldDefs frameworkDefs;
        AdvFieldDefsToFieldDefs(fields, frameworkDefs);
        TZEMIndexDefs indexDefs;
        AdvIndexDefsToEngineIndexDefs(indexes, frameworkDefs, indexDefs);
        TZEMFieldDefs fieldDefs;
        TZEMConstraintDefs constraintDefs;
        // The index definitions go in because primary and unique ones imply constraints. The false
        // says that the table is not temporary; with true the column constraints would be left
        // out.
        AdvFieldDefsToEngineDefs(fields, indexDefs, false, fieldDefs, constraintDefs);
        cursor.Session = database_->Handle();
        cursor.TableName = name;
        cursor.InMemory = cursor.MemoryOnly = true;
        cursor.CreateTable(fieldDefs, indexDefs, constraintDefs);
        // Opened with empty definitions, so that what the tests read back comes from the stored
        // table and not from the lists handed in above.
        cursor.OpenTable(TZEMFieldDefs(), TZEMIndexDefs(), TZEMConstraintDefs());
        cursor.InitFieldDefs();
    }
    ~MemoryTable() {
        // The table is closed before it is deleted, and the database is given back last because
        // the cursor still works on its handle until then.
        cursor.CloseTable();
        cursor.DeleteTable();
        DefaultSession()->CloseDatabase(database_);
    }

    TZEMLocalCursor cursor;

  private:
    // Borrowed from the default session, and handed back through CloseDatabase instead of being
    // deleted.
    TZEMDatabase* database_ = nullptr;
};

TEST(DefinitionConversions, ColumnsOfAll36TypesSurviveTheEngineAndTheFramework) {
    TZEMAdvFieldDefs original;
    AllTypes(original);
    MemoryTable table("AllTypes", original, TZEMAdvIndexDefs());
    TZEMAdvFieldDefs back;
    // Both lists are passed because constraints refer to stored columns, while the result
    // describes the visible ones.
    EngineDefsToAdvFieldDefs(*table.cursor.VisibleFieldDefs, *table.cursor.FieldDefs,
                             *table.cursor.ConstraintDefs, back);
    ASSERT_EQ(back.GetCount(), kTypes);
    for (std::int32_t i = 0; i < kTypes; ++i) {
        const TZEMAdvFieldDef& a = *original.GetItem(i);
        const TZEMAdvFieldDef& b = *back.GetItem(i);
        SCOPED_TRACE(a.Name);
        EXPECT_EQ(b.Name, a.Name);
        // The original never sets an ID, so there is nothing to compare with; it is enough that
        // the table supplied one.
        EXPECT_GE(b.FieldID, 0);
        EXPECT_EQ(b.DataType, a.DataType);
        EXPECT_EQ(b.Size, a.Size);
        EXPECT_EQ(b.Required, a.Required);
        EXPECT_TRUE(SameValue(b.DefaultValue, a.DefaultValue));
        EXPECT_TRUE(SameValue(b.MinValue, a.MinValue));
        EXPECT_TRUE(SameValue(b.MaxValue, a.MaxValue));
        EXPECT_EQ(b.AutoincIncrement, a.AutoincIncrement);
        EXPECT_EQ(b.AutoincInitialValue, a.AutoincInitialValue);
        EXPECT_EQ(b.AutoincMinValue, a.AutoincMinValue);
        EXPECT_EQ(b.AutoincMaxValue, a.AutoincMaxValue);
        EXPECT_EQ(b.AutoincCycled, a.AutoincCycled);
        EXPECT_EQ(b.BlobCompressionAlgorithm, a.BlobCompressionAlgorithm);
        EXPECT_EQ(b.BlobCompressionMode, a.BlobCompressionMode);
        EXPECT_EQ(b.BlobBlockSize, a.BlobBlockSize);
    }
    // The framework's view of the stored table: sizes of sized types, NOT NULL as Required.
    TFieldDefs framework;
    EngineDefsToFieldDefs(*table.cursor.VisibleFieldDefs, *table.cursor.ConstraintDefs, framework);
    ASSERT_EQ(framework.Count(), kTypes);
    for (std::int32_t i = 0; i < kTypes; ++i) {
        const TZEMAdvFieldDef& a = *original.GetItem(i);
        SCOPED_TRACE(a.Name);
        EXPECT_EQ(framework[i].DataType, AdvancedTypeToFieldType(a.DataType));
        // A GUID column reports size 0 in the framework's form, whatever the advanced definition
        // holds.
        EXPECT_EQ(framework[i].Size, a.DataType == aftGuid ? 0 : a.Size);
        EXPECT_EQ(framework[i].Required, a.Required);
    }
    // Through the framework and back: the same framework type, size and Required.
    TZEMAdvFieldDefs again;
    FieldDefsToAdvFieldDefs(framework, again);
    TFieldDefs twice;
    AdvFieldDefsToFieldDefs(again, twice);
    for (std::int32_t i = 0; i < kTypes; ++i) {
        SCOPED_TRACE(framework[i].Name);
        // Compared by framework type and not by advanced type, so two advanced types that share a
        // framework type count as equal here.
        EXPECT_EQ(AdvancedTypeToFieldType(again.GetItem(i)->DataType), framework[i].DataType);
        EXPECT_EQ(twice[i].Name, framework[i].Name);
        EXPECT_EQ(twice[i].DataType, framework[i].DataType);
        EXPECT_EQ(twice[i].Size, framework[i].Size);
        EXPECT_EQ(twice[i].Required, framework[i].Required);
    }
    // Framework definitions straight to engine ones: types and sizes, names cut at 255.
    framework.Add(std::string(300, 'n'), ftString, 5);
    TZEMFieldDefs engine;
    FieldDefsToEngineFieldDefs(framework, engine);
    ASSERT_EQ(engine.GetCount(), kTypes + 1);
    EXPECT_EQ(engine.GetFieldDef(kTypes)->Name, std::string(255, 'n'));
    for (std::int32_t i = 0; i < kTypes; ++i) {
        EXPECT_EQ(AdvancedTypeToFieldType(engine.GetFieldDef(i)->AdvancedType),
                  framework[i].DataType);
    }
}

TEST(DefinitionConversions, IndexOptionsSurviveTheEngineAndTheFramework) {
    TZEMAdvFieldDefs fields;
    AllTypes(fields);
    struct Case {
        // Given and stored differ where the engine normalises a definition: separators become
        // semicolons, options are spelled out as column lists, and key lengths are filled in.
        TZEMAdvIndexDef given;
        TZEMAdvIndexDef stored;  // as read back from the table
        const char* constraint;  // implied, or ""
    };
    // ByText traced: "F2, F1" becomes "F2;F1", and the case option without a list turns into a
    // list of both columns and is cleared. Of "30;;7" the 30 goes to F2, the empty entry becomes
    // the default 20 for F1, and the 7 has no column and is dropped. AllDesc loses ixDescending in
    // the same way but keeps ixUnique. Implied constraint names join a prefix and the columns with
    // "$".
    const Case cases[] = {
        {{"PK", "F7", "", "", ixPrimary | ixUnique, "", false},
         {"PK", "F7", "", "", ixPrimary | ixUnique, "20", false},
         "C_PK$F7"},
        {{"ByText", "F2, F1", "F1", "", ixCaseInsensitive, "30;;7", false},
         {"ByText", "F2;F1", "F1", "F2;F1", 0, "30;20", false},
         ""},
        {{"AllDesc", "F5;F6", "", "F6", ixDescending | ixUnique, "", false},
         {"AllDesc", "F5;F6", "F5;F6", "F6", ixUnique, "20;20", false},
         "C_Unique$F5$F6"},
    };
    TZEMAdvIndexDefs given;
    // Add returns the new list entry, and the case is assigned into it by value.
    for (const Case& c : cases) *given.Add() = c.given;
    MemoryTable table("Indexed", fields, given);
    TZEMAdvIndexDefs back;
    EngineIndexDefsToAdvIndexDefs(table.cursor.GetIndexDefs(), back);
    ASSERT_EQ(back.GetCount(), 3);
    for (std::int32_t i = 0; i < 3; ++i) {
        const TZEMAdvIndexDef& want = cases[i].stored;
        const TZEMAdvIndexDef& got = *back.GetItem(i);
        SCOPED_TRACE(want.Name);
        EXPECT_EQ(got.Name, want.Name);
        EXPECT_EQ(got.Fields, want.Fields);
        EXPECT_EQ(got.DescFields, want.DescFields);
        EXPECT_EQ(got.CaseInsFields, want.CaseInsFields);
        EXPECT_EQ(got.Options, want.Options);
        EXPECT_EQ(got.KeyLengths, want.KeyLengths);
        const std::string constraint = cases[i].constraint;
        if (!constraint.empty()) {
            // A negative index would mean that no constraint of that name exists.
            EXPECT_GE(table.cursor.ConstraintDefs->IndexOfName(constraint), 0) << constraint;
        }
    }
    // The framework's form keeps names, lists and options, never key lengths.
    TIndexDefs framework;
    // Starts from the given definitions, not from those read back, so the unnormalised "F2, F1"
    // and the original options must come through unchanged.
    AdvIndexDefsToIndexDefs(given, framework);
    TZEMAdvIndexDefs again;
    IndexDefsToAdvIndexDefs(framework, again);
    for (std::int32_t i = 0; i < 3; ++i) {
        const TZEMAdvIndexDef& a = *given.GetItem(i);
        const TZEMAdvIndexDef& b = *again.GetItem(i);
        EXPECT_EQ(b.Name, a.Name);
        EXPECT_EQ(b.Fields, a.Fields);
        EXPECT_EQ(b.DescFields, a.DescFields);
        EXPECT_EQ(b.CaseInsFields, a.CaseInsFields);
        EXPECT_EQ(b.Options, a.Options);
        // Holds for ByText too, which went in with "30;;7".
        EXPECT_EQ(b.KeyLengths, "");
        EXPECT_FALSE(b.Temporary);
    }
}

TEST(DefinitionConversions, BuildIndexDefColumnsAndErrors) {
    TFieldDefs fields;
    for (const char* name : {"A", "B", "C"}) fields.Add(name, ftString, 10);
    struct Case {
        const char* what;
        const char* name;
        const char* fields;
        const char* keyLengths;
        const char* caseIns;
        const char* desc;
        std::uint8_t options;
        // The two strings and the lengths have one entry per index column, in the order of the
        // fields argument. They stay empty for the cases that raise.
        const char* descending;  // per column: 'd' descending, '-' not
        const char* caseless;    // per column: 'c' case-insensitive, '-' not
        std::vector<std::int32_t> lengths;
        int code;  // engine error, -1 conversion error, 0 none
    };
    // The descending option applies to all columns only when no list is given; with the list "b"
    // just column B descends, found despite its lower case. The case option alone works the same
    // way. A missing or empty key length becomes 20, so "9" over two columns yields 9 and 20.
    const Case cases[] = {
        {"descending option, no list",
         "I",
         "A;B;C",
         "",
         "",
         "",
         ixDescending,
         "ddd",
         "---",
         {20, 20, 20},
         0},
        {"descending option with a list",
         "I",
         "A;B;C",
         "",
         "",
         "b",
         ixDescending,
         "-d-",
         "---",
         {20, 20, 20},
         0},
        {"case option, no list",
         "I",
         "A,B",
         "",
         "",
         "",
         ixCaseInsensitive,
         "--",
         "cc",
         {20, 20},
         0},
        {"key lengths with an empty entry",
         "I",
         "A;B;C",
         "30;;7",
         "C",
         "",
         0,
         "---",
         "--c",
         {30, 20, 7},
         0},
        {"fewer key lengths than columns", "I", "A;B", "9", "", "", 0, "--", "--", {9, 20}, 0},
        {"key length not a number", "I", "A;B", "30;x", "", "", 0, "", "", {}, -1},
        {"no name", "", "A", "", "", "", 0, "", "", {}, 20048},
        {"no fields", "I", "", "", "", "", 0, "", "", {}, 20049},
        {"unknown field", "I", "A;Z", "", "", "", 0, "", "", {}, 20050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TZEMIndexDef index;
        auto build = [&] {
            // The true marks the index as temporary, which the successful cases check below.
            BuildIndexDef(index, c.name, c.fields, fields, c.keyLengths, c.caseIns, c.desc, true,
                          c.options);
        };
        if (c.code > 0) {
            EXPECT_EQ(test::RaisedEngineError(build).NativeError(), c.code);
            continue;
        }
        if (c.code < 0) {
            // A key length that is not a number raises a conversion error, which carries no engine
            // code; the cases mark this with -1.
            EXPECT_THROW(build(), EConvertError);
            continue;
        }
        build();
        EXPECT_TRUE(index.Temporary);
        // An ASSERT, because the loop below uses the column number to index the expected strings
        // and lengths.
        ASSERT_EQ(index.GetColumnCount(), static_cast<std::int32_t>(c.lengths.size()));
        for (std::int32_t i = 0; i < index.GetColumnCount(); ++i) {
            EXPECT_EQ(index.GetColumn(i).Descending, c.descending[i] == 'd') << i;
            EXPECT_EQ(index.GetColumn(i).CaseInsensitive, c.caseless[i] == 'c') << i;
            EXPECT_EQ(index.GetColumn(i).Length, c.lengths[static_cast<std::size_t>(i)]) << i;
        }
    }
}

TEST(DefinitionConversions, ListsFindDeleteAndSkipTemporaryIndexes) {
    TZEMAdvFieldDefs fields;
    fields.Add()->Name = "Name";
    fields.Add()->Name = "Price";
    fields.GetItem(1)->MinValue.SetAsInteger(3);
    // Names are looked up without regard to case, and so is the name passed to Delete further
    // down.
    EXPECT_EQ(fields.Find("PRICE"), fields.GetItem(1));
    TZEMAdvFieldDefs copy;
    copy.Assign(fields);
    // Changed after the copy was made, so a copy that shared its values with the source would now
    // read 4.
    fields.GetItem(1)->MinValue.SetAsInteger(4);
    EXPECT_EQ(copy.GetItem(1)->MinValue.GetAsInteger(), 3) << "values are copied";
    copy.Delete("nAME");
    EXPECT_EQ(copy.GetCount(), 1);
    // The entry went away under "nAME" just before, so deleting it again raises 30349 instead of
    // being ignored.
    EXPECT_EQ(test::RaisedEngineError([&] { copy.Delete("Name"); }).NativeError(), 30349);

    TZEMAdvIndexDefs indexes;
    // Two of these count as temporary by name alone, whatever the case and place of the word in
    // it. The last has a plain name and is marked by its flag, and only ByName is neither.
    for (const char* name : {"ByName", "TEMPORARY_INDEX_{1}", "myTemporaryOne", "Marked"}) {
        indexes.Add()->Name = name;
    }
    indexes.GetItem(3)->Temporary = true;
    TZEMAdvIndexDefs kept;
    kept.Assign(indexes, true);
    ASSERT_EQ(kept.GetCount(), 1);
    EXPECT_EQ(kept.GetItem(0)->Name, "ByName");
    // Without the filter all four come over. The count is 4 and not 5 because Assign replaces the
    // entry kept from the call before.
    kept.Assign(indexes, false);
    EXPECT_EQ(kept.GetCount(), 4);

    std::vector<std::string> list{"stale"};
    // Commas and semicolons both separate, blanks around a name are trimmed, and the empty entry
    // between two separators is kept so that later positions do not shift.
    SplitFieldList(list, " A , B;;C ");
    EXPECT_EQ(list, (std::vector<std::string>{"A", "B", "", "C"}));
    // An empty text gives an empty list, not a list with one empty name, and the earlier entries
    // are cleared.
    SplitFieldList(list, "");
    EXPECT_TRUE(list.empty());
}

// Engine definitions made by hand: a visible column showing stored column 1.
struct EngineColumns {
    EngineColumns() {
        for (const char* name : {"Hidden", "Shown"}) {
            TZEMFieldDef* field = stored.AddFieldDef();
            field->Name = name;
            field->SetDataType(aftBlob, 0);
            // The count already includes the new field, so Hidden gets 11 and Shown gets 12. The
            // constraint cases below aim at these numbers.
            field->ObjectID = stored.GetCount() + 10;
        }
        TZEMFieldDef* field = visible.AddFieldDef();
        field->Name = "Shown";
        field->SetDataType(aftBlob, 0);
        // The same ID as the stored Shown column, which the NOT NULL case with target 12 depends
        // on.
        field->ObjectID = 12;
        // Counted from zero, so 1 is the second stored column.
        field->PhysicalFieldNo = 1;
        field->BlobCompressionAlgorithm = 7;
    }
    TZEMFieldDefs visible, stored;
};

TEST(DefinitionConversions, ConstraintsOnStoredColumnsMapToVisibleOnes) {
    struct Case {
        const char* what;
        std::function<void(TZEMConstraintDefs&)> add;
        int code;
        bool required;
    };
    // Target 12 is visible and makes the column required. Target 11 exists only among the stored
    // columns and is passed over without an error. 99 exists nowhere and raises 30032 for NOT NULL
    // but 30031 for CHECK, while key constraints are skipped before their target matters. In the
    // last case the hidden CHECK must not end the scan, or the bad NOT NULL after it would be
    // missed.
    const Case cases[] = {
        {"NOT NULL on the shown column", [](auto& c) { c.AddNotNull()->TargetID = 12; }, 0, true},
        {"NOT NULL on a hidden column", [](auto& c) { c.AddNotNull()->TargetID = 11; }, 0, false},
        {"NOT NULL on no column", [](auto& c) { c.AddNotNull()->TargetID = 99; }, 30032, false},
        {"CHECK on no column", [](auto& c) { c.AddCheck()->TargetID = 99; }, 30031, false},
        {"a primary key is skipped", [](auto& c) { c.AddPrimaryKey()->TargetID = 99; }, 0, false},
        {"a unique key is skipped", [](auto& c) { c.AddUnique()->TargetID = 99; }, 0, false},
        {"CHECK on a hidden column, then NOT NULL on no column",
         [](auto& c) {
             c.AddCheck()->TargetID = 11;
             c.AddNotNull()->TargetID = 98;
         },
         30032, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineColumns columns;
        TZEMConstraintDefs constraints;
        c.add(constraints);
        // The check a deferred conversion relies on answers as the conversion raises.
        EXPECT_EQ(EngineDefsConvertToAdvFieldDefs(columns.visible, columns.stored, constraints),
                  c.code == 0);
        TZEMAdvFieldDefs dest;
        auto convert = [&] {
            EngineDefsToAdvFieldDefs(columns.visible, columns.stored, constraints, dest);
        };
        if (c.code != 0) {
            // The conversion has to raise the code of the constraint at fault; the check above
            // gives only yes or no.
            EXPECT_EQ(test::RaisedEngineError(convert).NativeError(), c.code);
            continue;
        }
        convert();
        ASSERT_EQ(dest.GetCount(), 1);
        EXPECT_EQ(dest.GetItem(0)->Required, c.required);
        EXPECT_EQ(dest.GetItem(0)->BlobCompressionAlgorithm, 0) << "7 is no algorithm";
        EXPECT_EQ(dest.GetItem(0)->FieldID, 12);
    }
    // A temporary table's definitions carry no constraints but those of its indexes.
    TZEMAdvFieldDefs adv;
    TZEMAdvFieldDef* field = adv.Add();
    field->Name = "A";
    field->DataType = aftInteger;
    // Becomes a NOT NULL constraint, and the maximum below becomes a CHECK, which are the two
    // counted at the end.
    field->Required = true;
    field->MaxValue.SetAsInteger(5);
    TZEMIndexDefs indexes;
    TZEMIndexDef* plain = indexes.AddIndexDef();
    plain->Name = "Plain";
    plain->SetFromLists({"A"}, {""}, {""});
    TZEMFieldDefs engine;
    TZEMConstraintDefs constraints;
    // With true for a temporary table, the required flag and the maximum produce no constraint at
    // all.
    AdvFieldDefsToEngineDefs(adv, indexes, true, engine, constraints);
    EXPECT_EQ(constraints.GetCount(), 0);
    AdvFieldDefsToEngineDefs(adv, indexes, false, engine, constraints);
    EXPECT_EQ(constraints.GetCount(), 2) << "NOT NULL and CHECK; a plain index implies none";
}

}  // namespace
}  // namespace orlo::engine
