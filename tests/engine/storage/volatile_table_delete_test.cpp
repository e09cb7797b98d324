// Deleting a MEMORY or TEMP table through a cursor: the table found once leaves what opening
// it, closing it and finding it again left (TZEMLocalCursor::VolatileDeletesFoundOnceAllowed
// off): the errors with their codes and texts, the tables listed after, the last
// auto-increment values the session forgets, and the deleting cursor closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/values/data_types.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine::testing {
namespace {

// One deletion: the table made before it (if any), the name the deleting cursor gives, and
// whether another cursor holds the table open meanwhile.
struct Deletion {
    const char* shows;
    const char* made;  // nullptr: no table
    const char* deleted;
    bool heldOpen = false;
    bool createIfMissing = false;
};

const Deletion kDeletions[] = {
    {"a table by its own name", "Bill", "Bill"},
    {"a table by its name in other letters' case", "Bill", "BILL"},
    {"a table that is not there", nullptr, "Bill"},
    {"a table another cursor holds, named in other case", "Card", "CARD", true},
    {"a table another cursor holds, by its own name", "Card", "Card", true},
    {"through a cursor that makes a missing table", "Bill", "bill", false, true},
};

// What the session and the database show after each deletion, step by step.
std::vector<std::string> Transcript(const std::string& databaseName) {
    GlobalDatabases globals;
    CursorDatabase database;
    auto session = database.Connect(false, "", databaseName);
    std::vector<std::string> seen;
    for (const Deletion& deletion : kDeletions) {
        seen.push_back(deletion.shows);
        std::vector<std::int32_t> columnIds;
        std::unique_ptr<OpenCursor> holder;
        if (deletion.made != nullptr) {
            CursorDatabase::CreateTable(*session, deletion.made, {{"Counter", aftAutoInc}});
            holder = std::make_unique<OpenCursor>(*session, deletion.made);
            const TZEMFieldDefs& columns = *holder->cursor.FieldDefs;
            for (std::int32_t i = 0; i < columns.GetCount(); ++i) {
                // A last value as an insert leaves one, for each column.
                columnIds.push_back(columns.GetFieldDef(i)->ObjectID);
                session->AddNamedObject(std::make_unique<TZEMSessionNamedObjectSequenceValue>(
                    columnIds.back(), 40 + i));
            }
            if (!deletion.heldOpen) holder.reset();
        }
        TZEMLocalCursor cursor;
        PointAt(cursor, *session, deletion.deleted);
        cursor.CreateIfMissing = deletion.createIfMissing;
        try {
            cursor.DeleteTable();
            seen.push_back("deleted");
        } catch (const EZEMException& e) {
            seen.push_back(std::to_string(e.NativeError()) + " " + e.what());
        }
        seen.push_back(std::string("cursor open ") + (cursor.TableOpen ? "yes" : "no") +
                       ", on table " + (cursor.TableData != nullptr ? "yes" : "no"));
        for (const std::int32_t id : columnIds) {
            const bool kept = session->FindNamedObjectByID(id) != nullptr;
            seen.push_back("last value of column " + std::to_string(id) +
                           (kept ? " kept" : " gone"));
        }
        std::vector<std::string> names;
        session->GetTableNames(names);
        std::sort(names.begin(), names.end());
        std::string listed = "tables:";
        for (const std::string& name : names) listed += " " + name;
        seen.push_back(listed);
        holder.reset();
        // Nothing left for the next deletion.
        for (const std::string& name : names) {
            TZEMLocalCursor remover;
            PointAt(remover, *session, name);
            remover.DeleteTable();
        }
    }
    return seen;
}

TEST(VolatileTableDelete, TheTableFoundOnceLeavesWhatOpeningAndFindingItAgainLeave) {
    for (const char* databaseName : {"MEMORY", "TEMP"}) {
        SCOPED_TRACE(databaseName);
        std::vector<std::string> slow;
        {
            const test::ScopedSwitch off(TZEMLocalCursor::VolatileDeletesFoundOnceAllowed, false);
            slow = Transcript(databaseName);
        }
        const std::vector<std::string> fast = Transcript(databaseName);
        ASSERT_EQ(fast.size(), slow.size());
        for (std::size_t i = 0; i < fast.size(); ++i) EXPECT_EQ(fast[i], slow[i]) << i;
        // The cases show what they name: a held table's error names it as its deleter does.
        EXPECT_NE(std::find(fast.begin(), fast.end(),
                            "20017 Cannot delete table 'CARD'. Table is open by another dataset - "
                            "Native error: 20017"),
                  fast.end())
            << ::testing::PrintToString(fast);
        EXPECT_NE(std::find(fast.begin(), fast.end(), "tables: CARD"), fast.end());
    }
}

}  // namespace
}  // namespace orlo::engine::testing
