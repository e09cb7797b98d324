// Tables of "MEMORY" and "TEMP" made through the local cursor take over the copy of their
// column definitions that the cursor's checks made, instead of copying them twice more: the
// table's columns (stored form, layouts, object ids, auto-increment counters, defaults), the
// object ids drawn and the caller's list are what the copies give.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/foundation/streams/memory_stream.h"
#include "engine/storage/records/field_manager.h"
#include "engine/storage/session/local_cursor.h"
#include "engine/storage/tables/table_data.h"
#include "tests/engine/storage/cursor_test_util.h"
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
std::string Made(const TZEMFieldDefs& source, const std::string& databaseName) {
    GlobalDatabases globals;
    CursorDatabase database;
    auto session = database.Connect(false, "", databaseName);
    const std::string before = StoredForm(source);
    TZEMLocalCursor creator;
    PointAt(creator, *session, "T");
    TZEMIndexDefs indexes;
    TZEMConstraintDefs constraints;
    AddPrimaryKey(indexes, constraints);
    creator.CreateTable(source, indexes, constraints);
    EXPECT_EQ(StoredForm(source), before) << "the caller's list changed";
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

TEST(CheckedFieldDefs, TablesTakingTheCheckedCopyHoldWhatCopiesOfTheListGive) {
    TZEMFieldDefs fields;
    AddColumns(fields, {{"Number", aftLargeInt},
                        {"Text", aftString, 20},
                        {"Counter", aftAutoInc},
                        {"Price", aftFloat},
                        {"Note", aftMemo},
                        {"Picture", aftBlob},
                        {"Code", aftString, 3}});
    fields.GetFieldDef(1)->DefaultValue.SetAsString("none");
    fields.GetFieldDef(2)->AutoincInitialValue = 100;
    fields.GetFieldDef(2)->AutoincIncrement = 5;
    fields.GetFieldDef(3)->DefaultValue.SetAsFloat(1.5);
    fields.GetFieldDef(5)->BlobCompressionAlgorithm = 1;
    fields.GetFieldDef(5)->BlobCompressionMode = 6;
    fields.GetFieldDef(5)->BlobBlockSize = 4096;
    // A copy resets it: so must the table that takes the checked copy.
    fields.GetFieldDef(6)->PhysicalFieldNo = 4;
    for (const char* databaseName : {"MEMORY", "TEMP"}) {
        SCOPED_TRACE(databaseName);
        const std::string copied = [&] {
            test::ScopedSwitch off(TZEMLocalCursor::CheckedFieldDefsTakenAllowed, false);
            return Made(fields, databaseName);
        }();
        EXPECT_EQ(Made(fields, databaseName), copied);
    }
}

}  // namespace
}  // namespace orlo::engine::testing
