// A cursor's projection whose names stand in their columns' places, byte for byte, takes
// each column from its place instead of searching for every name and alias, and one that so
// names every column shows the cursor's columns: the columns shown, their names, physical
// numbers and stored forms, and the errors, are those the searches give
// (TZEMLocalCursor::InPlaceProjectionsAllowed off) and those of a list of the projection's
// own (TZEMLocalCursor::WholeProjectionsSharedAllowed off), for names in place and for names
// that only look so (another case, an alias in another case, a repeat, every column out of
// its place or one renamed).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/streams/memory_stream.h"
#include "engine/foundation/values/data_types.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine::testing {
namespace {

struct Projection {
    const char* shows;
    std::vector<std::string> names, aliases;
};

// The table's columns: Number, Text, Price, price_1, Memo.
const Projection kProjections[] = {
    {"every column in place", {"Number", "Text", "Price", "price_1", "Memo"}, {"", "", "", "", ""}},
    {"every column in place, each its own alias",
     {"Number", "Text", "Price", "price_1", "Memo"},
     {"Number", "Text", "Price", "price_1", "Memo"}},
    {"the first columns in place", {"Number", "Text"}, {"", "Text"}},
    {"names in another case", {"NUMBER", "text"}, {"", ""}},
    {"an alias in another case", {"Number", "Text"}, {"", "TEXT"}},
    {"a name in another case, its own alias", {"Number", "text"}, {"", "text"}},
    {"an alias a later column bears", {"Number", "Text", "Price"}, {"", "", "PRICE_1"}},
    {"an alias an earlier column bears",
     {"Number", "Text", "Price", "price_1"},
     {"", "", "", "PRICE"}},
    {"columns out of their places", {"Text", "Number"}, {"", ""}},
    {"every column, two out of their places",
     {"Text", "Number", "Price", "price_1", "Memo"},
     {"", "", "", "", ""}},
    {"every column in place, one renamed",
     {"Number", "Text", "Price", "price_1", "Memo"},
     {"", "", "", "", "Note"}},
    {"every column in place, one in another case",
     {"Number", "Text", "PRICE", "price_1", "Memo"},
     {"", "", "", "", ""}},
    {"as many names as columns, one repeated",
     {"Number", "Text", "Price", "price_1", "Number"},
     {"", "", "", "", "Again"}},
    {"a column twice", {"Number", "Number"}, {"", "Number"}},
    {"one alias for two", {"Number", "Text"}, {"A", "A"}},
    {"more names than columns",
     {"Number", "Text", "Price", "price_1", "Memo", "Memo"},
     {"", "", "", "", "", ""}},
    {"a name no column bears", {"Number", "Nope"}, {"", ""}},
    {"fewer aliases than names", {"Number", "Text"}, {""}},
    {"no names", {}, {}},
};

std::string StoredForm(const TZEMFieldDef& column) {
    TZEMMemoryStream stream;
    column.SaveToStream(stream);
    const auto* bytes = static_cast<const char*>(stream.Memory());
    return std::string(bytes, bytes + stream.GetSize());
}

// What each projection shows, or the error it raises.
std::vector<std::string> Shown(TZEMLocalCursor& cursor) {
    std::vector<std::string> seen;
    for (const Projection& projection : kProjections) {
        seen.push_back(projection.shows);
        try {
            cursor.SetProjection(projection.names, projection.aliases);
        } catch (const EZEMException& e) {
            seen.push_back(std::to_string(e.NativeError()) + " " + e.what());
            continue;
        }
        const TZEMFieldDefs& visible = *cursor.VisibleFieldDefs;
        for (std::int32_t i = 0; i < visible.GetCount(); ++i) {
            const TZEMFieldDef& column = *visible.GetFieldDef(i);
            seen.push_back(column.Name + " @" + std::to_string(column.PhysicalFieldNo) + " " +
                           StoredForm(column));
        }
    }
    return seen;
}

struct Switch {
    const char* name;
    bool* allowed;
};

const Switch kSwitches[] = {
    {"names taken from their places", &TZEMLocalCursor::InPlaceProjectionsAllowed},
    {"the cursor's columns for all of them", &TZEMLocalCursor::WholeProjectionsSharedAllowed},
};

TEST(CursorProjection, NamesInTheirPlacesShowWhatSearchesForThemShow) {
    CursorDatabase database;
    auto session = database.Connect();
    CursorDatabase::CreateTable(*session, "Bill",
                                {{"Price", aftFloat}, {"price_1", aftInteger}, {"Memo", aftMemo}});
    OpenCursor open(*session, "Bill");
    for (const Switch& fastPath : kSwitches) {
        SCOPED_TRACE(fastPath.name);
        std::vector<std::string> slow;
        {
            const test::ScopedSwitch off(*fastPath.allowed, false);
            slow = Shown(open.cursor);
        }
        const std::vector<std::string> fast = Shown(open.cursor);
        ASSERT_EQ(fast.size(), slow.size());
        for (std::size_t i = 0; i < fast.size(); ++i) EXPECT_EQ(fast[i], slow[i]) << i;
    }
}

}  // namespace
}  // namespace orlo::engine::testing
