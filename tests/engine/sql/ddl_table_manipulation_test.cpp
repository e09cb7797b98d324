// The table-definition statements run through a query component: parse errors with their
// codes and places, the statements' effects read back from the file in a process that
// never ran them, defaults and bounds as records receive them, ALTER keeping the records
// of the columns that stay, and the definition statements refused inside a transaction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/framework/field.h"
#include "engine/foundation/errors/engine_exception.h"
#include "tests/engine/sql/ddl_test_database.h"
#include "tests/support/engine_error.h"
#include "tests/support/forked_child.h"

namespace orlo::engine {
namespace {

using orlo::test::RaisedEngineError;
using testing::SqlDatabase;

// The database holds no tables here, so each statement has to fail on its text alone: ALTER TABLE
// t SELECT reports the keyword it expected, not a table it cannot find. Places are counted from
// one and point at the start of the offending token. In CREATE TABLE t, (a INTEGER) the t is
// character 14, so the comma is reported at column 15.
TEST(DDLParseTest, ErrorsNameCodeTokenAndPlace) {
    struct Case {
        const char* sql;
        std::int32_t code;
        const char* message;
    };
    // One wording can belong to several codes, so a case lists both. AUTOINC(INCREMENT x) and
    // AUTOINC(INCREMENT 99999999999999999999) both say that an integer was expected, but the first
    // is no number and gives 30292, while the second is larger than a 64-bit integer holds and
    // gives 30291. A statement that stops right after its keywords reports a blank command without
    // a place, and a repeated DEFAULT names the column instead.
    const Case cases[] = {
        {"CREATE TABLE", 30249, "Blank SQL command"},
        {"CREATE TABLE IF EXISTS t (a INTEGER)", 30486,
         "Token 'NOT' expected, but 'EXISTS' found at line 1, column 17"},
        {"CREATE TABLE t, (a INTEGER)", 30226,
         "Token '(' expected, but ',' found at line 1, column 15"},
        {"CREATE TABLE t (a FOO)", 30232, "Unknown field type 'FOO' at line 1, column 19"},
        {"CREATE TABLE t (a VARCHAR 10)", 30233,
         "'(' symbol expected, but '10' found at line 1, column 27"},
        {"CREATE TABLE t (a VARCHAR(x))", 30235,
         "Decimal constant expected, but 'x' found at line 1, column 27"},
        {"CREATE TABLE t (a INTEGER NOT NUL)", 2011,
         "'NULL' expected (for NOT NULL), but 'NUL' found at line 1, column 31"},
        {"CREATE TABLE t (a INTEGER PRIMRY KEY)", 30229,
         "')' or ',' symbol expected, but 'PRIMRY' found at line 1, column 27"},
        {"CREATE TABLE t (a INTEGER NOT NULL UNIQE)", 30229,
         "')' or ',' symbol expected, but 'UNIQE' found at line 1, column 36"},
        {"CREATE TABLE t (a INTEGER DEFAULT 1 DEFAULT 2)", 30299,
         "default value for column 'a' declared twice"},
        {"CREATE TABLE t (a INTEGER MINVALUE x)", 30300,
         "Unexpected token 'x' found at line 1, column 36"},
        {"CREATE TABLE t (a INTEGER MAXVALUE)", 30300,
         "Unexpected token ')' found at line 1, column 35"},
        {"CREATE TABLE t (a AUTOINC(INCREMENT x))", 30292,
         "Integer expected, but 'x' found at line 1, column 37"},
        {"CREATE TABLE t (a AUTOINC(INCREMENT 99999999999999999999))", 30291,
         "Integer expected, but '99999999999999999999' found at line 1, column 37"},
        {"CREATE TABLE t (a AUTOINC(FLOAT))", 30295,
         "Unsupported Autoinc DataType (FLOAT) found at line 1, column 27"},
        {"CREATE TABLE t (a AUTOINCWORD(LARGEINT))", 30294,
         "Unexpected token 'LARGEINT' found at line 1, column 31"},
        {"CREATE TABLE t (a INTEGER) x", 30246, "Unexpected token 'x' found at line 1, column 28"},
        {"CREATE TABLE t (a INTEGER, UNIQUE x (a))", 30268,
         "'INDEX' keyword expected, but 'x' found at line 1, column 35"},
        {"DROP TABLE IF t", 30485, "Token 'EXISTS' expected, but 't' found at line 1, column 15"},
        {"DROP TABLE t x y", 30246, "Unexpected token 'y' found at line 1, column 16"},
        {"TRUNCATE", 30490, "Blank SQL command"},
        {"ALTER TABLE t SELECT", 30252,
         "ADD, DROP or MODIFY keyword expected, but 'SELECT' found at line 1, column 15"},
        {"ALTER TABLE t 5", 30253,
         "ADD, DROP or MODIFY keyword expected, but '5' found at line 1, column 15"},
        {"ALTER TABLE t RENAME a b", 30352,
         "Token 'TO' expected, but 'b' found at line 1, column 24"},
        {"RENAME TABLE t INTO u", 30355,
         "Token 'TO' expected, but 'INTO' found at line 1, column 16"},
        {"CREATE INDEX i t (a)", 30271,
         "'ON' keyword expected, but 't' found at line 1, column 16"},
        {"CREATE INDEX i ON t a, b", 30273,
         "'(' symbol expected, but ',' found at line 1, column 22"},
        {"CREATE INDEX i ON t (a, 5)", 30274,
         "Field name expected, but '5' found at line 1, column 25"},
        {"CREATE INDEX i ON t (PASSWORD x)", 30275,
         "Quoted password expected (for PASSWORD \"passwordData\"), but 'x' found at line 1, "
         "column 31"},
        {"DROP INDEX i", 30498, "Table name expected, but 'i' found at line 1, column 12"},
    };
    // One database serves the whole list, which works because no case is meant to create anything
    // that a later one could meet.
    SqlDatabase db;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const EZEMException e = RaisedEngineError([&] { db.Run(c.sql); });
        EXPECT_EQ(e.NativeError(), c.code);
        // MessageOf cuts off the native error number that ends the exception's text, so the list
        // holds the wording alone and the number is compared through NativeError.
        EXPECT_EQ(testing::MessageOf(e), c.message);
    }
}

// Each case runs its statements in a child process; the parent, which never ran them,
// opens the file afterwards and reads the table's stored definition.
TEST(DDLEffectsTest, DefinitionsReadBackInAnotherProcess) {
    struct Case {
        const char* what;
        // Run in this order, each on what the one before it left, so only the state after the last
        // statement is checked.
        std::vector<const char*> statements;
        // The name to look up at the end, which need not be the one first created: the rename case
        // creates R1 and is read as RENAMED.
        const char* table;
        // Lines as Describe builds them, columns first and then indexes, so a missing, extra or
        // reordered entry fails the comparison.
        std::vector<std::string> described;
    };
    // This is 2 to the power 63 minus 1, which NOMAXVALUE reads back as on a LARGEINT
    // autoincrement column.
    const std::string maxInt64 = "9223372036854775807";
    // All cases share one file and all run before the first is read, so a new case needs table
    // names that no other case uses. The expected text is the stored form, not the typed one. In
    // IPRICE (PRICE DESC NOCASE ASC) the later ASC cancels DESC and only NOCASE remains; MAXVALUE
    // 1e3 comes back as 1000. In MODIFIED, column A grows to VARCHAR(9) but keeps NOT NULL and its
    // minimum, because the ALTER does not mention them.
    const std::vector<Case> cases = {
        {"quoted reserved names, sizes, bounds, a default and named indexes",
         {"CREATE TABLE 'ORDER' ('TRANSACTION' VARCHAR(10) NOT NULL, PRICE FLOAT NOT NULL "
          "MINVALUE 0 MAXVALUE 100, VAT BYTE DEFAULT 2 MINVALUE 0 MAXVALUE 2, CVALUE BLOB, "
          "PRIMARY KEY PK ('TRANSACTION'), INDEX IPRICE (PRICE DESC NOCASE ASC))"},
         "ORDER",
         {"TRANSACTION VARCHAR(10) NOT NULL", "PRICE FLOAT NOT NULL MINVALUE 0 MAXVALUE 100",
          "VAT BYTE DEFAULT 2 MINVALUE 0 MAXVALUE 2", "CVALUE BLOB", "PRIMARY KEY PK (TRANSACTION)",
          "INDEX IPRICE (PRICE) NOCASE (PRICE)"}},
        {"column keys are named after their columns",
         {"CREATE TABLE CK (A INTEGER PRIMARY KEY, B VARCHAR(5) UNIQUE, C INTEGER, "
          "INDEX (C DESC, B))"},
         "CK",
         {"A INTEGER", "B VARCHAR(5)", "C INTEGER", "PRIMARY KEY C_PK$A (A)",
          "UNIQUE INDEX C_Unique$B (B)", "INDEX i$C$B (C;B) DESC (C)"}},
        {"AUTOINC options choose the type, increment and largest maximum",
         {"CREATE TABLE AI (ID AUTOINC(LARGEINT, INCREMENT 5, NOMAXVALUE), "
          "W AUTOINC(WORD MAXVALUE 100))"},
         "AI",
         {"ID AUTOINCLARGEINT INCREMENT 5 MAXVALUE " + maxInt64,
          "W AUTOINCWORD INCREMENT 1 MAXVALUE 100"}},
        {"signed and fractional bounds, as the export writes them",
         {"CREATE TABLE BOUNDS (F FLOAT MINVALUE -2.5 MAXVALUE 1e3, I INTEGER MINVALUE -10 "
          "MAXVALUE +7, S VARCHAR(3) MINVALUE 'a' MAXVALUE 'm')"},
         "BOUNDS",
         {"F FLOAT MINVALUE -2.5 MAXVALUE 1000", "I INTEGER MINVALUE -10 MAXVALUE 7",
          "S VARCHAR(3) MINVALUE a MAXVALUE m"}},
        {"IF NOT EXISTS leaves an existing table as it is; DROP of a missing table passes",
         {"CREATE TABLE KEEP (A INTEGER)", "CREATE TABLE IF NOT EXISTS KEEP (B FLOAT)",
          "DROP TABLE NOWHERE", "DROP TABLE IF EXISTS NOWHERE"},
         "KEEP",
         {"A INTEGER"}},
        {"ALTER ADD, with IF NOT EXISTS over a column that exists",
         {"CREATE TABLE ADDED (A INTEGER)",
          "ALTER TABLE ADDED ADD (IF NOT EXISTS A FLOAT, B VARCHAR(4) NOT NULL, UNIQUE INDEX UB "
          "(B))"},
         "ADDED",
         {"A INTEGER", "B VARCHAR(4) NOT NULL", "UNIQUE INDEX UB (B)"}},
        {"ALTER DROP in both forms",
         {"CREATE TABLE DROPPED (A INTEGER, B INTEGER, C INTEGER, D INTEGER)",
          "ALTER TABLE DROPPED DROP (A, B)", "ALTER TABLE DROPPED DROP COLUMN D"},
         "DROPPED",
         {"C INTEGER"}},
        {"ALTER MODIFY changes only the settings it names",
         {"CREATE TABLE MODIFIED (A VARCHAR(5) NOT NULL MINVALUE 'b', B INTEGER DEFAULT 3)",
          "ALTER TABLE MODIFIED MODIFY (A VARCHAR(9), B INTEGER NULL MAXVALUE 9)"},
         "MODIFIED",
         {"A VARCHAR(9) NOT NULL MINVALUE b", "B INTEGER DEFAULT 3 MAXVALUE 9"}},
        {"RENAME of a column and of tables in both forms",
         {"CREATE TABLE R1 (A INTEGER)", "ALTER TABLE R1 RENAME COLUMN A TO Z",
          "ALTER TABLE R1 RENAME TO R2", "RENAME TABLE R2 TO R3", "RENAME R3 TO RENAMED"},
         "RENAMED",
         {"Z INTEGER"}},
        {"CREATE INDEX and DROP INDEX",
         {"CREATE TABLE IX (A INTEGER, B VARCHAR(9))", "CREATE UNIQUE INDEX UA ON IX (A DESC)",
          "CREATE INDEX IB ON IX (B NOCASE)", "CREATE INDEX GONE ON IX (A, B)",
          "DROP INDEX IX.GONE"},
         "IX",
         {"A INTEGER", "B VARCHAR(9)", "UNIQUE INDEX UA (A) DESC (A)", "INDEX IB (B) NOCASE (B)"}},
    };
    SqlDatabase db;
    // The constructor has already opened the file. Closing it before the child starts keeps the
    // child from inheriting an open database, and leaves the parent with no component that could
    // remember a definition.
    db.Close();
    // Only the exit code comes back from the child. Whatever its statements left in memory ends
    // with it, so the file is the one way their effects can reach the checks below.
    const int exitCode = orlo::test::RunInChild([&] {
        db.Open();
        for (const Case& c : cases) {
            for (const char* statement : c.statements) db.Run(statement);
        }
        // Closed before the child ends, so that the parent opens a file whose writer has finished
        // with it.
        db.Close();
        return 0;
    });
    // An ASSERT, because after a failed child the tables may be missing and the comparisons below
    // would only bury the real cause.
    ASSERT_EQ(exitCode, 0);
    db.Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(db.Describe(c.table), c.described);
    }
    // Each rename must take the old name away as well as add the new one: R1 became R2, then R3,
    // then RENAMED. NOWHERE shows that dropping a missing table does not create it.
    for (const char* gone : {"R1", "R2", "R3", "NOWHERE"}) EXPECT_FALSE(db.Exists(gone)) << gone;
}

TEST(DDLEffectsTest, DefaultsAsNewRecordsReceiveThem) {
    SqlDatabase db;
    // K has no default. Q carries double quotes inside a single-quoted text, and X has an
    // expression where the others have a literal or NULL.
    db.Run(
        "CREATE TABLE D (K INTEGER, Q VARCHAR(20) DEFAULT 'say \"hi\"', E VARCHAR(5) DEFAULT '', "
        "S VARCHAR(9) DEFAULT 'plain', X INTEGER DEFAULT 1+1, F FLOAT DEFAULT 2.5, "
        "N VARCHAR(5) DEFAULT NULL)");
    TZEMTable table;
    table.SetDatabaseName("db");
    table.SetTableName("D");
    table.Open();
    table.Append();
    // K is the only field given a value, so what the other fields hold after Post comes from their
    // column definitions.
    table.FieldByName("K").SetAsInteger(1);
    table.Post();
    EXPECT_EQ(table.FieldByName("Q").GetAsString(), "say \"hi\"");
    EXPECT_TRUE(table.FieldByName("E").IsNull());
    EXPECT_EQ(table.FieldByName("S").GetAsString(), "plain");
    // The default 1+1 arrives as its result, 2.
    EXPECT_EQ(table.FieldByName("X").GetAsInteger(), 2);
    EXPECT_DOUBLE_EQ(table.FieldByName("F").GetAsFloat(), 2.5);
    EXPECT_TRUE(table.FieldByName("N").IsNull());
    table.Close();
}

// These statements parse correctly and fail only when carried out. The exception then has the code
// of the statement kind, while its message still contains the text of the underlying failure. The
// three ALTER cases therefore share 30265 and are told apart by the inner text alone.
TEST(DDLEffectsTest, ExecutionErrorsAreWrapped) {
    struct Case {
        const char* sql;
        std::int32_t code;
        const char* inner;  // part of the message
    };
    // The cases rely on T existing with the single column A: the first two collide with it, and
    // the next two name a column Z that it lacks. The last one fails on a VARCHAR of size 0.
    const Case cases[] = {
        {"CREATE TABLE T (A INTEGER)", 30247, "Table 'T' already exists"},
        {"ALTER TABLE T ADD (A INTEGER)", 30265, "Field by name 'A' already exists"},
        {"ALTER TABLE T MODIFY (Z INTEGER)", 30265, "Field 'Z' not found"},
        {"ALTER TABLE T DROP (Z)", 30265, "Field 'Z' not found"},
        {"CREATE TABLE S (A VARCHAR(0))", 30248, "Cannot create table 'S' with field"},
    };
    SqlDatabase db;
    db.Run("CREATE TABLE T (A INTEGER)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const EZEMException e = RaisedEngineError([&] { db.Run(c.sql); });
        EXPECT_EQ(e.NativeError(), c.code);
        // Only a part is searched for, so the wording wrapped around the inner message can change
        // without breaking the test.
        EXPECT_NE(testing::MessageOf(e).find(c.inner), std::string::npos) << e.what();
    }
    // The refused ALTERs must leave T exactly as it was created, and the failed CREATE must not
    // leave a table S behind.
    EXPECT_EQ(db.Describe("T"), std::vector<std::string>{"A INTEGER"});
    EXPECT_FALSE(db.Exists("S"));
}

TEST(DDLEffectsTest, AlterKeepsTheRecordsOfTheColumnsThatStay) {
    SqlDatabase db;
    db.Run("CREATE TABLE P (A INTEGER NOT NULL, B VARCHAR(10), C FLOAT, PRIMARY KEY PA (A))");
    TZEMTable table;
    table.SetDatabaseName("db");
    table.SetTableName("P");
    table.Open();
    // Row 2, for example, holds A 2, B row2 and C 3.0.
    for (int i = 1; i <= 3; ++i) {
        table.Append();
        table.FieldByName("A").SetAsInteger(i);
        table.FieldByName("B").SetAsString("row" + std::to_string(i));
        table.FieldByName("C").SetAsFloat(i * 1.5);
        table.Post();
    }
    // The component is closed while the table is altered and opened again afterwards, when it has
    // to find the fields BB and D that did not exist the first time.
    table.Close();
    // Each ALTER works on the result of the one before it, so the records must survive four
    // changes in a row: a column added, one dropped, one widened from 10 to 20 and one renamed.
    db.Run("ALTER TABLE P ADD (D INTEGER)");
    db.Run("ALTER TABLE P DROP (C)");
    db.Run("ALTER TABLE P MODIFY (B VARCHAR(20))");
    db.Run("ALTER TABLE P RENAME B TO BB");
    // The new column D comes last, and the primary key on A outlives all four changes. The extra
    // parentheses around the vector are needed because the preprocessor would otherwise take the
    // commas between its braces for macro argument separators.
    EXPECT_EQ(db.Describe("P"), (std::vector<std::string>{"A INTEGER NOT NULL", "BB VARCHAR(20)",
                                                          "D INTEGER", "PRIMARY KEY PA (A)"}));
    table.Open();
    std::vector<std::string> rows;
    for (table.First(); !table.Eof(); table.Next()) {
        // D was added after the records were written and has no default, so it must be null in
        // each of them.
        rows.push_back(table.FieldByName("A").GetAsString() + " " +
                       table.FieldByName("BB").GetAsString() + " " +
                       (table.FieldByName("D").IsNull() ? "null" : "value"));
    }
    table.Close();
    EXPECT_EQ(rows, (std::vector<std::string>{"1 row1 null", "2 row2 null", "3 row3 null"}));
}

TEST(DDLTransactionTest, DefinitionStatementsAreRefusedWithTheirCodes) {
    struct Case {
        const char* sql;
        std::int32_t code;
        // The operation named in the message, which can differ from the statement: ALTER TABLE ADD
        // is refused at RenameTable, and renaming a column at RenameField.
        const char* inner;
    };
    // The table, column and key that these statements use do exist, and the new names are free, so
    // the transaction is what stands in their way.
    const Case cases[] = {
        {"CREATE TABLE N (A INTEGER)", 30248, "CreateTable"},
        {"DROP TABLE T", 30250, "DeleteTable"},
        {"ALTER TABLE T ADD (B INTEGER)", 30265, "RenameTable"},
        {"ALTER TABLE T RENAME A TO Z", 30265, "RenameField"},
        {"RENAME TABLE T TO U", 30265, "RenameTable"},
        {"CREATE INDEX IA ON T (A)", 20175, "AddIndex"},
        {"DROP INDEX T.PA", 20177, "DeleteIndex"},
    };
    SqlDatabase db;
    db.Run("CREATE TABLE T (A INTEGER, PRIMARY KEY PA (A))");
    // T has to be created before this point, since CREATE TABLE is itself refused once the
    // transaction has begun. All the cases run inside this one transaction, so a refusal must not
    // end it.
    db.Run("START TRANSACTION");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const EZEMException e = RaisedEngineError([&] { db.Run(c.sql); });
        EXPECT_EQ(e.NativeError(), c.code);
        EXPECT_NE(testing::MessageOf(e).find(c.inner), std::string::npos) << e.what();
    }
    db.Run("ROLLBACK");
    // T keeps its column and its key, with no trace of B, Z or IA. The names N and U, which a
    // CREATE and a RENAME asked for, must not exist either.
    EXPECT_EQ(db.Describe("T"), (std::vector<std::string>{"A INTEGER", "PRIMARY KEY PA (A)"}));
    EXPECT_FALSE(db.Exists("N"));
    EXPECT_FALSE(db.Exists("U"));
}

}  // namespace
}  // namespace orlo::engine
