// The record copy between datasets and the table import built on it: progress windows and
// percentages, stopping from the handler, failing fields and records with and without
// ignoring errors, the source back on its record on every path, matching by stored column,
// and a table built from a table and from a query's result.
#include "engine/components/copy_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/sql_registration.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/stand_in_commands.h"

namespace orlo::engine {
namespace {

// Gives each test its own storage file, a session for making tables directly through cursors, and
// two table components to copy between.
class CopyRecordsTest : public ::testing::Test {
  protected:
    CopyRecordsTest() { session_ = file_.storage.Connect(); }

    // A table of the given columns with rows (number, text) in its first two.
    void MakeTable(const std::string& name, std::initializer_list<testing::Column> columns,
                   const std::vector<std::pair<std::int64_t, std::string>>& rows = {}) {
        TZEMFieldDefs fields;
        testing::AddColumns(fields, columns);
        TZEMLocalCursor creator;
        testing::PointAt(creator, *session_, name);
        creator.CreateTable(fields, TZEMIndexDefs(), TZEMConstraintDefs());
        testing::OpenCursor open(*session_, name);
        for (const auto& [number, text] : rows) open.Insert(number, text);
    }
    // Rows 1 to count, with "t1", "t2" and so on as text; a count of 0 makes an empty table to
    // copy into.
    void MakeNumbered(const std::string& name, std::int64_t count) {
        std::vector<std::pair<std::int64_t, std::string>> rows;
        for (std::int64_t n = 1; n <= count; ++n) rows.emplace_back(n, "t" + std::to_string(n));
        MakeTable(name, {{"Number", aftLargeInt}, {"Text", aftString, 20}}, rows);
    }
    void Open(TZEMTable& table, const std::string& name) {
        file_.Attach(table, name);
        table.Open();
    }
    // Walks the table itself, so its current record moves; a null reads as "NULL" to keep it apart
    // from an empty text.
    std::vector<std::string> Texts(TZEMTable& table) {
        std::vector<std::string> texts;
        for (table.First(); !table.Eof(); table.Next()) {
            TField& field = table.Fields(1);
            texts.push_back(field.IsNull() ? "NULL" : field.GetAsString());
        }
        return texts;
    }

    // Members are destroyed in reverse order, so the tables go first, then the session, and the
    // file they rest on last.
    testing::TableFile file_;
    std::unique_ptr<TZEMLocalSession> session_;
    TZEMTable source_, dest_;
};

TEST_F(CopyRecordsTest, ProgressComesInWindowsOfTheRange) {
    struct Case {
        std::int64_t rows;
        std::int32_t start, end;
        // (records copied, percent) of each call, or of the first calls of `callCount`
        std::vector<std::pair<std::int64_t, std::int32_t>> calls;
        // 0 means `calls` is the complete list; otherwise this is the total, and `calls` holds
        // only the first ones.
        std::size_t callCount = 0;
    };
    // The percent is start + (end - start) * record / rows, rounded: with 1000 rows over 0 to 100,
    // record 56 gives 5.6, reported as 6.
    const Case cases[] = {
        {0, 0, 100, {}},
        // step 1000 / 100 + 1 = 11: records 1, 12, 23 ... 991; 4.5 rounds to even
        {1000, 0, 100, {{1, 0}, {12, 1}, {23, 2}, {34, 3}, {45, 4}, {56, 6}}, 91},
        // step 120 / 10 + 1 = 13; 5.5 rounds to even
        {120,
         0,
         10,
         {{1, 0},
          {14, 1},
          {27, 2},
          {40, 3},
          {53, 4},
          {66, 6},
          {79, 7},
          {92, 8},
          {105, 9},
          {118, 10}}},
        // a step above 30 reports every 30 records
        {70, 50, 51, {{1, 50}, {31, 50}, {61, 51}}},
        // equal ends: every record
        {3, 7, 7, {{1, 7}, {2, 7}, {3, 7}}},
        // a backward range: step 10 / -10 + 1 = 0 reports every record, counting down
        {10,
         20,
         10,
         {{1, 19},
          {2, 18},
          {3, 17},
          {4, 16},
          {5, 15},
          {6, 14},
          {7, 13},
          {8, 12},
          {9, 11},
          {10, 10}}},
    };
    // The cases share one file, so each gets its own pair of table names: S0 and D0, then S1 and
    // D1.
    std::int32_t round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        const std::string src = "S" + std::to_string(round), dst = "D" + std::to_string(round);
        ++round;
        MakeNumbered(src, c.rows);
        MakeNumbered(dst, 0);
        TZEMTable source, dest;
        Open(source, src);
        Open(dest, dst);
        std::vector<std::pair<std::int64_t, std::int32_t>> calls;
        auto progress = [&](TComponent* sender, std::int32_t percent, bool& go) {
            // The sender is the source although the first argument of the call below is dest; that
            // argument serves to name the table in the log, as the failure tests show.
            EXPECT_EQ(sender, &source);
            calls.emplace_back(dest.RecordCount(), percent);
            go = true;
        };
        std::string log;
        bool go = true;
        EXPECT_TRUE(
            CopyRecords(&dest, source, dest, log, go, false, false, progress, c.start, c.end));
        if (c.callCount != 0) {
            EXPECT_EQ(calls.size(), c.callCount);
            // The 91st call comes at record 1 + 90 * 11 = 991, and 99.1 percent rounds to 99.
            EXPECT_EQ(calls.back(), (std::pair<std::int64_t, std::int32_t>{991, 99}));
            // The minimum keeps resize from growing a list that came out too short, which would
            // pad it with zero pairs and blur the mismatch.
            calls.resize(std::min(calls.size(), c.calls.size()));
        }
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(dest.RecordCount(), c.rows);
        EXPECT_EQ(log, "");
    }
}

TEST_F(CopyRecordsTest, HandlerStopsTheCopy) {
    MakeNumbered("Src", 50);
    MakeNumbered("Dst", 0);
    Open(source_, "Src");
    Open(dest_, "Dst");
    // Four steps on from the first record put the source on number 5, which the last check expects
    // again after the stop.
    source_.MoveBy(4);
    std::string log = "earlier\r\n";
    bool go = true;
    // Calls come after records 1, 7 and 13.
    auto stopAt13 = [&](TComponent*, std::int32_t, bool& more) { more = dest_.RecordCount() < 13; };
    EXPECT_FALSE(CopyRecords(&dest_, source_, dest_, log, go, false, false, stopAt13, 0, 10));
    EXPECT_EQ(dest_.RecordCount(), 13);
    EXPECT_EQ(log, "earlier\r\nTerminated by User.\r\n");
    EXPECT_EQ(source_.Fields(0).GetAsString(), "5");  // back where it was
}

TEST_F(CopyRecordsTest, FailingFieldsAreLoggedAndNullOrPassedOn) {
    MakeTable("Src", {{"Number", aftLargeInt}, {"Text", aftString, 20}},
              {{1, "7"}, {2, "seven"}, {3, "8"}});
    MakeTable("Dst", {{"Number", aftLargeInt}, {"Text", aftInteger}});
    Open(source_, "Src");
    Open(dest_, "Dst");
    // Starting from the last record shows that the copy rewinds the source: all three rows arrive,
    // and it is back on 3 afterwards.
    source_.Last();
    const std::string line =
        "Error copying table \"Dst\". Record #2, field 'Text' was copied with Null value due "
        "to "
        "error: ";

    std::string log;
    bool go = true;
    // With the sixth argument true a failing field becomes null and the copy goes on, yet the
    // result is false even though every record arrived.
    EXPECT_FALSE(CopyRecords(&dest_, source_, dest_, log, go, true, false, nullptr, 0, 100));
    EXPECT_EQ(Texts(dest_), (std::vector<std::string>{"7", "NULL", "8"}));
    EXPECT_EQ(log.rfind(line, 0), 0u) << log;
    // "Record #" occurs inside the expected prefix itself, so the search for a second one starts
    // behind it.
    EXPECT_EQ(log.find("Record #", line.size()), std::string::npos) << "one line only";
    EXPECT_EQ(source_.Fields(0).GetAsString(), "3");

    dest_.Close();
    dest_.EmptyTable();
    dest_.Open();
    // Messages are appended to the log, so without clearing it the prefix check below would see
    // the first run's text.
    log.clear();
    source_.First();
    // With the sixth argument false the error is both logged and raised. Passing the source as
    // first argument puts "Src" in the message.
    EXPECT_ANY_THROW(CopyRecords(&source_, source_, dest_, log, go, false, false, nullptr, 0, 0));
    // The failing record is cancelled; the one before it stays.
    EXPECT_EQ(Texts(dest_), (std::vector<std::string>{"7"}));
    EXPECT_EQ(log.rfind("Error copying table \"Src\". Record #2, field 'Text'", 0), 0u) << log;
    EXPECT_EQ(source_.Fields(0).GetAsString(), "1");
    EXPECT_EQ(dest_.State(), dsBrowse);
}

TEST_F(CopyRecordsTest, FailingRecordsAreCancelled) {
    MakeNumbered("Src", 3);
    MakeTable("Dst", {{"Number", aftLargeInt}, {"Text", aftString, 20}});
    Open(source_, "Src");
    Open(dest_, "Dst");
    // Posting the second record fails.
    dest_.BeforePost = [&](TDataSet& dataSet) {
        if (dataSet.Fields(0).GetAsString() == "2") throw EZEMException(12345, "refused");
    };
    std::string log;
    bool go = true;
    // No component as first argument makes the log name the table "unknown".
    EXPECT_FALSE(CopyRecords(nullptr, source_, dest_, log, go, true, false, nullptr, 0, 100));
    // An error in a single field costs just that value, but one while posting drops the whole
    // record: t2 is missing rather than null.
    EXPECT_EQ(Texts(dest_), (std::vector<std::string>{"t1", "t3"}));
    EXPECT_EQ(log.rfind("Error copying table \"unknown\". Record #2 was not imported due to error: "
                        "refused",
                        0),
              0u)
        << log;
    EXPECT_EQ(log.substr(log.size() - 4), "\r\n\r\n");
}

TEST_F(CopyRecordsTest, MatchingByStoredColumnFollowsARename) {
    MakeNumbered("Src", 2);
    MakeTable("Dst", {{"Number", aftLargeInt}, {"Label", aftString, 20}, {"Text", aftString, 20}});
    Open(source_, "Src");
    Open(dest_, "Dst");
    // Only the name in the definition changes; no restructure is run, so the stored column is
    // still Text.
    source_.RestructureFieldDefs.GetItem(1)->Name = "Label";
    std::string log;
    bool go = true;
    // With the seventh argument true, the target's Label takes the source column that the renamed
    // definition stands for, and the target's Text, left without a counterpart, stays null.
    EXPECT_TRUE(CopyRecords(&source_, source_, dest_, log, go, false, true, nullptr, 0, 100));
    dest_.First();
    EXPECT_EQ(dest_.FieldByName("Label").GetAsString(), "t1");
    EXPECT_TRUE(dest_.FieldByName("Text").IsNull());

    // By name the renamed column finds nothing of its name.
    dest_.Close();
    dest_.EmptyTable();
    dest_.Open();
    EXPECT_TRUE(CopyRecords(&source_, source_, dest_, log, go, false, false, nullptr, 0, 100));
    dest_.First();
    EXPECT_TRUE(dest_.FieldByName("Label").IsNull());
    EXPECT_EQ(dest_.FieldByName("Text").GetAsString(), "t1");
}

TEST_F(CopyRecordsTest, ImportBuildsATableFromATable) {
    MakeNumbered("Src", 3);
    Open(source_, "Src");
    source_.Close();
    source_.AddIndex("ByText", "Text", 0);
    source_.Open();
    TZEMTable imported;
    // Nothing named "Imp" exists yet: ImportTable creates the table, copies the records and the
    // index and leaves it closed.
    file_.Attach(imported, "Imp");
    std::vector<std::string> events;
    imported.BeforeImport = [&](TDataSet&) { events.push_back("before"); };
    imported.AfterImport = [&](TDataSet&) { events.push_back("after"); };
    std::string log;
    EXPECT_TRUE(imported.ImportTable(source_, log));
    EXPECT_EQ(log, "");
    EXPECT_EQ(events, (std::vector<std::string>{"before", "after"}));
    EXPECT_FALSE(imported.GetActive());
    imported.Open();
    EXPECT_EQ(Texts(imported), (std::vector<std::string>{"t1", "t2", "t3"}));
    EXPECT_NE(imported.IndexDefs().FindDef("ByText"), nullptr);

    // A table that cannot be made is logged, not raised.
    imported.Close();
    TZEMTable nameless;
    file_.Attach(nameless, "");
    EXPECT_FALSE(nameless.ImportTable(source_, log));
    EXPECT_EQ(log.rfind("Error importing table. Cannot create table due to error: ", 0), 0u);
}

TEST_F(CopyRecordsTest, ImportBuildsATableFromAQueryResult) {
    RegisterSqlExpressionParser();
    testing::StandInCommands commands;
    MakeNumbered("Bill", 4);
    TZEMQuery query;
    query.SetDatabaseName("db");
    query.SetSQL("SELECT Bill");
    query.Open();
    TZEMTable imported;
    file_.Attach(imported, "Copy");
    std::string log;
    EXPECT_TRUE(imported.ImportTable(query, log)) << log;
    // The import leaves its table closed, so it is opened before reading; the four texts are the
    // rows of Bill, carried over by the query.
    imported.Open();
    EXPECT_EQ(Texts(imported), (std::vector<std::string>{"t1", "t2", "t3", "t4"}));
}

}  // namespace
}  // namespace orlo::engine
