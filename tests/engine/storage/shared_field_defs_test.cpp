// The copy of a table's columns that its cursors share: a list set through a checked copy
// (SetFieldDefs, or the copy TakeFieldDefs takes) is copied without looking its names up
// again, while one loaded from a stream or changed from outside is checked as before. The
// copies, and the error where two names are alike, are those of the checked copy
// (TZEMBaseFieldManager::DistinctNamesCopiedUncheckedAllowed off) for every way of setting
// the list, made once or fresh for each cursor, and for tables that cursors make, rename
// columns of and open.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/streams/memory_stream.h"
#include "engine/storage/records/field_manager.h"
#include "engine/storage/session/local_cursor.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/engine/storage/field_test_util.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine::testing {
namespace {

using platform::TSeekOrigin;

// ID INTEGER, NAME STRING(12) and a FLOAT column of the given name.
void Columns(TZEMFieldDefs& defs, const char* third) {
    AddColumns(defs, {{"ID", aftInteger}, {"NAME", aftString, 12}, {third, aftFloat}});
    for (std::int32_t i = 0; i < defs.GetCount(); ++i) defs.GetFieldDef(i)->ObjectID = 40 + i;
}

void SetChecked(TZEMBaseFieldManager& manager) {
    TZEMFieldDefs defs;
    Columns(defs, "PRICE");
    manager.SetFieldDefs(defs);
}

// Loads, over a checked list, the stored form of the columns.
void LoadOverChecked(TZEMBaseFieldManager& manager, const char* third) {
    SetChecked(manager);
    TZEMFieldDefs defs;
    Columns(defs, third);
    TZEMMemoryStream stream;
    defs.SaveToStream(stream);
    stream.Seek(0, TSeekOrigin::soBeginning);
    manager.LoadFromStream(stream);
}

// Renames the third column from outside, as a table renames one.
void RenameThird(TZEMBaseFieldManager& manager, const char* name) {
    manager.DropSharedFieldDefs();
    manager.FieldDefs.GetFieldDef(2)->Name = name;
}

struct Setting {
    const char* shows;
    void (*set)(TZEMBaseFieldManager&);
    std::int32_t raises;  // The native code of the shared copy's error, 0 where it is made.
};

const Setting kSettings[] = {
    {"set through a checked copy", SetChecked, 0},
    {"taken from a checked copy",
     [](TZEMBaseFieldManager& manager) {
         TZEMFieldDefs defs;
         Columns(defs, "PRICE");
         TZEMFieldDefs checked;
         checked.Assign(defs);
         manager.TakeFieldDefs(checked);
     },
     0},
    {"loaded over a checked list", [](auto& manager) { LoadOverChecked(manager, "PRICE"); }, 0},
    {"loaded over a checked list, two names alike",
     [](auto& manager) { LoadOverChecked(manager, "id"); }, 10424},
    {"renamed from outside",
     [](auto& manager) {
         SetChecked(manager);
         RenameThird(manager, "COST");
     },
     0},
    {"renamed from outside to a name alike",
     [](auto& manager) {
         SetChecked(manager);
         RenameThird(manager, "Name");
     },
     10424},
    {"renamed to a name alike after a copy was shared",
     [](auto& manager) {
         SetChecked(manager);
         manager.SharedFieldDefs();
         RenameThird(manager, "name");
     },
     10424},
    {"set again after a rename to a name alike",
     [](auto& manager) {
         SetChecked(manager);
         RenameThird(manager, "name");
         SetChecked(manager);
     },
     0},
};

// What a cursor reads of the shared copy, asked twice, or the error that making it raised.
std::vector<std::string> Shared(const Setting& setting, bool fresh) {
    TZEMBaseFieldManager manager(nullptr);
    setting.set(manager);
    std::vector<std::string> seen;
    for (int ask = 0; ask < 2; ++ask) {
        try {
            const std::shared_ptr<const TZEMFieldDefs> defs = manager.SharedFieldDefs(fresh);
            for (std::int32_t i = 0; i < defs->GetCount(); ++i) {
                const TZEMFieldDef& field = *defs->GetFieldDef(i);
                seen.push_back(
                    field.Name + " " + std::to_string(field.ObjectID) + " " +
                    std::to_string(field.AdvancedType) + " " + std::to_string(field.Size) + " " +
                    std::to_string(field.MemoryOffset) + " " + std::to_string(field.DiskOffset) +
                    " " + std::to_string(field.PhysicalFieldNo));
            }
        } catch (const EZEMException& e) {
            seen.push_back(std::to_string(e.NativeError()) + " " + e.what());
        }
    }
    return seen;
}

TEST(SharedFieldDefs, CopiesUncheckedOnlyWhereTheCheckedCopyFindsNoNameTwice) {
    for (const Setting& setting : kSettings) {
        for (const bool fresh : {false, true}) {
            SCOPED_TRACE(std::string(setting.shows) + (fresh ? ", fresh" : ""));
            std::vector<std::string> seen[2];
            for (const bool unchecked : {false, true}) {
                const test::ScopedSwitch allowed(
                    TZEMBaseFieldManager::DistinctNamesCopiedUncheckedAllowed, unchecked);
                seen[unchecked] = Shared(setting, fresh);
            }
            EXPECT_EQ(seen[1], seen[0]);
            ASSERT_FALSE(seen[0].empty());
            EXPECT_EQ(seen[0][0].rfind(std::to_string(setting.raises) + " ", 0) == 0,
                      setting.raises != 0)
                << seen[0][0];
        }
    }
}

// Cursors of a table a cursor made: their columns, a rename's error, and the columns of a
// cursor opened after the rename.
std::vector<std::string> Opened(const std::string& databaseName) {
    GlobalDatabases globals;
    CursorDatabase database;
    auto session = database.Connect(false, "", databaseName);
    CursorDatabase::CreateTable(*session, "T", {{"Price", aftFloat}, {"Note", aftMemo}});
    std::vector<std::string> seen;
    const auto columns = [&](const TZEMLocalCursor& cursor) {
        std::string listed;
        for (std::int32_t i = 0; i < cursor.FieldDefs->GetCount(); ++i) {
            const TZEMFieldDef& field = *cursor.FieldDefs->GetFieldDef(i);
            listed += field.Name + " " + std::to_string(field.ObjectID) + " " +
                      std::to_string(field.MemoryOffset) + " " +
                      std::to_string(field.PhysicalFieldNo) + ";";
        }
        seen.push_back(listed);
    };
    for (const auto& [from, to] : {std::pair{"Price", "Cost"}, std::pair{"Cost", "text"}}) {
        {
            OpenCursor open(*session, "T");
            columns(open.cursor);
        }
        OpenCursor renamer(*session, "T", true);
        try {
            renamer.cursor.RenameField(from, to);
            seen.push_back("renamed");
        } catch (const EZEMException& e) {
            seen.push_back(std::to_string(e.NativeError()) + " " + e.what());
        }
    }
    OpenCursor open(*session, "T");
    columns(open.cursor);
    return seen;
}

TEST(SharedFieldDefs, CursorsOfMadeAndRenamedTablesReadWhatCheckedCopiesGive) {
    for (const char* databaseName : {"database", "MEMORY", "TEMP"}) {
        SCOPED_TRACE(databaseName);
        std::vector<std::string> seen[2];
        for (const bool unchecked : {false, true}) {
            const test::ScopedSwitch allowed(
                TZEMBaseFieldManager::DistinctNamesCopiedUncheckedAllowed, unchecked);
            seen[unchecked] = Opened(databaseName);
        }
        EXPECT_EQ(seen[1], seen[0]);
        EXPECT_EQ(seen[0].size(), 5u) << ::testing::PrintToString(seen[0]);
    }
}

}  // namespace
}  // namespace orlo::engine::testing
