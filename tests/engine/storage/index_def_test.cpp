/*
 * Checks a table's index definitions in memory: which index a look-up by column names, directions
 * and case rules answers with, which codes malformed lists raise, and what survives a save and an
 * assignment. Each test builds its columns first, adds the definitions it needs in a chosen order,
 * and then asks for object ids. The order matters, since the look-up answers with the first
 * definition that fits, and with -1 when none does.
 */
#include "engine/storage/metadata/index_def.h"

#include "engine/foundation/streams/memory_stream.h"
#include "engine/foundation/values/data_types.h"
#include "engine/storage/metadata/field_def.h"
#include "tests/engine/storage/storage_test_util.h"

namespace orlo::engine {
namespace {

using Names = std::vector<std::string>;

// Keeps the columns beside the index definitions because a look-up needs the column types too: the
// case rule is weighed differently for text and for numbers.
struct Schema {
    TZEMFieldDefs fields;
    TZEMIndexDefs indexes;

    Schema() {
        const struct {
            const char* name;
            std::uint8_t type;
        } columns[] = {{"A", aftString}, {"B", aftInteger}, {"N", aftInteger}};
        for (const auto& c : columns) {
            TZEMFieldDef* f = fields.AddFieldDef();
            f->Name = c.name;
            f->SetDataType(c.type, 10);
        }
    }
    void Add(std::int32_t id, const Names& names, const Names& desc, const Names& cases,
             bool temporary = false, std::int32_t session = -1) {
        TZEMIndexDef* index = indexes.AddIndexDef();
        index->ObjectID = id;
        index->SetFromLists(names, desc, cases);
        index->Temporary = temporary;
        index->SessionID = session;
    }
    std::int32_t Find(const Names& names, const Names& desc, const Names& cases,
                      std::int32_t session = 0) const {
        return indexes.FindIndexID(&names, &desc, &cases, session, &fields);
    }
};

TEST(IndexDefs, FindIndexIDTakesTheFirstIndexThatServesTheLists) {
    Schema s;
    s.Add(1, {"A"}, {"ASC"}, {"CASE"});
    s.Add(2, {"a", "B"}, {"DESC", "ASC"}, {"NO_CASE", "CASE"});
    s.Add(3, {"N"}, {"ASC"}, {"NO_CASE"});
    s.Add(4, {"N"}, {"ASC"}, {"CASE"}, true, 5);
    // The expected ids follow from the order 1 to 4. For A with DESC, index 1 is ascending and is
    // passed over, so index 2 answers; with CASE asked for as well, index 2 fails too, being
    // NO_CASE, and the answer is -1.
    const struct {
        const char* what;
        Names names, desc, cases;
        std::int32_t session, id;
    } cases[] = {
        {"leading column of a longer index", {"A"}, {""}, {""}, 0, 1},
        {"direction DESC skips an ascending column", {"A"}, {"DESC"}, {""}, 0, 2},
        {"names compare without case", {"A", "b"}, {"", ""}, {"", ""}, 0, 2},
        {"NO_CASE skips a case-sensitive text column", {"A"}, {""}, {"NO_CASE"}, 0, 2},
        {"CASE skips a case-insensitive text column", {"A"}, {"DESC"}, {"CASE"}, 0, -1},
        {"CASE does not test a number column", {"N"}, {""}, {"CASE"}, 0, 3},
        {"NO_CASE tests a number column as well", {"N"}, {""}, {"NO_CASE"}, 0, 3},
        {"a temporary index of another session is skipped", {"B"}, {""}, {""}, 0, -1},
        {"more names than any index has", {"A", "B", "N"}, {"", "", ""}, {"", "", ""}, 0, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s.Find(c.names, c.desc, c.cases, c.session), c.id) << c.what;
    }
    // Position 2 holds index 3, which becomes 30. The two deletions at position 0 then take
    // indexes 1 and 2, as the rest move down after each. What is left is 30 and then 4; both fit N
    // for session 5, so the earlier one wins.
    s.indexes.GetIndexDef(2)->ObjectID = 30;
    s.indexes.Delete(0);
    s.indexes.Delete(0);
    EXPECT_EQ(s.Find({"N"}, {""}, {"CASE"}, 5), 30);
    s.indexes.Delete(0);
    EXPECT_EQ(s.Find({"N"}, {""}, {"CASE"}, 5), 4) << "its own session's temporary index";
    const Names z{"Z"}, empty{""};
    EXPECT_FALSE(s.indexes.IndexExists(&z, &empty, &empty, 5, &s.fields));
}

TEST(IndexDefs, ListErrorsCarryTheirOwnCodes) {
    Schema s;
    const Names one{"A"}, two{"A", "B"};
    // A null list is told apart from one of the wrong length: 10389 to 10391 for missing names,
    // directions and case rules, 10276 and 10277 for a count that differs from that of the names.
    // SetFromLists has its own codes for the same two mismatches.
    EXPECT_ENGINE_ERROR(10389, s.indexes.FindIndexID(nullptr, &one, &one, 0, &s.fields));
    EXPECT_ENGINE_ERROR(10390, s.indexes.FindIndexID(&one, nullptr, &one, 0, &s.fields));
    EXPECT_ENGINE_ERROR(10391, s.indexes.FindIndexID(&one, &one, nullptr, 0, &s.fields));
    EXPECT_ENGINE_ERROR(10276, s.indexes.FindIndexID(&one, &two, &one, 0, &s.fields));
    EXPECT_ENGINE_ERROR(10277, s.indexes.FindIndexID(&one, &one, &two, 0, &s.fields));
    TZEMIndexDef index;
    EXPECT_ENGINE_ERROR(10278, index.SetFromLists(one, two, one));
    EXPECT_ENGINE_ERROR(10279, index.SetFromLists(one, one, two));
}

TEST(IndexDefs, TemporaryIndexesAreNeverStored) {
    Schema s;
    s.Add(1, {"A"}, {"ASC"}, {"CASE"});
    s.Add(2, {"B"}, {"ASC"}, {"CASE"}, true, 0);
    s.Add(3, {"N"}, {"DESC"}, {"NO_CASE"});
    // Set on the temporary definition so that the assignment further down has a value to carry
    // over.
    s.indexes.GetIndexDef(1)->ChangeCount = 5;
    TZEMMemoryStream stream;
    s.indexes.SaveToStream(stream);
    stream.SetPosition(0);
    TZEMIndexDefs back;
    back.LoadFromStream(stream);
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_EQ(back.GetIndexDef(0)->ObjectID, 1);
    // Index 3 moves up to position 1, because index 2 was left out of the stream.
    EXPECT_EQ(back.GetIndexDef(1)->ObjectID, 3);
    EXPECT_TRUE(back.GetIndexDef(1)->GetColumn(0).Descending);
    EXPECT_EQ(back.GetIndexDef(1)->SessionID, -1);

    TZEMIndexDef copy;
    copy.Assign(*s.indexes.GetIndexDef(1));
    EXPECT_TRUE(copy.Temporary);
    EXPECT_EQ(copy.ChangeCount, 5);
    copy.SetColumnCount(3);
    EXPECT_EQ(copy.GetColumnCount(), 3);
    // Shrinking cuts columns off the end, so the first one keeps its field name.
    copy.SetColumnCount(1);
    EXPECT_EQ(copy.GetColumn(0).FieldName, "B");
}

}  // namespace
}  // namespace orlo::engine
