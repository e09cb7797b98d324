// INSERT, UPDATE and DELETE through the statement processor over a database file: seeded
// sequences compared with SQLite (equal tables and affected-row counts after each
// statement), the refusals that keep a mistyped or over-wide statement from changing
// anything, and the parse errors with their codes and positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/engine_error.h"
#include "engine/components/query.h"
#include "engine/sql/functions/random_generator.h"
#include "engine/sql/sql_processor.h"
#include "engine/sql/sql_registration.h"
#include "engine/sql/statements/sql_write_lock.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/keyed_table.h"
#include "tests/engine/sql/operator_results.h"
#include "tests/support/engine_error.h"
#include "tests/support/forked_child.h"
#include "tests/support/sqlite_oracle.h"
#include "tests/support/thread_waits.h"

namespace orlo::engine {
namespace {

using test::RaisedEngineError;

// T(ID, K, S) with an index on K, and a second table U(ID, K) for the refused forms.
class DmlFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterSqlExpressionParser();
        MakeTable("T", true);
        MakeTable("U", false);
        query_.SetDatabaseName("db");
    }
    void MakeTable(const std::string& name, bool withText) {
        TZEMTable create;
        file_.Attach(create, name);
        create.FieldDefs().Add("ID", ftInteger, 0);
        create.FieldDefs().Add("K", ftInteger, 0);
        if (withText) create.FieldDefs().Add("S", ftString, 12);
        create.CreateTable();
        create.AddIndex("IK", "K", 0);
        oracle_.Execute("CREATE TABLE " + name + " (ID INTEGER, K INTEGER" +
                        (withText ? ", S TEXT)" : ")"));
        oracle_.Execute("CREATE INDEX I" + name + " ON " + name + " (K)");
    }

    // Runs the text in both; the engine's affected rows, checked against changes().
    void Both(const std::string& text) {
        SCOPED_TRACE(text);
        const std::int64_t affected = Run(text);
        oracle_.Execute(text);
        EXPECT_EQ(affected, oracle_.Integers("SELECT changes()").at(0));
    }
    std::int64_t Run(const std::string& text) {
        processor_.SetSQL(text);
        processor_.Execute();
        return processor_.RowsAffected;
    }
    std::vector<std::string> EngineTable(const std::string& name) {
        TZEMTable table;
        file_.Attach(table, name);
        table.Open();
        std::vector<std::string> rows = testing::ResultRows(table);
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    std::vector<std::string> OracleTable(const std::string& name) {
        std::vector<std::string> rows = oracle_.Rows("SELECT * FROM " + name);
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    struct Started {
        Started() { EngineStartup(); }
    } started_;
    testing::TableFile file_;
    TZEMQuery query_;
    TZEMLocalSQLProcessor processor_{&query_};
    test::SqliteOracle oracle_;
};

// Random statements of every form; after each the tables and counts agree. The UPDATE of
// the indexed column that its own WHERE selects on must change each row once.
TEST_F(DmlFixture, SeededSequencesAgreeWithSqlite) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto number = [&](int below) { return static_cast<int>(random() % below); };
        Both("DELETE FROM T");
        int nextId = 1;
        for (int step = 0; step < 60; ++step) {
            std::string text;
            switch (number(8)) {
                case 0:
                case 1: {
                    text = "INSERT INTO T VALUES ";
                    for (int rows = 1 + number(3); rows > 0; --rows) {
                        text += "(" + std::to_string(nextId++) + ", " +
                                std::to_string(number(20) - 5) + ", 's" +
                                std::to_string(number(9)) + "')" + (rows > 1 ? ", " : "");
                    }
                    break;
                }
                case 2:
                    text = "INSERT INTO T (K, ID) VALUES (" + std::to_string(number(20)) + ", " +
                           std::to_string(nextId++) + ")";
                    break;
                case 3:
                    text = "INSERT INTO T (ID, K, S) SELECT ID + 1000, K, S FROM T WHERE K > " +
                           std::to_string(number(25));
                    break;
                case 4:
                    text = "UPDATE T SET K=K+1 WHERE K>0";
                    break;
                case 5:
                    text = "UPDATE T SET S='u" + std::to_string(number(9)) +
                           "', K=K-2 WHERE ID < " + std::to_string(number(nextId + 1));
                    break;
                case 6:
                    text = "DELETE FROM T WHERE K = " + std::to_string(number(20) - 5);
                    break;
                default:
                    text = "DELETE FROM T WHERE S = 's" + std::to_string(number(9)) + "' OR K < " +
                           std::to_string(number(4) - 4);
            }
            Both(text);
            ASSERT_EQ(EngineTable("T"), OracleTable("T")) << "after " << text;
        }
    }
}

// A WHERE that answers otherwise when asked again (RAND) changes each row it took once, none
// refused as deleted by another process nor asked again; the counts are what the table holds
// afterwards (seed 20261215). A WHERE reading the table it deletes from is asked of the rows
// as they stood.
TEST_F(DmlFixture, ConditionsAnsweringAnewChangeEachRowTheyTook) {
    constexpr int kRows = 200;
    std::string insert = "INSERT INTO T VALUES ";
    for (int i = 1; i <= kRows; ++i) {
        insert += "(" + std::to_string(i) + ", " + std::to_string(i % 7) + ", 's')" +
                  (i < kRows ? ", " : "");
    }
    TZEMRandomGenerator::ForThread().Seed(20261215);
    Both(insert);
    Both("DELETE FROM T WHERE K > (SELECT AVG(K) FROM T) AND ID > 150");
    EXPECT_EQ(EngineTable("T"), OracleTable("T"));
    const std::int64_t left = static_cast<std::int64_t>(EngineTable("T").size());
    const std::int64_t updated = Run("UPDATE T SET S = 'u' WHERE RAND(2) = 0");
    EXPECT_GT(updated, 0);
    EXPECT_LT(updated, left);
    EXPECT_EQ(Run("UPDATE T SET K = K WHERE S = 'u'"), updated);
    // Each row taken with odds of one half: fewer than nine in ten of them at odds of 10^-20.
    const std::int64_t deleted = Run("DELETE FROM T WHERE RAND(2) = 0");
    EXPECT_GT(deleted, 0);
    EXPECT_LT(deleted, left * 9 / 10);
    EXPECT_EQ(static_cast<std::int64_t>(EngineTable("T").size()), left - deleted);
}

// Statements that must fail without changing anything: the table and the counts as before.
TEST_F(DmlFixture, RefusedStatementsChangeNothing) {
    Both("INSERT INTO T VALUES (1, 1, 'a'), (2, 2, 'b'), (3, 3, 'c')");
    Both("INSERT INTO U VALUES (1, 1), (2, 2)");
    struct Case {
        const char* what;
        const char* text;
        std::int32_t code;
        const char* position;
    } cases[] = {
        {"a mistyped WHERE is no alias", "DELETE FROM T WHRE ID=1", 20260,
         "'ID' found at line 1, column 20"},
        {"a mistyped AND keeps its second half", "DELETE FROM T WHERE ID=1 ANDD K=2", 20260,
         "line 1, column 26"},
        {"an UPDATE's leftover tokens", "UPDATE T SET K=5 WHERE ID=1 ANDD K=2", 20260,
         "line 1, column 29"},
        {"a join", "DELETE FROM T INNER JOIN U ON T.ID=U.ID", 20260, "line 1, column 15"},
        {"two FROM entries", "DELETE FROM T, U", 20260, "line 1, column 14"},
        {"a derived table", "DELETE FROM (SELECT * FROM T) X", 20260, "line 1, column 13"},
        {"grouping", "DELETE FROM T GROUP BY K", 20260, "line 1, column 15"},
        {"HAVING after an UPDATE's WHERE", "UPDATE T SET K=1 WHERE ID>0 HAVING K>0", 20260,
         "line 1, column 29"},
        {"a short later VALUES row", "INSERT INTO T (ID, K) VALUES (7, 7), (8)", 20259,
         "2 <> 1. Found at line 1, column 38"},
        {"a long later VALUES row", "INSERT INTO T (ID, K) VALUES (7, 7), (8, 8, 'x')", 20259,
         "2 <> 3. Found at line 1, column 38"},
        {"a query with fewer columns", "INSERT INTO T (ID, K, S) SELECT ID, K FROM U", 20259,
         "3 <> 2"},
        {"a query wider than the table", "INSERT INTO U SELECT * FROM T", 20259, "2 <> 3"},
        {"a VALUES row wider than the table, after one that fits",
         "INSERT INTO U VALUES (7, 7), (8, 8, 'x')", 20259, "2 <> 3. Found at line 1, column 30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EZEMException error = RaisedEngineError([&] { Run(c.text); });
        EXPECT_EQ(error.NativeError(), c.code);
        EXPECT_NE(std::string(error.what()).find(c.position), std::string::npos) << error.what();
        EXPECT_EQ(EngineTable("T"), OracleTable("T"));
        EXPECT_EQ(EngineTable("U"), OracleTable("U"));
    }
}

// Parse errors: code and message with the position of the offending token.
TEST_F(DmlFixture, ParseErrorsNameCodeAndPosition) {
    struct Case {
        const char* text;
        std::int32_t code;
        const char* message;
    } cases[] = {
        {"INSERT", 30205, "Unexpected end of SQL command found at line 1, column 1"},
        {"INSERT T VALUES (1)", 30206, "Token 'INTO' expected, but 'T' found at line 1, column 8"},
        {"INSERT INTO , VALUES (1)", 30207,
         "Table name expected, but ',' found at line 1, column 13"},
        {"INSERT INTO T", 30209, "Unexpected end of SQL command found at line 1, column 13"},
        {"INSERT INTO T (ID K) VALUES (1)", 30212,
         "')' or ',' symbol expected, but 'K' found at line 1, column 19"},
        {"INSERT INTO T (1) VALUES (1)", 2156,
         "Field name expected, but '1' found at line 1, column 16"},
        {"INSERT INTO T VALUES 1", 30214,
         "'(' symbol expected, but '1' found at line 1, column 22"},
        {"INSERT INTO T (ID, K) VALUES (1)", 20259,
         "Number of field names does not equal the number of field values: 2 <> 1. Found at line "
         "1, column 30"},
        {"INSERT INTO T (ID) WHERE", 30213,
         "Unexpected end of SQL command found at line 1, column 20"},
        {"UPDATE T X K=1", 30220, "Token 'SET' expected, but 'K' found at line 1, column 12"},
        {"UPDATE T SET K 1", 30221, "Token '=' expected, but '1' found at line 1, column 16"},
        {"UPDATE T X SET X.K=1", 30221, "Token '=' expected, but '.' found at line 1, column 17"},
        {"UPDATE T SET K=1 ID=2", 30222, "Token ',' expected, but 'ID' found at line 1, column 18"},
        {"UPDATE T SET K=1,", 30223, "Unexpected end of SQL command found at line 1, column 17"},
        {"DELETE T", 30184, "'T'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const EZEMException error = RaisedEngineError([&] { Run(c.text); });
        EXPECT_EQ(error.NativeError(), c.code) << error.what();
        EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
}

// A qualified SET column names the statement's table; a parameter supplies a value; an
// UPDATE of every row moves them all once although the WHERE reads the changed column.
TEST_F(DmlFixture, QualifiedColumnsAndParameters) {
    Both("INSERT INTO T VALUES (1, 1, 'a'), (2, 1, 'b'), (3, 2, 'c')");
    TZEMSQLParam& old = processor_.Params().Add();
    old.Name = "OLD";
    old.SetAsInteger(1);
    EXPECT_EQ(Run("UPDATE T SET T.K = :OLD + 10 WHERE K = :OLD"), 2);
    oracle_.Execute("UPDATE T SET K = 11 WHERE K = 1");
    EXPECT_EQ(EngineTable("T"), OracleTable("T"));
}

// The console's UPDATE by key with parameters, many in one transaction over a table of a
// few thousand rows: a key present, absent or NULL, a key deleted and inserted again (its
// row elsewhere in the file), a key on two rows. After each statement the count and the
// rows read back by key agree with SQLite's; after the commit, the tables.
TEST_F(DmlFixture, UpdatesByKeyInOneTransactionAgreeWithSqlite) {
    constexpr int kRows = 3000;
    for (int first = 0; first < kRows; first += 100) {
        std::string values;
        for (int i = first; i < first + 100; ++i) {
            values += (i == first ? "(" : ", (") + std::to_string(i) + ", " +
                      std::to_string(i * 7 % kRows) + ", 's" + std::to_string(i) + "')";
        }
        Both("INSERT INTO T VALUES " + values);
    }
    auto literal = [](std::optional<int> key) {
        return key ? std::to_string(*key) : std::string("NULL");
    };
    auto setParams = [&](std::optional<int> key, const std::string& text) {
        processor_.Params().Clear();
        TZEMSQLParam& value = processor_.Params().Add();
        value.Name = "S";
        value.SetAsString(text);
        TZEMSQLParam& k = processor_.Params().Add();  // null unless set
        k.Name = "K";
        if (key) k.SetAsInteger(*key);
    };
    ASSERT_EQ(Run("START TRANSACTION"), 0);
    oracle_.Execute("BEGIN");
    const struct {
        std::optional<int> key;
        const char* before;  // a statement run in both first, or nil
    } cases[] = {
        {5, nullptr},
        {999999, nullptr},
        {std::nullopt, nullptr},
        {kRows - 1, nullptr},
        {0, nullptr},
        {5, nullptr},
        {5, "DELETE FROM T WHERE K = 5"},
        {5, "INSERT INTO T VALUES (9001, 5, 'new')"},
        {7, "INSERT INTO T VALUES (9002, 7, 'twin')"},
        {7, "UPDATE T SET K = 8 WHERE ID = 9002"},
        {8, nullptr},
    };
    int step = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << step << ", key " << literal(c.key));
        if (c.before != nullptr) Both(c.before);
        const std::string text = "v" + std::to_string(step++);
        setParams(c.key, text);
        const std::int64_t affected = Run("UPDATE T SET S = :S WHERE K = :K");
        oracle_.Execute("UPDATE T SET S = '" + text + "' WHERE K = " + literal(c.key));
        EXPECT_EQ(affected, oracle_.Integers("SELECT changes()").at(0));
        Run("SELECT ID, S FROM T WHERE K = :K");
        std::vector<std::string> rows =
            testing::ResultRows(*processor_.LastCommand()->GetResultTable());
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> expected =
            oracle_.Rows("SELECT ID, S FROM T WHERE K = " + literal(c.key));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(rows, expected);
    }
    processor_.Params().Clear();
    Run("COMMIT");
    oracle_.Execute("COMMIT");
    EXPECT_EQ(EngineTable("T"), OracleTable("T"));
}

// Subqueries of UPDATE and DELETE that name the target's columns beside columns of the
// same names in their own table read the target's row.
TEST_F(DmlFixture, SubqueriesReadTheTargetRowThroughItsQualifier) {
    Both("INSERT INTO T VALUES (1, 1, 'a'), (2, 2, 'b'), (3, 3, 'c'), (4, 4, 'd')");
    Both("INSERT INTO U VALUES (1, 3), (2, 5), (3, 1), (7, 4)");
    for (const char* text : {
             "UPDATE T SET S = 'e' WHERE EXISTS (SELECT * FROM U WHERE U.K = T.K)",
             "UPDATE T SET S = 'f' WHERE EXISTS (SELECT * FROM U WHERE U.ID = T.ID AND U.K > T.K)",
             "UPDATE T SET K = (SELECT MAX(U.K) FROM U WHERE U.ID = T.ID) WHERE ID < 4",
             "DELETE FROM T WHERE ID IN (SELECT U.ID FROM U WHERE U.K = T.K + 1)",
             "UPDATE T SET S = 'g' WHERE EXISTS (SELECT * FROM T X WHERE X.K = T.K + 1)",
             "UPDATE T SET K = (SELECT COUNT(*) FROM T X WHERE X.ID < T.ID)",
             "DELETE FROM T WHERE EXISTS (SELECT * FROM T X WHERE X.ID = T.ID + 1 AND X.K > T.K)",
             "UPDATE T SET S = 'h' WHERE K IN (SELECT U.K FROM U JOIN T X ON U.ID = X.ID WHERE "
             "X.K <> T.K)",
             "UPDATE T SET K = (SELECT SUM(U.K) FROM U WHERE U.ID <= T.ID)",
             "UPDATE T SET S = 'i' WHERE EXISTS (SELECT * FROM U WHERE U.ID <= T.ID AND EXISTS "
             "(SELECT * FROM U X WHERE X.ID = U.ID + 1 AND X.K > T.K))",
             "DELETE FROM T WHERE NOT EXISTS (SELECT * FROM U WHERE U.ID = T.ID)",
         }) {
        Both(text);
        ASSERT_EQ(EngineTable("T"), OracleTable("T")) << "after " << text;
    }
}

// INSERT ... SELECT in its forms, the target read by its own query among them (each row
// copied once), NULLs, a column list that reorders, DISTINCT, ORDER BY and an empty query:
// the tables and counts agree with SQLite's; an ordered query's rows go in in its order.
TEST_F(DmlFixture, InsertSelectFormsAgreeWithSqlite) {
    Both(
        "INSERT INTO T VALUES (1, 4, 'a'), (2, NULL, 'b'), (3, 4, NULL), (4, 1, 'd'), "
        "(5, 9, 'e')");
    for (const char* text : {
             "INSERT INTO T SELECT * FROM T",
             "INSERT INTO T SELECT ID + 100, K, S FROM T WHERE K > 2",
             "INSERT INTO T (S, ID) SELECT S, ID + 200 FROM T WHERE ID < 3",
             "INSERT INTO T (ID) SELECT K FROM T WHERE K IS NOT NULL",
             "INSERT INTO U SELECT DISTINCT K, K FROM T",
             "INSERT INTO U (K, ID) SELECT ID, K FROM T WHERE ID < 0",
             "INSERT INTO U SELECT ID, COUNT(*) FROM T GROUP BY ID",
         }) {
        Both(text);
        ASSERT_EQ(EngineTable("T"), OracleTable("T")) << "after " << text;
        ASSERT_EQ(EngineTable("U"), OracleTable("U")) << "after " << text;
    }
    Both("DELETE FROM U");
    Run("INSERT INTO U SELECT ID, K FROM T ORDER BY K DESC, ID");
    TZEMTable stored;
    file_.Attach(stored, "U");
    stored.Open();
    EXPECT_EQ(testing::ResultRows(stored),
              oracle_.Rows("SELECT ID, K FROM T ORDER BY K DESC NULLS LAST, ID"));
}

// INSERT ... SELECT into a table with a unique key, the clash at the first, a middle or the
// last row of the query, with a stored key or with an earlier row of the same query: the
// statement fails with the key violation a single row raises and leaves none of its rows,
// as SQLite's does.
TEST_F(DmlFixture, InsertSelectKeyClashAtRowKLeavesNoneOfItsRows) {
    testing::CreateKeyedTable("db", "Q", "UK", ixUnique);
    oracle_.Execute("CREATE TABLE Q (ID INTEGER, K INTEGER)");
    oracle_.Execute("CREATE UNIQUE INDEX UK ON Q (K)");
    Both("INSERT INTO Q VALUES (1, 5)");
    const auto failure = [&](const std::string& text) {
        try {
            Run(text);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    const std::string violation = failure("INSERT INTO Q VALUES (2, 5)");
    ASSERT_NE(violation.find("30320"), std::string::npos) << violation;
    struct Case {
        const char* what;
        const char* source;  // the rows of U, in order
    } cases[] = {
        {"a stored key at the first row", "(10, 5), (11, 11), (12, 12)"},
        {"a stored key at a middle row", "(10, 10), (11, 5), (12, 12)"},
        {"a stored key at the last row", "(10, 10), (11, 11), (12, 5)"},
        {"an earlier row's key", "(10, 10), (11, 11), (12, 10), (13, 13)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Both("DELETE FROM U");
        Both(std::string("INSERT INTO U VALUES ") + c.source);
        EXPECT_EQ(failure("INSERT INTO Q SELECT * FROM U"), violation);
        EXPECT_ANY_THROW(oracle_.Execute("INSERT INTO Q SELECT * FROM U"));
        EXPECT_EQ(EngineTable("Q"), OracleTable("Q"));
    }
    Both("DELETE FROM U");
    Both("INSERT INTO U VALUES (20, 20), (21, 21)");
    Both("INSERT INTO Q SELECT * FROM U");
    EXPECT_EQ(EngineTable("Q"), OracleTable("Q"));
}

// A column list naming a column the target lacks fails the statement with the same error
// whether the query returns rows or none, as SQLite refuses it, and writes nothing.
TEST_F(DmlFixture, InsertSelectIntoAMissingColumnFailsAlsoWithoutRows) {
    Both("INSERT INTO T VALUES (1, 4, 'a'), (2, 5, 'b')");
    for (const char* where : {"", " WHERE ID < 0"}) {
        const std::string text =
            std::string("INSERT INTO U (ID, NOSUCH) SELECT ID, K FROM T") + where;
        SCOPED_TRACE(text);
        try {
            Run(text);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("Field 'NOSUCH' not found"), std::string::npos)
                << e.what();
        }
        EXPECT_ANY_THROW(oracle_.Execute(text));
        EXPECT_EQ(EngineTable("U"), OracleTable("U"));
    }
}

// Sets the statements' waits for a test and restores them afterwards.
class WriteWaits {
  public:
    WriteWaits(std::int32_t lockTries, std::int32_t lockDelayMs, std::int32_t attempts) {
        TZEMSQLWriteWaits::LockTries = lockTries;
        TZEMSQLWriteWaits::LockDelayMs = lockDelayMs;
        TZEMSQLWriteWaits::UpdateAttempts = attempts;
        TZEMSQLWriteWaits::UpdateDelayMs = 1;
    }
    ~WriteWaits() {
        TZEMSQLWriteWaits::LockTries = saved_.LockTries;
        TZEMSQLWriteWaits::LockDelayMs = saved_.LockDelayMs;
        TZEMSQLWriteWaits::UpdateAttempts = saved_.UpdateAttempts;
        TZEMSQLWriteWaits::UpdateDelayMs = saved_.UpdateDelayMs;
    }
    WriteWaits(const WriteWaits&) = delete;
    WriteWaits& operator=(const WriteWaits&) = delete;

  private:
    struct Saved {
        std::int32_t LockTries = TZEMSQLWriteWaits::LockTries;
        std::int32_t LockDelayMs = TZEMSQLWriteWaits::LockDelayMs;
        std::int32_t UpdateAttempts = TZEMSQLWriteWaits::UpdateAttempts;
        std::int32_t UpdateDelayMs = TZEMSQLWriteWaits::UpdateDelayMs;
    } saved_;
};

// Over a unique key: a VALUES row that clashes keeps the rows posted before it; an UPDATE
// whose later row clashes fails after its attempts with its earlier rows given back.
TEST_F(DmlFixture, KeyViolationsKeepWhatTheStatementPromises) {
    testing::CreateKeyedTable("db", "Q", "UK", ixUnique);
    Run("INSERT INTO Q VALUES (1, 1), (2, 5), (3, 15)");
    EXPECT_ANY_THROW(Run("INSERT INTO Q VALUES (7, 70), (8, 1), (9, 90)"));
    EXPECT_EQ(EngineTable("Q"), (std::vector<std::string>{"1|1", "2|5", "3|15", "7|70"}));
    WriteWaits waits(3, 1, 3);
    EXPECT_ANY_THROW(Run("UPDATE Q SET K = K + 10 WHERE ID < 7"));
    EXPECT_EQ(EngineTable("Q"), (std::vector<std::string>{"1|1", "2|5", "3|15", "7|70"}));
    EXPECT_EQ(Run("UPDATE Q SET K = K + 100"), 4);
}

// Another process holds the read lock of the table: the statements that take the write
// lock wait for it, go on once it is given back, and fail with their codes when it
// outlasts their attempts.
TEST(DmlLocks, AnotherProcessReadLockDelaysTheStatement) {
    EngineStartup();
    RegisterSqlExpressionParser();
    testing::TableFile file(true);
    for (const char* name : {"T", "S"}) file.CreateOneTwoThree(name, "ID");
    TZEMQuery query;
    query.SetDatabaseName("db");
    TZEMLocalSQLProcessor processor(&query);
    const struct {
        const char* text;
        std::int32_t code;
        std::int64_t rows;
    } statements[] = {{"UPDATE T SET ID = ID + 10 WHERE ID > 1", 20223, 2},
                      {"DELETE FROM T WHERE ID = 1", 20223, 1},
                      {"INSERT INTO T SELECT * FROM S", 20224, 3}};
    for (const auto& statement : statements) {
        for (const bool outlasts : {true, false}) {
            SCOPED_TRACE(std::string(statement.text) + (outlasts ? " (outlasted)" : ""));
            test::HoldingChild other(testing::TableLock(file.storage, "T", 1));
            ASSERT_TRUE(other.Holding());
            processor.SetSQL(statement.text);
            if (outlasts) {
                // Held until the statement has failed.
                WriteWaits waits(3, 20, 1);
                EXPECT_EQ(RaisedEngineError([&] { processor.Execute(); }).NativeError(),
                          statement.code);
                EXPECT_EQ(other.Release(), 0);
            } else {
                // Given back once the statement waits, well inside its attempts.
                WriteWaits waits(6000, 20, 1);
                EXPECT_TRUE(test::RunUntilItWaits([&] { processor.Execute(); },
                                                  [&] { EXPECT_EQ(other.Release(), 0); }))
                    << "the statement never met the lock";
                EXPECT_EQ(processor.RowsAffected, statement.rows);
            }
        }
    }
}

// Another process holds the row an UPDATE's key would clash with: the UPDATE retries its
// walk and succeeds with only its own rows counted once the other process deletes the row
// (told to after the UPDATE's first attempt failed), and with the row left in place fails
// after every attempt with nothing changed. A row outside the WHERE stays out of the
// attempt that succeeds.
TEST(DmlLocks, UpdateRetriesAUniqueKeyClashUntilTheOtherProcessRemovesIt) {
    EngineStartup();
    RegisterSqlExpressionParser();
    testing::TableFile file(true);
    TZEMQuery query;
    query.SetDatabaseName("db");
    TZEMLocalSQLProcessor processor(&query);
    const auto run = [&](const std::string& text) {
        processor.SetSQL(text);
        processor.Execute();
        return processor.RowsAffected;
    };
    const auto rows = [&] {
        TZEMTable table;
        file.Attach(table, "Q");
        table.Open();
        std::vector<std::string> result = testing::ResultRows(table);
        std::sort(result.begin(), result.end());
        return result;
    };
    testing::CreateKeyedTable("db", "Q", "UK", ixUnique);
    constexpr std::int32_t kAttempts = 15, kDelayMs = 100;
    const std::string update = "UPDATE Q SET K = K + 10 WHERE ID < 3";
    // Left in place: the unique key's violation (-8), not a lock error, after every attempt.
    {
        run("INSERT INTO Q VALUES (1, 1), (2, 5), (3, 15), (4, 40)");
        const std::vector<std::string> before = rows();
        WriteWaits waits(200, 5, kAttempts);
        TZEMSQLWriteWaits::UpdateDelayMs = kDelayMs;
        const auto start = std::chrono::steady_clock::now();
        std::int32_t code = 0;
        try {
            run(update);
        } catch (const EZEMEngineError& e) {
            code = e.ErrorCode();
        }
        EXPECT_EQ(code, -8);
        EXPECT_EQ(rows(), before);
        // Every attempt but the first waited before it.
        EXPECT_GE(std::chrono::steady_clock::now() - start,
                  std::chrono::milliseconds((kAttempts - 1) * kDelayMs));
    }
    // Removed: the other process deletes the clashing row once the UPDATE waits after its
    // first attempt; the UPDATE's attempts outlast any delay of the other process.
    {
        test::ForkedChild other([&](const test::ChildChannel& channel) {
            if (channel.Receive() != 'g') return 2;
            auto session = file.storage.Connect(true, "other");
            // An open, read or delete gives up while an attempt of the statement holds the
            // table; the row stays until deleted, so the walk is tried again, a bounded
            // number of times.
            for (std::int32_t tries = 0; tries < 2000; ++tries) {
                try {
                    testing::OpenCursor table(*session, "Q");
                    table.cursor.First();
                    while (table.Next()) {
                        if (table.Number() == 3 && table.Delete() == 0) return 0;
                    }
                } catch (const std::exception&) {
                    // Locked: try again.
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return 4;
        });
        WriteWaits waits(6000, 5, 600);
        TZEMSQLWriteWaits::UpdateDelayMs = kDelayMs;
        std::int64_t affected = -1;
        EXPECT_TRUE(
            test::RunUntilItWaits([&] { affected = run(update); }, [&] { other.Send('g'); }))
            << "the first attempt did not fail";
        EXPECT_EQ(affected, 2);
        EXPECT_EQ(rows(), (std::vector<std::string>{"1|11", "2|15", "4|40"}));
        EXPECT_EQ(other.Wait(), 0);
    }
}

// Runs fn over the database file in a fresh process; its answer is the exit code.
int InFreshProcess(const std::string& file, const std::function<int(TZEMQuery&)>& fn) {
    return test::RunInChild([&] {
        int code = 0;
        testing::WithDatabase(file, [&](TZEMQuery& query) { code = fn(query); });
        return code;
    });
}

std::int64_t Scalar(TZEMQuery& query, const std::string& text) {
    TZEMLocalSQLProcessor processor(&query);
    processor.SetSQL(text);
    TZEMLocalCursor* cursor = processor.Execute();
    (void)cursor;
    return processor.LastCommand()->GetResultTable()->Fields(0).GetAsInteger();
}

// A child killed by SIGKILL while an UPDATE of an indexed column or an INSERT ... SELECT
// runs leaves a file holding the statement entirely or not at all, and the index on K
// agrees with the records (same rows, keys ascending).
TEST(DmlCrash, KilledStatementIsWholeOrAbsent) {
    EngineStartup();
    RegisterSqlExpressionParser();
    constexpr int kRows = 10000;
    const struct {
        const char* text;
        int killAfterMs;
    } cases[] = {{"UPDATE T SET K = K + 100000", 5},
                 {"UPDATE T SET K = K + 100000", 60},
                 {"UPDATE T SET K = K + 100000", 200},
                 {"INSERT INTO T SELECT ID + 20000, K FROM T", 5},
                 {"INSERT INTO T SELECT ID + 20000, K FROM T", 60},
                 {"INSERT INTO T SELECT ID + 20000, K FROM T", 200}};
    // The table is made once; each case starts from a copy of its file.
    testing::CursorDatabase original;
    ASSERT_EQ(InFreshProcess(original.file,
                             [&](TZEMQuery&) {
                                 testing::CreateKeyedTable(
                                     "crash", "T", "IK", 0, kRows,
                                     [&](int i) { return (i * 7919) % kRows; });
                                 return 0;
                             }),
              0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " killed after " + std::to_string(c.killAfterMs));
        testing::CursorDatabase storage;
        std::filesystem::copy_file(original.file, storage.file,
                                   std::filesystem::copy_options::overwrite_existing);
        test::ForkedChild writer([&](const test::ChildChannel& channel) {
            TZEMDatabase database;
            database.SetDatabaseName("crash");
            database.SetDatabaseFileName(storage.file);
            database.Open();
            TZEMQuery query;
            query.SetDatabaseName("crash");
            TZEMLocalSQLProcessor processor(&query);
            processor.SetSQL(c.text);
            channel.Send('g');
            processor.Execute();
            return 0;
        });
        ASSERT_EQ(writer.Receive(), 'g');
        std::this_thread::sleep_for(std::chrono::milliseconds(c.killAfterMs));
        writer.Kill();
        writer.Wait();
        // 0: before, 1: after, 2: a part of the statement, 3: the index disagrees.
        const int state = InFreshProcess(storage.file, [&](TZEMQuery& query) {
            const std::int64_t rows = Scalar(query, "SELECT COUNT(*) FROM T");
            const std::int64_t moved = Scalar(query, "SELECT COUNT(*) FROM T WHERE K >= 100000");
            TZEMTable byKey;
            byKey.SetDatabaseName("crash");
            byKey.SetTableName("T");
            byKey.SetIndexName("IK");
            byKey.Open();
            std::int64_t indexed = 0, last = -1;
            for (byKey.First(); !byKey.Eof(); byKey.Next(), ++indexed) {
                const std::int64_t key = byKey.Fields(1).GetAsInteger();
                if (key < last) return 3;
                last = key;
            }
            if (indexed != rows) return 3;
            if (rows == kRows && moved == 0) return 0;
            if ((rows == 2 * kRows && moved == 0) || (rows == kRows && moved == kRows)) return 1;
            return 2;
        });
        EXPECT_TRUE(state == 0 || state == 1) << "state " << state;
    }
}

}  // namespace
}  // namespace orlo::engine
