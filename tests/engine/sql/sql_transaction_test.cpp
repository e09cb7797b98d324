// The transaction statements through the statement processor: parse errors, the FLUSH
// request among any words after COMMIT, errors of the database component passed on, and
// what a rollback undoes (a TRUNCATE among them) in texts of several statements.
#include "engine/sql/statements/sql_transaction.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/components/framework/field.h"
#include "engine/sql/sql_processor.h"
#include "tests/engine/sql/ddl_test_database.h"
#include "tests/support/engine_error.h"

namespace orlo::engine {
namespace {

using orlo::test::RaisedEngineError;
using testing::SqlDatabase;

// Runs transaction statements against a table T holding the three rows 1 to 3, which the fixture
// builds afresh for each test. The tests look at three things: the error a text raises, the
// command object left by the parser, and the number of records that remain. They share the rule
// that no transaction may stay open from one case to the next, since the next text begins its own
// or expects none.
class TransactionTest : public ::testing::Test {
  protected:
    TransactionTest() {
        db_.Run("CREATE TABLE T (A INTEGER)");
        TZEMTable table;
        table.SetDatabaseName("db");
        table.SetTableName("T");
        table.Open();
        // The rows are posted before a test starts its transaction, so a rollback there cannot
        // take them away.
        for (int i = 1; i <= 3; ++i) {
            table.Append();
            table.FieldByName("A").SetAsInteger(i);
            table.Post();
        }
        table.Close();
    }
    SqlDatabase db_;
};

TEST_F(TransactionTest, ParseAndDatabaseErrors) {
    struct Case {
        const char* sql;
        // Zero marks an error expected without a native code; for it only the start of the message
        // is compared.
        std::int32_t code;
        const char* message;  // the start of the message
    };
    const Case cases[] = {
        {"START", 30459, "Unexpected end of SQL command found at line 1, column 1"},
        {"START WORK", 30460, "Token 'TRANSACTION' expected, but 'WORK' found at line 1, column 7"},
        {"COMMIT", 20229, "Database is not within a transaction. Cannot perform operation"},
        {"ROLLBACK WORK", 20229, "Database is not within a transaction. Cannot perform operation"},
        {"START TRANSACTION; START TRANSACTION", 0, "Database is already within a transaction"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // Stays in place if Run raises nothing. The code is then 0 as well, which would match a
        // case expecting 0, so the message is what tells the two apart.
        std::string message = "(nothing raised)";
        std::int32_t code = 0;
        try {
            db_.Run(c.sql);
        } catch (const EZEMException& e) {
            code = e.NativeError();
            message = testing::MessageOf(e);
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_EQ(code, c.code);
        if (c.code != 0) {
            EXPECT_EQ(message, c.message);
        } else {
            EXPECT_NE(message, "(nothing raised)");
            // rfind with position 0 can only match at the very start, so this is a prefix test.
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        }
        // In the last case the first START TRANSACTION succeeds and the second raises, which
        // leaves a transaction open that would spoil whatever ran next.
        if (db_.Database().InTransaction()) db_.Database().Rollback();
    }
}

TEST_F(TransactionTest, CommitReadsFlushAmongAnyWords) {
    struct Case {
        const char* sql;
        bool flush;
    };
    // FLUSH counts in any letter case and at any place after COMMIT, but a quoted 'FLUSH' is a
    // string and not the word.
    const Case cases[] = {
        {"COMMIT", false},           {"COMMIT WORK", false},    {"COMMIT WORK FLUSH", true},
        {"COMMIT flush WORK", true}, {"COMMIT 'FLUSH'", false},
    };
    TZEMQuery query;
    query.SetDatabaseName("db");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        TZEMLocalSQLProcessor processor(&query);
        // COMMIT outside a transaction raises error 20229, so each text opens one first.
        processor.SetSQL(std::string("START TRANSACTION; ") + c.sql);
        processor.Execute();
        // COMMIT is the last statement of the text, so its command is the one to be found here.
        // The cast gives null for any other type, and the ASSERT stops before the pointer is used.
        auto* commit = dynamic_cast<TZEMSQLCommit*>(processor.LastCommand());
        ASSERT_NE(commit, nullptr);
        EXPECT_EQ(commit->FlushGiven, c.flush);
        EXPECT_FALSE(db_.Database().InTransaction());
    }
}

TEST_F(TransactionTest, RollbackUndoesTheStatementsSinceStart) {
    struct Case {
        const char* sql;
        std::int64_t records;
    };
    // The order matters: both cases work on the same T. The rollback must leave 3 records for the
    // second case, whose commit empties the table for good; swapped, the rollback case would find
    // 0.
    const Case cases[] = {
        {"START TRANSACTION; TRUNCATE T; ROLLBACK", 3},
        {"START TRANSACTION; TRUNCATE TABLE T; COMMIT FLUSH", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(db_.Run(c.sql), 0);
        EXPECT_EQ(db_.RecordCount("T"), c.records);
        EXPECT_FALSE(db_.Database().InTransaction());
    }
}

}  // namespace
}  // namespace orlo::engine
