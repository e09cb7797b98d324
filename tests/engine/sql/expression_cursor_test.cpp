// Expressions at work in the local cursor of disk, "MEMORY" and "TEMP" tables: filters
// (with the case and prefix options), Locate, LocateCompare and column defaults that are
// expressions evaluated per record while plain texts stay constants.
#include <gtest/gtest.h>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/expressions/default_value_expression.h"
#include "engine/sql/expressions/expr_node.h"
#include "engine/storage/session/local_blob_stream.h"
#include "tests/engine/sql/sql_test_table.h"
#include "tests/support/engine_error.h"

namespace orlo::engine::testing {
namespace {

using test::RaisedEngineError;
using Ids = std::set<std::int32_t>;

// Runs every test once for each database name listed at the bottom, on a PeopleTable made for that
// name. The filter and Locate tests load the seven people below, while the default and memo tests
// add columns and insert rows of their own. Answers come back as sets of Ids, as the Id under the
// cursor, or as field values read through the cursor. Name, City, Qty, Price and Born are each
// NULL in some row, and the names mix letter case and a literal underscore, so the expected sets
// depend on the NULL, case and wildcard rules.
const Person kPeople[] = {
    {1, "Smith", "London", 5, 1.5, "2000-01-01"},
    {2, "Smyth", "Paris", std::nullopt, 2.5, std::nullopt},
    {3, std::nullopt, "London", 10, std::nullopt, "1990-05-05"},
    {4, "abc", "Berlin", 3, 0.5, "2000-01-01"},
    {5, "Sam", std::nullopt, 7, 3.0, "1985-12-31"},
    {6, "a_c", "Rome", 0, -1.0, std::nullopt},
    {7, "axcd", "Rome", 5, 2.0, "2010-10-10"},
};

class ExpressionCursor : public ::testing::TestWithParam<const char*> {
  protected:
    void Fill(PeopleTable& table) {
        for (const Person& person : kPeople) table.Insert(person);
    }
};

TEST_P(ExpressionCursor, FiltersSelectTheMatchingRecords) {
    // An index may change how matching records are found but not which ones, so every filter must
    // give the same set without indexes and with ascending or descending ones.
    for (Indexes indexes : {Indexes::None, Indexes::Ascending, Indexes::Descending}) {
        SCOPED_TRACE(static_cast<int>(indexes));
        PeopleTable table(GetParam(), indexes);
        Fill(table);
        // Worked example: Qty + Id > 11 keeps 3 (10 + 3), 5 (7 + 5) and 7 (5 + 7), while 2 drops
        // out because its Qty is NULL. Name < 'b' leaves out Smith, Smyth and Sam, so capitals do
        // not sort ahead of small letters as their byte values would.
        const struct {
            const char* filter;
            // A NULL is treated differently by operator: Qty <> 5 and NOT BETWEEN leave the NULL
            // Qty of 2 out, whereas NOT LIKE keeps the NULL Name of 3, and IS NOT TRUE keeps 2
            // because an unknown result is not true.
            Ids ids;
            // 'SMITH' finds Smith with the first flag set, but IN finds 'smith' and 'SAM' without
            // it. With partial set, the trailing * of 'Sm*' stands for any ending, giving Smith
            // and Smyth.
            bool caseInsensitive = false, partial = false;
        } cases[] = {
            {"Qty > 5", {3, 5}},
            {"Qty < 5", {4, 6}},  // null-aware: the NULL Qty is left out
            {"Qty <= 5", {1, 4, 6, 7}},
            {"5 > Qty", {4, 6}},
            {"Qty <> 5", {3, 4, 5, 6}},
            {"Qty = 5 OR Qty IS NULL", {1, 2, 7}},
            {"Name = NULL", {3}},
            {"Name <> NULL", {1, 2, 4, 5, 6, 7}},
            {"Name < 'b'", {3, 4, 6, 7}},  // NULL sorts lowest for a text constant
            {"Name LIKE 'Sm%'", {1, 2}},
            {"Name NOT LIKE 'Sm%'", {3, 4, 5, 6, 7}},
            {"Name LIKE 'a_c%'", {4, 6, 7}},  // "_" matches any one character
            {"Name LIKE 'S%h'", {1, 2}},
            {"City = 'London' AND Qty >= 5", {1, 3}},
            {"City = 'Rome' AND Qty = 5", {7}},
            {"Name IN ('smith', 'SAM')", {1, 5}},
            {"Qty BETWEEN 3 AND 7", {1, 4, 5, 7}},
            {"Qty NOT BETWEEN 3 AND 7", {3, 6}},
            {"Born IS NULL", {2, 6}},
            {"Born = DATE '2000-01-01'", {1, 4}},
            {"Born > DATE '2000-01-01'", {7}},
            {"Price * 2 >= 5", {2, 5}},
            {"Qty + Id > 11", {3, 5, 7}},
            {"UPPER(Name) = 'SMITH'", {1}},
            {"LENGTH(City) = 4 AND NOT (Qty > 0)", {6}},
            {"(Qty > 5) IS NOT TRUE", {1, 2, 4, 6, 7}},
            {"Name = 'SMITH'", {1}, true},
            {"Name = 'Sm*'", {1, 2}, false, true},
            {"Name = 'Sm*' AND Qty = 5", {1}, false, true},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(table.Filtered(c.filter, c.caseInsensitive, c.partial), c.ids) << c.filter;
        }
        EXPECT_EQ(RaisedEngineError([&] {
                      table.Cursor().SetFilter("Nope = 1", false, false);
                  }).NativeError(),
                  30115);
        EXPECT_EQ(RaisedEngineError([&] {
                      // A complete condition followed by one more name must be refused, not
                      // accepted with the rest ignored.
                      table.Cursor().SetFilter("Qty = 1 Qty", false, false);
                  }).NativeError(),
                  30066);
        // The refused filters must leave nothing behind: all seven records are still seen.
        EXPECT_EQ(table.IdSet(), (Ids{1, 2, 3, 4, 5, 6, 7}));
    }
}

TEST_P(ExpressionCursor, LocateAndLocateCompare) {
    PeopleTable table(GetParam(), Indexes::None);
    Fill(table);
    TZEMLocalCursor& cursor = table.Cursor();
    // Returns an owning pointer, since Locate takes raw ones; the values used there are kept in
    // named variables that outlive the calls.
    auto text = [](const char* value) {
        auto v = std::make_unique<TZEMVariant>(dtString);
        v->SetAsString(value);
        return v;
    };
    auto smith = text("Smith"), london = text("London"), rome = text("Rome");
    // Going back to the first record before each search keeps a result from depending on where the
    // previous one stopped.
    cursor.First();
    // Names are separated by semicolons; spaces around them and their letter case do not count.
    EXPECT_TRUE(cursor.Locate(" Name ; city", {smith.get(), london.get()}, false, false));
    EXPECT_EQ(table.CurrentId(), 1);
    cursor.First();
    // Smith and Rome both occur, but in different records; all keys have to match within one.
    EXPECT_FALSE(cursor.Locate("Name;City", {smith.get(), rome.get()}, false, false));
    auto smPrefix = text("SM");
    cursor.First();
    // Both options are on: "SM" fits the start of Smith and of Smyth, and the first of them is
    // taken.
    EXPECT_TRUE(cursor.Locate("Name", {smPrefix.get()}, true, true));
    EXPECT_EQ(table.CurrentId(), 1);
    // A number for a DATE column counts days: 36526 is 2000-01-01.
    TZEMVariant days;
    days.SetAsFloat(36526.0);
    cursor.First();
    EXPECT_TRUE(cursor.Locate("Born", {&days}, false, false));
    EXPECT_EQ(table.CurrentId(), 1);
    // Not null-aware: a NULL key finds the NULL.
    TZEMVariant nullName(dtString);
    cursor.First();
    EXPECT_TRUE(cursor.Locate("Name", {&nullName}, false, false));
    EXPECT_EQ(table.CurrentId(), 3);
    const EZEMException e = RaisedEngineError([&] {
        // Three names against two values, a mismatch that must raise with both counts in the
        // message.
        cursor.Locate("Name;City;Qty", {smith.get(), london.get()}, false, false);
    });
    EXPECT_EQ(e.NativeError(), 30112);
    EXPECT_NE(std::string(e.what()).find("FieldNames (3) not equal counts of KeyValues (2)"),
              std::string::npos);

    TZEMVariant nine, ten;
    nine.SetAsInteger(9);
    ten.SetAsInteger(10);
    // The highest Qty is 10, so > 9 finds it, > 10 finds nothing and >= 10 finds it again. There
    // is no First between these calls, so the answer must not depend on the position left by the
    // one before.
    EXPECT_TRUE(cursor.LocateCompare("Qty", eoGreater, nine));
    EXPECT_FALSE(cursor.LocateCompare("Qty", eoGreater, ten));
    EXPECT_TRUE(cursor.LocateCompare("Qty", eoGreaterOrEqual, ten));
    // No Qty is negative, so only the NULL of Id 2 can satisfy "less than 0". This differs from
    // the filter Qty < 5 above, which leaves that record out.
    TZEMVariant zero;
    zero.SetAsInteger(0);
    // NULL sorts lowest: the NULL Qty is below 0.
    EXPECT_TRUE(cursor.LocateCompare("Qty", eoLess, zero));
    // The temporary made by text lives until the end of the full expression, which covers the
    // call.
    EXPECT_TRUE(cursor.LocateCompare("Name", eoEqual, *text("Sam")));
    EXPECT_FALSE(cursor.LocateCompare("Name", eoEqual, *text("sam")));
    EXPECT_EQ(RaisedEngineError([&] { cursor.LocateCompare("Nope", eoEqual, zero); }).NativeError(),
              30115);
}

TEST_P(ExpressionCursor, ExpressionDefaultsAreEvaluatedPerRecordAndTextsStayConstants) {
    // The flag says whether the text must become a DefaultExpression. "10 kg" starts like a number
    // but is no expression, and "'q'" is one because evaluating it drops the quotes.
    const struct {
        const char* name;
        std::uint8_t type;
        const char* text;
        bool expression;
    } defaults[] = {
        {"Stamp", aftDateTime, "NOW", true}, {"Two", aftInteger, "1+1", true},
        {"Row", aftInteger, "ROWNUM", true}, {"Five", aftString, "5", false},
        {"Word", aftString, "abc", false},   {"Weight", aftString, "10 kg", false},
        {"Quoted", aftString, "'q'", true},  {"Blank", aftString, "", false},
    };
    PeopleTable table(GetParam(), Indexes::None,
                      {{"Stamp", aftDateTime},
                       {"Two", aftInteger},
                       {"Row", aftInteger},
                       {"Five", aftString, 10},
                       {"Word", aftString, 10},
                       {"Weight", aftString, 10},
                       {"Quoted", aftString, 10},
                       {"Blank", aftString, 10}},
                      [&](TZEMFieldDefs& fields) {
                          for (const auto& d : defaults) {
                              TZEMFieldDef* field = fields.FindFieldDef(d.name);
                              // The default is held as text even for the date and integer columns,
                              // because it is an expression to evaluate and not yet a value of the
                              // column's type.
                              field->DefaultValue.Clear(dtString);
                              field->DefaultValue.SetAsString(d.text);
                              // Has to come after the text is set, as the text decides whether
                              // there is an expression to prepare.
                              field->PrepareDefault();
                          }
                      });
    TZEMLocalCursor& cursor = table.Cursor();
    for (const auto& d : defaults) {
        TZEMVariant value(dtString);
        value.SetAsString(d.text);
        EXPECT_EQ(IsDefaultValueExpression(value), d.expression) << d.text;
        // Looks at the cursor's own definitions, so the choice between expression and constant
        // must have reached the open table.
        const TZEMFieldDef* field = cursor.FieldDefs->FindFieldDef(d.name);
        EXPECT_EQ(field->DefaultExpression != nullptr, d.expression) << d.text;
    }
    // Only the six base columns are given, which leaves the added ones to their defaults.
    table.Insert({1, "a", "b", 1, 1.0, std::nullopt});
    table.Insert({2, "a", "b", 1, 1.0, std::nullopt});
    // Reads a column of the current record by its position among the visible fields. A NULL comes
    // back as the text "NULL", so that it differs from an empty string.
    auto column = [&](const char* name) {
        TZEMVariant value;
        cursor.GetFieldValue(value, cursor.VisibleFieldDefs->IndexOfName(name), false);
        return value.IsNull() ? std::string("NULL") : value.GetAsString();
    };
    std::vector<std::string> rows;
    cursor.First();
    if (std::string(GetParam()) == "TEMP") {
        // Records of temporary tables take no defaults.
        while (table.Open().Next()) EXPECT_EQ(column("Two"), "NULL");
        return;
    }
    while (table.Open().Next()) {
        EXPECT_NE(column("Stamp"), "NULL");
        EXPECT_EQ(column("Two"), "2");
        EXPECT_EQ(column("Five"), "5");
        EXPECT_EQ(column("Word"), "abc");
        EXPECT_EQ(column("Weight"), "10 kg");
        EXPECT_EQ(column("Quoted"), "q");
        // Collected here and sorted afterwards, so the check does not depend on the order in which
        // the two records are read.
        rows.push_back(column("Row"));
    }
    // ROWNUM counts the records it was evaluated for.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"1", "2"}));
}

// MEMO columns read whole as text, WIDEMEMO columns as UTF-16 text of their whole length.
TEST_P(ExpressionCursor, MemoColumnsAreReadWhole) {
    // The six base columns take positions 0 to 5, so Note is field 6 and Wide is field 7 in the
    // writes below.
    PeopleTable table(GetParam(), Indexes::None, {{"Note", aftMemo}, {"Wide", aftWideMemo}});
    TZEMLocalCursor& cursor = table.Cursor();
    const std::string longNote(3000, 'n');
    const struct {
        std::int32_t id;
        std::string note, wide;
    } rows[] = {{1, "hello world", "Wide text"}, {2, longNote, "x"}, {3, "", ""}};
    for (const auto& row : rows) {
        // Each row is written step by step: Insert begins it, InitRecord prepares the record
        // buffer, then the Id and the memo texts are filled in and Post stores it. Each blob is
        // closed before Post.
        cursor.Insert(true);
        cursor.InitRecord(cursor.CurrentRecord, true);
        TZEMVariant id;
        id.SetAsInteger(row.id);
        cursor.SetFieldValue(id, 0, false);
        std::string wideBytes;
        // Makes UTF-16 with the low byte first by adding a zero byte: 'W' becomes 57 00 in hex,
        // and the nine characters of "Wide text" become 18 bytes. This holds for ASCII only, which
        // is all these rows contain.
        for (const char c : row.wide) wideBytes += std::string{c, '\0'};
        for (const auto& [field, bytes] : {std::pair{6, row.note}, std::pair{7, wideBytes}}) {
            // Row 3 gets no blob at all, and the last filter expects both its columns to be NULL.
            if (bytes.empty()) continue;
            TZEMLocalBLOBStream* stream = cursor.OpenBlob(true, false, field, bomWrite, false);
            ASSERT_NE(stream, nullptr);
            stream->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
            stream->Modified = true;
            cursor.CloseBlob(field);
        }
        cursor.Post(true);
        ASSERT_EQ(cursor.LastResult, 0);
    }
    EXPECT_EQ(table.Filtered("Note = 'hello world'"), (Ids{1}));
    EXPECT_EQ(table.Filtered("Note LIKE '%nnnn'"), (Ids{2}));
    // The LIKE above would also match a shortened run of n's; the length shows that all 3000
    // characters came back.
    EXPECT_EQ(table.Filtered("LENGTH(Note) = 3000"), (Ids{2}));
    EXPECT_EQ(table.Filtered("Wide = 'Wide text'"), (Ids{1}));
    EXPECT_EQ(table.Filtered("Wide LIKE 'W%t'"), (Ids{1}));
    EXPECT_EQ(table.Filtered("Note IS NULL AND Wide IS NULL"), (Ids{3}));
}

// Each name reaches PeopleTable through GetParam. The defaults test compares it with "TEMP"
// exactly, so renaming that entry would send temporary tables down the branch that expects
// defaults.
INSTANTIATE_TEST_SUITE_P(Databases, ExpressionCursor,
                         ::testing::Values("database", "MEMORY", "TEMP"));

}  // namespace
}  // namespace orlo::engine::testing
