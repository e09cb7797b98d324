// The query component over the real statement processor with stand-in statements: the
// parameter list the text gives, parameter values and types as the statements receive
// them, RowsAffected through preparing and unpreparing, errors of each step, opening a
// result (SilentMode restored on every path), and a detail query following its master.
#include "engine/components/query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/framework/data_source.h"
#include "engine/components/framework/database_error.h"
#include "engine/components/framework/field.h"
#include "engine/components/table.h"
#include "engine/sql/sql_registration.h"
#include "tests/engine/components/component_test_util.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/stand_in_commands.h"
#include "tests/support/engine_error.h"

namespace orlo::engine {
namespace {

using orlo::test::RaisedEngineError;
using testing::StandIns;

TVariantValue Value(std::uint16_t type, std::int64_t integer, double real = 0,
                    const std::string& text = "") {
    TVariantValue value;
    value.VType = type;
    value.Integer = integer;
    value.Real = real;
    value.Ansi = text;
    return value;
}

class QueryTest : public ::testing::Test {
  protected:
    QueryTest() {
        RegisterSqlExpressionParser();
        auto session = file_.storage.Connect();
        for (const char* table : {"Bill", "Item"}) {
            testing::CursorDatabase::CreateTable(*session, table);
        }
        testing::OpenCursor bills(*session, "Bill");
        // Bill gets the records 1 to 3 with the texts bill1 to bill3, in the order the opening and
        // master tests expect to meet them.
        for (std::int64_t n : {1, 2, 3}) bills.Insert(n, "bill" + std::to_string(n));
        testing::OpenCursor items(*session, "Item");
        for (std::int64_t n : {1, 1, 2}) items.Insert(n, "item");
        query_.SetDatabaseName("db");
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (std::int32_t i = 0; i < query_.Params().Count(); ++i) {
            names.push_back(query_.Params()[i].Name);
        }
        return names;
    }

    testing::StandInCommands commands_;
    testing::TableFile file_;
    TZEMQuery query_;
};

TEST_F(QueryTest, ParamsAreTheNamesARunBinds) {
    struct Case {
        const char* text;
        std::vector<std::string> names;
    };
    // Names are matched without regard to case and over all statements of the text: in the second
    // case :x and :X give one parameter, spelled as first met, and :y of the DELETE joins the same
    // list. Unnamed ones are numbered from 1.
    const Case cases[] = {
        {"SELECT Bill WHERE a = :A AND b = :b2", {"A", "b2"}},
        {"UPDATE :x + :X; DELETE :y", {"x", "y"}},
        // A colon between double quotes, in quotes, brackets or comments makes none.
        {"UPDATE \":\" ':q' [:r] -- :t\n /* :u */ :v", {"v"}},
        {"UPDATE ? ?", {"Param1", "Param2"}},
        {"UPDATE :\"my param\"", {"my param"}},
        {"UPDATE 1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        query_.SetSQL(c.text);
        EXPECT_EQ(Names(), c.names);
    }
}

TEST_F(QueryTest, ChangedTextKeepsValuesOfNamesThatStay) {
    query_.SetSQL("UPDATE :a :b");
    query_.ParamByName("a").SetValue(Value(varInteger, 7));
    query_.ParamByName("b").SetValue(Value(varInteger, 8));
    // The new list is c, A. A finds the old a despite its case and keeps 7 under the new spelling,
    // c starts as null, and b is dropped together with its 8.
    query_.SetSQL("UPDATE :c :A");
    EXPECT_EQ(Names(), (std::vector<std::string>{"c", "A"}));
    EXPECT_EQ(query_.ParamByName("A").GetValue().Integer, 7);
    EXPECT_TRUE(query_.ParamByName("c").IsNull());
    EXPECT_THROW(query_.ParamByName("b"), EDatabaseError);

    // With ParamCheck off a new text leaves the list alone, so z is not added and the old names
    // stay.
    query_.ParamCheck = false;
    query_.SetSQL("UPDATE :z");
    EXPECT_EQ(Names(), (std::vector<std::string>{"c", "A"}));
}

TEST_F(QueryTest, ParametersReachTheStatementsWithTheirTypes) {
    query_.SetSQL("UPDATE :i :s :t :d :n :b :u");
    query_.ParamByName("i").SetValue(Value(varInteger, 5));
    query_.ParamByName("s").SetValue(Value(varString, 0, 0, "abc"));
    TParam& time = query_.ParamByName("t");
    // The variant only says varDate; DataType decides that 0.75 arrives as a TIME and not as a
    // date.
    time.DataType = ftTime;
    time.SetValue(Value(varDate, 0, 0.75));     // 18:00
    query_.ParamByName("d").DataType = ftDate;  // a typed null
    query_.ParamByName("n").DataType = ftInteger;
    TParam& blob = query_.ParamByName("b");
    blob.DataType = ftBlob;
    blob.SetValue(Value(varString, 0, 0, "x\xff\x01y"));
    query_.ExecSQL();
    // One statement gives one log entry. A parameter with a type but no value arrives as a typed
    // NULL, u with neither arrives as Unknown, and the BLOB bytes outside plain text come through
    // unchanged.
    ASSERT_EQ(StandIns().Done.size(), 1u);
    EXPECT_EQ(StandIns().Done[0],
              "UPDATE i=INTEGER:5 s=STRING:abc t=TIME:0.750000 d=DATE:NULL n=INTEGER:NULL "
              "b=BLOB:x\xff\x01y u=Unknown:NULL");

    // A cursor is no type a statement can take, so the run raises an engine error even though the
    // parameter is null.
    query_.ParamByName("u").DataType = ftCursor;
    const EZEMException e = RaisedEngineError([&] { query_.ExecSQL(); });
    EXPECT_EQ(e.NativeError(), 30289);
}

TEST_F(QueryTest, RowsAffectedThroughPreparing) {
    EXPECT_EQ(query_.RowsAffected(), -1);
    // The count is summed over the statements of one run: 3 + 4 gives 7.
    query_.SetSQL("UPDATE 3;\nDELETE 4");
    query_.ExecSQL();
    // ExecSQL leaves the query unprepared with the count stored.
    EXPECT_FALSE(query_.GetPrepared());
    EXPECT_EQ(query_.RowsAffected(), 7);
    EXPECT_EQ(StandIns().Done, (std::vector<std::string>{"UPDATE 3", "DELETE 4"}));

    // Each count fits 32 bits, but their sum of 4000000000 is above 2147483647, so the total has
    // to be kept in 64 bits.
    query_.SetSQL("UPDATE 2000000000; DELETE 2000000000");
    // The stored count stays until the next run prepares.
    EXPECT_EQ(query_.RowsAffected(), 7);
    query_.ExecSQL();
    EXPECT_EQ(query_.RowsAffected(), 4000000000LL);

    // Opened: read from the runner while prepared; a result leaves no stored count.
    query_.SetSQL("DELETE 5; SELECT Bill");
    // Only the DELETE adds to the count. Close unprepares the query and the count goes with its
    // runner, which is why -1 comes back instead of 5.
    query_.Open();
    EXPECT_TRUE(query_.GetPrepared());
    EXPECT_EQ(query_.RowsAffected(), 5);
    query_.Close();
    EXPECT_FALSE(query_.GetPrepared());
    EXPECT_EQ(query_.RowsAffected(), -1);
}

TEST_F(QueryTest, ErrorsOfEachStep) {
    struct Case {
        const char* what;
        const char* text;
        std::int32_t code;
        std::vector<std::string> done;
    };
    // A run stops at the first statement that fails. In the last case UPDATE 1 and DELETE 2 have
    // run and stay in the log, while UPDATE 4 is never reached.
    const Case cases[] = {
        {"no text", "", 20034, {}},
        {"a text of one character", "x", 30142, {}},
        {"an error in statement 3",
         "UPDATE 1; DELETE 2; DELETE x; UPDATE 4",
         10406,
         {"UPDATE 1", "DELETE 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log goes on growing from run to run, so it is emptied for each case.
        StandIns().Done.clear();
        query_.SetSQL(c.text);
        const EZEMException e = RaisedEngineError([&] { query_.ExecSQL(); });
        EXPECT_EQ(e.NativeError(), c.code) << e.what();
        EXPECT_EQ(StandIns().Done, c.done);
        EXPECT_FALSE(query_.GetPrepared());
        EXPECT_EQ(query_.Database(), nullptr);  // the database-use flag is gone too
    }

    query_.SetSQL("SELECT Bill");
    query_.Open();
    // On an open query the two calls fail differently: Prepare raises an engine error with a code,
    // ExecSQL the framework's own database error.
    EXPECT_EQ(RaisedEngineError([&] { query_.Prepare(); }).NativeError(), 30141);
    EXPECT_EQ(testing::DatabaseErrorOf([&] { query_.ExecSQL(); }),
              "Cannot perform this operation on an open dataset");
    TDataSource own;
    // A source that shows the query itself would make it its own master, which is refused when the
    // source is set.
    own.SetDataSet(&query_);
    EXPECT_EQ(testing::DatabaseErrorOf([&] { query_.SetDataSource(&own); }),
              "Circular datalinks are not allowed");
}

TEST_F(QueryTest, OpeningShowsTheLastResultWithSilentModeRestored) {
    // Both starting values are tried, since a query that merely set SilentMode to a fixed value
    // afterwards would pass with one of them.
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent);
        file_.database.SilentMode = silent;
        query_.SetSQL("DELETE 1; SELECT Bill");
        query_.Open();
        EXPECT_EQ(file_.database.SilentMode, silent);
        EXPECT_TRUE(query_.ReadOnly);
        std::vector<std::string> texts;
        for (query_.First(); !query_.Eof(); query_.Next()) {
            texts.push_back(query_.FieldByName("Text").GetAsString());
        }
        EXPECT_EQ(texts, (std::vector<std::string>{"bill1", "bill2", "bill3"}));
        query_.Close();

        query_.SetSQL("SELECT Missing");
        EXPECT_THROW(query_.Open(), EZEMException);
        EXPECT_EQ(file_.database.SilentMode, silent);
        EXPECT_FALSE(query_.GetActive());

        // A last statement without a result gives nothing to show.
        query_.SetSQL("SELECT Bill; UPDATE 2");
        // Only the last statement counts: the earlier SELECT does give a result, but UPDATE 2 does
        // not, so opening fails and NoResultCursor tells why.
        EXPECT_EQ(RaisedEngineError([&] { query_.Open(); }).NativeError(), 20001);
        EXPECT_TRUE(query_.NoResultCursor());
        EXPECT_EQ(file_.database.SilentMode, silent);
    }
}

TEST_F(QueryTest, ReadOnlyResultIsRefreshedByRunningAgain) {
    query_.SetSQL("SELECT Bill");
    query_.Open();
    // The log holds the statement twice afterwards, once from Open and once from Refresh, and the
    // query stays active.
    query_.Refresh();
    EXPECT_EQ(StandIns().Done, (std::vector<std::string>{"SELECT Bill", "SELECT Bill"}));
    EXPECT_TRUE(query_.GetActive());
}

TEST_F(QueryTest, DetailFollowsItsMaster) {
    TZEMTable master;
    file_.Attach(master, "Bill");
    master.Open();
    TDataSource source;
    source.SetDataSet(&master);
    query_.SetSQL("SELECT Item :Number");
    query_.SetDataSource(&source);
    // Opening runs the query once with the master's first record, and each Next runs it again. The
    // parameter Number takes both value and type from the master's field of that name, hence
    // LARGEINT without any type set here.
    query_.Open();
    master.Next();
    master.Next();
    EXPECT_EQ(StandIns().Done, (std::vector<std::string>{"SELECT Item Number=LARGEINT:1",
                                                         "SELECT Item Number=LARGEINT:2",
                                                         "SELECT Item Number=LARGEINT:3"}));
    master.SetKey();  // editing a key is no move
    EXPECT_EQ(StandIns().Done.size(), 3u);
    master.Cancel();
    // The master stood on 3, so this move leads to 2 and runs the detail once more.
    master.Prior();
    EXPECT_EQ(StandIns().Done.back(), "SELECT Item Number=LARGEINT:2");

    std::vector<TField*> masterFields, detailFields;
    // The link is found by parameter name: Number is looked up among the master's fields and among
    // those of the query's result, giving one pair.
    query_.GetDetailLinkFields(masterFields, detailFields);
    ASSERT_EQ(masterFields.size(), 1u);
    EXPECT_EQ(masterFields[0], master.FindField("Number"));
    ASSERT_EQ(detailFields.size(), 1u);
    EXPECT_EQ(detailFields[0], query_.FindField("Number"));

    // A master without the parameter's field is the framework's error.
    query_.Close();
    // Setting the text raises nothing yet; the master's fields are searched for Other when the
    // query opens.
    query_.SetSQL("SELECT Item :Other");
    EXPECT_EQ(testing::DatabaseErrorOf([&] { query_.Open(); }), "Field 'Other' not found");
}

}  // namespace
}  // namespace orlo::engine
