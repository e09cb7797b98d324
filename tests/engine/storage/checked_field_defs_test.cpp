// The checks of column definitions when the local cursor makes a table. Tables of "MEMORY"
// and "TEMP" take over the copy of their column definitions that the checks made, instead of
// copying them twice more: the table's columns (stored form, layouts, object ids,
// auto-increment counters, defaults), the object ids drawn and the caller's list are what the
// copies give. A table made without indexes or constraints has its columns checked by their
// names and the size of their stored form instead of by writing them to a stream that keeps
// nothing: bad definitions raise the same error, code and text, in the same order; good ones
// make the same table and file bytes; the size added up is what the stored form takes. A list
// handed over to CreateTable is checked in place and becomes the checked copy: the same
// errors, tables and file bytes as a copy of it, a borrowed default included.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/streams/memory_stream.h"
#include "engine/storage/records/field_manager.h"
#include "engine/storage/session/local_cursor.h"
#include "engine/storage/tables/table_data.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine::testing {
namespace {

std::string StoredForm(const TZEMFieldDefs& fields) {
    TZEMMemoryStream stream;
    fields.SaveToStream(stream);
    const auto* bytes = static_cast<const char*>(stream.Memory());
    return std::string(bytes, bytes + stream.GetSize());
}

// What a made table holds of its columns, and the next object id its database hands out.
// The columns come from make, their list lent to CreateTable or handed over; the second
// column's default borrows a value that is gone before the table is read.
std::string Made(const std::function<void(TZEMFieldDefs&)>& make, const std::string& databaseName,
                 bool handed) {
    GlobalDatabases globals;
    CursorDatabase database;
    auto session = database.Connect(false, "", databaseName);
    {
        TZEMVariant lender;
        lender.SetAsString("lent default");
        TZEMFieldDefs fields;
        make(fields);
        fields.GetFieldDef(1)->DefaultValue.Assign(lender, false);
        TZEMLocalCursor creator;
        PointAt(creator, *session, "T");
        TZEMIndexDefs indexes;
        TZEMConstraintDefs constraints;
        AddPrimaryKey(indexes, constraints);
        if (handed) {
            creator.CreateTable(std::move(fields), indexes, constraints);
        } else {
            const std::string before = StoredForm(fields);
            creator.CreateTable(fields, indexes, constraints);
            EXPECT_EQ(StoredForm(fields), before) << "the caller's list changed";
        }
        lender.SetAsString("another value, longer than the first");
    }
    OpenCursor open(*session, "T");
    const TZEMBaseFieldManager& manager = *open.cursor.TableData->FieldManager;
    std::ostringstream made;
    made << StoredForm(manager.FieldDefs) << '|';
    for (std::int32_t i = 0; i < manager.FieldDefs.GetCount(); ++i) {
        const TZEMFieldDef& field = *manager.FieldDefs.GetFieldDef(i);
        made << field.ObjectID << ' ' << field.PhysicalFieldNo << ' ' << field.DiskOffset << ' '
             << field.MemoryOffset << ' ' << field.DiskSize << ' ' << field.MemorySize << ' '
             << (field.DefaultExpression != nullptr) << ';';
    }
    for (const std::int64_t counter : manager.AutoincCounters) made << counter << ',';
    made << '|' << session->DatabaseData->GetNextObjectID();
    return made.str();
}

// Columns of several kinds with a default, BLOB settings and a counter.
void MixedColumns(TZEMFieldDefs& fields) {
    AddColumns(fields, {{"Number", aftLargeInt},
                        {"Text", aftString, 20},
                        {"Counter", aftAutoInc},
                        {"Price", aftFloat},
                        {"Note", aftMemo},
                        {"Picture", aftBlob},
                        {"Code", aftString, 3}});
    fields.GetFieldDef(2)->AutoincInitialValue = 100;
    fields.GetFieldDef(2)->AutoincIncrement = 5;
    fields.GetFieldDef(3)->DefaultValue.SetAsFloat(1.5);
    fields.GetFieldDef(5)->BlobCompressionAlgorithm = 1;
    fields.GetFieldDef(5)->BlobCompressionMode = 6;
    fields.GetFieldDef(5)->BlobBlockSize = 4096;
    // A copy resets it: so must the table that takes the checked copy.
    fields.GetFieldDef(6)->PhysicalFieldNo = 4;
}

TEST(CheckedFieldDefs, TablesTakingTheCheckedCopyHoldWhatCopiesOfTheListGive) {
    for (const char* databaseName : {"MEMORY", "TEMP"}) {
        SCOPED_TRACE(databaseName);
        const std::string copied = [&] {
            test::ScopedSwitch off(TZEMLocalCursor::CheckedFieldDefsTakenAllowed, false);
            return Made(MixedColumns, databaseName, false);
        }();
        EXPECT_EQ(Made(MixedColumns, databaseName, false), copied);
    }
}

TEST(CheckedFieldDefs, ListsHandedOverAndCheckedInPlaceMakeWhatLentListsDo) {
    for (const char* databaseName : {"database", "MEMORY", "TEMP"}) {
        SCOPED_TRACE(databaseName);
        const std::string lent = Made(MixedColumns, databaseName, false);
        const std::string copied = [&] {
            test::ScopedSwitch off(TZEMLocalCursor::HandedFieldDefsCheckedInPlaceAllowed, false);
            return Made(MixedColumns, databaseName, true);
        }();
        EXPECT_EQ(copied, lent);
        EXPECT_EQ(Made(MixedColumns, databaseName, true), lent);
    }
}

const std::string kLongName(256, 'N');

struct Definitions {
    const char* shows;
    std::function<void(TZEMFieldDefs&, TZEMIndexDefs&, TZEMConstraintDefs&)> make;
};

// The columns of the good cases: a text default, a BLOB with its settings, a counter.
void GoodColumns(TZEMFieldDefs& fields) {
    AddColumns(fields, {{"Number", aftLargeInt},
                        {"Text", aftString, 20},
                        {"Counter", aftAutoInc},
                        {"Picture", aftBlob},
                        {std::string(255, 'L').c_str(), aftFloat}});
    fields.GetFieldDef(1)->DefaultValue.SetAsString(std::string(3000, 'd'));
    fields.GetFieldDef(2)->AutoincInitialValue = 7;
    fields.GetFieldDef(3)->BlobCompressionAlgorithm = 1;
    fields.GetFieldDef(3)->BlobCompressionMode = 6;
}

void Rename(TZEMFieldDefs& fields, std::int32_t position, const std::string& name) {
    fields.GetFieldDef(position)->Name = name;
}

const Definitions kDefinitions[] = {
    {"good columns", [](auto& f, auto&, auto&) { GoodColumns(f); }},
    {"good columns with a primary key",
     [](auto& f, auto& i, auto& c) {
         GoodColumns(f);
         AddPrimaryKey(i, c);
     }},
    {"no columns", [](auto&, auto&, auto&) {}},
    {"a name too long, first",
     [](auto& f, auto&, auto&) {
         GoodColumns(f);
         Rename(f, 0, kLongName);
     }},
    {"a name too long, last",
     [](auto& f, auto&, auto&) {
         GoodColumns(f);
         Rename(f, 4, kLongName);
     }},
    {"two names too long: the first raises",
     [](auto& f, auto&, auto&) {
         GoodColumns(f);
         Rename(f, 1, kLongName + "1");
         Rename(f, 3, kLongName + "3");
     }},
    {"a name met twice after a name too long: the copy raises first",
     [](auto& f, auto&, auto&) {
         GoodColumns(f);
         Rename(f, 0, kLongName);
         Rename(f, 3, "text");
     }},
    {"a name met twice in another case",
     [](auto& f, auto&, auto&) {
         GoodColumns(f);
         Rename(f, 4, "NUMBER");
     }},
    {"a name too long beside a primary key",
     [](auto& f, auto& i, auto& c) {
         GoodColumns(f);
         Rename(f, 2, kLongName);
         AddPrimaryKey(i, c);
     }},
    {"a record beyond 2 GB",
     [](auto& f, auto&, auto&) {
         for (const char* name : {"A", "B"}) {
             TZEMFieldDef* field = f.AddFieldDef();
             field->Name = name;
             field->SetDataType(aftString, 1 << 30);
         }
     }},
};

// What making the table shows: the error, or the table's stored columns and the file. The
// definitions are lent to CreateTable or handed over.
std::string MadeOrRaised(const Definitions& definitions, const std::string& databaseName,
                         bool handed = false) {
    GlobalDatabases globals;
    CursorDatabase database;
    auto session = database.Connect(false, "", databaseName);
    TZEMFieldDefs fields;
    TZEMIndexDefs indexes;
    TZEMConstraintDefs constraints;
    try {
        definitions.make(fields, indexes, constraints);
    } catch (const EZEMException& e) {
        ADD_FAILURE() << "the definitions themselves raised " << e.what();
    }
    TZEMLocalCursor creator;
    PointAt(creator, *session, "T");
    try {
        if (handed) {
            creator.CreateTable(std::move(fields), indexes, constraints);
        } else {
            creator.CreateTable(fields, indexes, constraints);
        }
    } catch (const EZEMException& e) {
        return std::to_string(e.NativeError()) + " " + e.what();
    }
    OpenCursor open(*session, "T");
    std::string made = StoredForm(open.cursor.TableData->FieldManager->FieldDefs);
    open.cursor.CloseTable();
    session->SetConnected(false);
    if (databaseName == "database") {
        made += test::DatabaseBytesWithoutWriteCounters(database.file);
    }
    return made;
}

TEST(CheckedFieldDefs, CheckedInPlaceRaiseAndMakeWhatWrittenFormsDo) {
    for (const char* databaseName : {"database", "MEMORY", "TEMP"}) {
        for (const Definitions& definitions : kDefinitions) {
            SCOPED_TRACE(std::string(databaseName) + ": " + definitions.shows);
            const std::string written = [&] {
                test::ScopedSwitch off(TZEMLocalCursor::StoredFormsCheckedInPlaceAllowed, false);
                return MadeOrRaised(definitions, databaseName);
            }();
            EXPECT_EQ(MadeOrRaised(definitions, databaseName), written);
        }
    }
}

TEST(CheckedFieldDefs, ListsHandedOverRaiseAndMakeWhatTheirCopiesDo) {
    for (const char* databaseName : {"database", "MEMORY", "TEMP"}) {
        for (const Definitions& definitions : kDefinitions) {
            SCOPED_TRACE(std::string(databaseName) + ": " + definitions.shows);
            const std::string copied = [&] {
                test::ScopedSwitch off(TZEMLocalCursor::HandedFieldDefsCheckedInPlaceAllowed,
                                       false);
                return MadeOrRaised(definitions, databaseName, true);
            }();
            EXPECT_EQ(copied, MadeOrRaised(definitions, databaseName));
            EXPECT_EQ(MadeOrRaised(definitions, databaseName, true), copied);
        }
    }
}

TEST(CheckedFieldDefs, StoredSizesAddedUpAreWhatTheStoredFormTakes) {
    TZEMFieldDefs fields;
    EXPECT_EQ(fields.StoredSize(), static_cast<std::int64_t>(StoredForm(fields).size()));
    GoodColumns(fields);
    AddColumns(fields, {{"", aftMemo}, {"Empty", aftString, 5}});
    fields.GetFieldDef(6)->DefaultValue.SetAsString("");
    fields.GetFieldDef(4)->DefaultValue.SetAsFloat(2.5);
    EXPECT_EQ(fields.StoredSize(), static_cast<std::int64_t>(StoredForm(fields).size()));
    for (std::int32_t i = 0; i < fields.GetCount(); ++i) {
        TZEMFieldDefs one;
        one.Add(std::make_unique<TZEMFieldDef>());
        one.GetFieldDef(0)->Assign(*fields.GetFieldDef(i));
        EXPECT_EQ(one.StoredSize(), static_cast<std::int64_t>(StoredForm(one).size())) << i;
    }
}

}  // namespace
}  // namespace orlo::engine::testing
