// The statement processor: dispatch errors with their places, statements run one by one in
// text order, row counts summed in 64 bits, one command alive at a time, and the last
// statement's cursor handed back on its first record. Stand-in commands registered for the
// test make the runs observable without the real statement classes.
#include "engine/sql/sql_processor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/parsing/lexer.h"
#include "tests/engine/sql/sql_test_table.h"
#include "tests/engine/sql/stand_in_commands.h"
#include "tests/support/engine_error.h"

namespace orlo::engine {
namespace {

using orlo::test::RaisedEngineError;

using testing::StandIns;

// Member order matters here: processor_ is declared last and so destroyed first, and the last
// command it keeps goes before the table whose cursor that command hands out.
class SqlProcessorTest : public ::testing::Test {
  protected:
    SqlProcessorTest() : people_("MEMORY", testing::Indexes::None), processor_(nullptr) {
        for (std::int32_t id : {1, 2, 3}) people_.Insert({id, "n", "c", id, 1.0, "2020-01-01"});
        StandIns().Result = &people_.Cursor();
    }
    // Gives back null when the last statement yields no cursor; a statement that fails raises out
    // of here.
    TZEMLocalCursor* Run(const std::string& text) {
        processor_.SetSQL(text);
        return processor_.Execute();
    }

    testing::StandInCommands commands_;
    testing::PeopleTable people_;
    TZEMLocalSQLProcessor processor_;
};

TEST_F(SqlProcessorTest, DispatchErrorsNameTheirTokenAndPlace) {
    struct Case {
        const char* what;
        const char* text;
        std::int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"empty text", "", 30145, "Blank SQL command"},
        {"blanks, separators and comments", " ;\n -- x\n/* y */ ;", 30145, "Blank SQL command"},
        {"CREATE VIEW", "CREATE VIEW v", 30147,
         "Object type keyword expected, but 'VIEW' found at line 1, column 8"},
        {"CREATE alone", "\n  CREATE", 30148,
         "Unexpected end of SQL command found at line 2, column 3"},
        {"DROP of a name", "DROP x", 30149,
         "Object type keyword expected, but 'x' found at line 1, column 6"},
        {"DROP alone", "DROP", 30150, "Unexpected end of SQL command found at line 1, column 1"},
        {"ALTER INDEX", "ALTER INDEX i", 30151,
         "Object type keyword expected, but 'INDEX' found at line 1, column 7"},
        {"ALTER alone", "ALTER", 30152, "Unexpected end of SQL command found at line 1, column 1"},
        {"RENAME alone", "RENAME", 30353,
         "Unexpected end of SQL command found at line 1, column 1"},
        {"RENAME TABLE alone", "RENAME TABLE", 30353,
         "Unexpected end of SQL command found at line 1, column 8"},
        {"another reserved word", "WHERE x", 30153,
         "SQL token expected, but 'WHERE' found at line 1, column 1"},
        {"a statement not registered", "INSERT INTO t", 30153,
         "SQL token expected, but 'INSERT' found at line 1, column 1"},
        {"a name", "foo", 30154, "SQL token expected, but 'foo' found at line 1, column 1"},
        {"a number", "DELETE 1; 42", 30154,
         "SQL token expected, but '42' found at line 1, column 11"},
        {"a query followed by more", "SELECT x\n  y", 20260,
         "End of SQL command expected, but 'y' found at line 2, column 3"},
        {"a query statement ends too early", "SELECT", 30161,
         "Unexpected end of SQL command found at line 1, column 1"},
    };
    // INSERT stands for a kind without a maker.
    const TSQLCommandMaker insert = RegisterSQLCommand(TSQLStatementKind::Insert, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EZEMException e = RaisedEngineError([&] { Run(c.text); });
        EXPECT_EQ(e.NativeError(), c.code);
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // Puts back the maker that the first call returned; with null left in place, a later INSERT
    // would fail with 30153 as in the case above.
    RegisterSQLCommand(TSQLStatementKind::Insert, insert);
}

TEST_F(SqlProcessorTest, RowCountsOfAllStatementsAddUp) {
    struct Case {
        const char* text;
        std::int64_t rows;
        bool cursor;
    };
    // Each count of 2000000000 fits a signed 32-bit integer, whose limit is 2147483647, and only
    // the sum passes it. The cursor follows the last statement alone: SELECT before DELETE gives
    // none, though the 5 rows still count.
    const Case cases[] = {
        {"UPDATE 3; DELETE 4", 7, false},
        {"DELETE 2; SELECT x", 2, true},
        {"SELECT x; DELETE 5", 5, false},
        // Beyond 32 bits: two statements of two thousand million rows each.
        {"DELETE 2000000000; UPDATE 2000000000", 4000000000LL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TZEMLocalCursor* cursor = Run(c.text);
        EXPECT_EQ(processor_.RowsAffected, c.rows);
        EXPECT_EQ(cursor != nullptr, c.cursor);
    }
    // A new run starts its count from nothing.
    Run("DELETE 1");
    EXPECT_EQ(processor_.RowsAffected, 1);
}

TEST_F(SqlProcessorTest, LastStatementsCursorComesBackOnItsFirstRecord) {
    for (const char* text : {"SELECT x", "DELETE 1; (SELECT y)", "( SELECT z ) ;"}) {
        SCOPED_TRACE(text);
        TZEMLocalCursor* cursor = Run(text);
        // Stops the test on a mismatch, so that a null cursor is not followed below.
        ASSERT_EQ(cursor, &people_.Cursor());
        // Standing before the first record: the next read gives it.
        EXPECT_EQ(cursor->GetRecord(1), 0);
        EXPECT_EQ(people_.CurrentId(), 1);
        EXPECT_TRUE(processor_.ResultReadOnly);
        // The last command stays for the query component to read.
        ASSERT_NE(processor_.LastCommand(), nullptr);
        EXPECT_EQ(processor_.LastCommand()->GetResultCursor(), cursor);
    }
}

TEST_F(SqlProcessorTest, StatementsRunInOrderUntilOneFails) {
    struct Case {
        const char* what;
        const char* text;
        std::int32_t code;
        std::vector<std::string> done;
    };
    // The failures differ in what ran before them. A wrong statement is met when its turn comes,
    // so DELETE x leaves DELETE 1 and UPDATE 2 done and DELETE 4 undone. An unclosed quote or a
    // parameter without a value stops the run before its first statement, even when it stands in
    // the last one, and Done stays empty.
    const Case cases[] = {
        {"a parse error in statement 3",
         "DELETE 1;\nUPDATE 2;\nDELETE x;\nDELETE 4",
         10406,
         {"DELETE 1", "UPDATE 2"}},
        {"an unknown statement 2", "UPDATE 1; GRANT x; DELETE 2", 30153, {"UPDATE 1"}},
        {"a lexical error in the last statement", "DELETE 1; UPDATE 'open", 30061, {}},
        {"a missing parameter", "DELETE 1; SELECT x WHERE y = ?", 30358, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StandIns().Done.clear();
        const EZEMException e = RaisedEngineError([&] { Run(c.text); });
        EXPECT_EQ(e.NativeError(), c.code) << e.what();
        EXPECT_EQ(StandIns().Done, c.done);
    }
}

TEST_F(SqlProcessorTest, OneCommandAliveAtATime) {
    Run("DELETE 1; UPDATE 2; DELETE 3; SELECT x");
    EXPECT_EQ(StandIns().MostAlive, 1);
    EXPECT_EQ(StandIns().Alive, 1);  // the last command is kept after the run
    processor_.SetSQL("DELETE 4");
    processor_.Execute();
    // The second run starts while SELECT x is still kept. A peak of 1 shows that the kept command
    // is gone before DELETE 4 is made.
    EXPECT_EQ(StandIns().MostAlive, 1);
}

}  // namespace
}  // namespace orlo::engine
