// Subqueries in SELECT statements compared with SQLite on the same rows (scalar, IN, NOT
// IN, EXISTS, ALL / ANY / SOME, correlated in WHERE and in the select list), the errors of
// a result of the wrong shape, how often a query runs and an IN value is looked up, the
// scan a correlated query keeps open for a statement (its results, errors, builds and
// locks), the row form, and which stored defaults count as expressions.
#include "engine/sql/expressions/expr_node_subquery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "engine/sql/expressions/default_value_expression.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/parsing/lexer.h"
#include "engine/sql/sql_processor.h"
#include "engine/sql/sql_registration.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/operator_results.h"
#include "tests/support/engine_error.h"
#include "tests/support/forked_child.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

using test::RaisedEngineError;
using Cell = std::optional<std::string>;

std::vector<std::string> Sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

// T1(A, S) holds a repeated value and NULLs; T2(B, C) a NULL B. OUTR(A) is scanned in the
// order 1, 1, 2, 1.
class SubqueryFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterSqlExpressionParser();
        MakeTable("T1", {"A", "S"},
                  {{"1", "x"},
                   {"1", "y"},
                   {"2", "z"},
                   {"3", std::nullopt},
                   {std::nullopt, "n"},
                   {"5", "v"},
                   {"4", "w"}});
        MakeTable("T2", {"B", "C"},
                  {{"1", "10"}, {"2", "20"}, {"2", "21"}, {"4", "40"}, {std::nullopt, "50"}});
        MakeTable("OUTR", {"A"}, {{"1"}, {"1"}, {"2"}, {"1"}});
        query_.SetDatabaseName("db");
    }

    // Integer columns, except S (text); with an index on the column index names.
    void MakeTable(const std::string& name, const std::vector<std::string>& columns,
                   const std::vector<std::vector<Cell>>& rows, const std::string& index = "") {
        TZEMTable create;
        file_.Attach(create, name);
        std::string ddl;
        for (const std::string& column : columns) {
            const bool text = column == "S";
            create.FieldDefs().Add(column, text ? ftString : ftInteger, text ? 10 : 0);
            ddl += (ddl.empty() ? "" : ", ") + column + (text ? " TEXT" : " INTEGER");
        }
        create.CreateTable();
        oracle_.Execute("CREATE TABLE " + name + " (" + ddl + ")");
        if (!index.empty()) {
            create.AddIndex(name + "BY" + index, index, 0);
            oracle_.Execute("CREATE INDEX " + name + "BY" + index + " ON " + name + " (" + index +
                            ")");
        }
        TZEMTable table;
        file_.Attach(table, name);
        table.Open();
        for (const auto& row : rows) {
            table.Append();
            std::string values;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                if (row[i]) table.FieldByName(columns[i]).SetAsString(*row[i]);
                const std::string quote = columns[i] == "S" ? "'" : "";
                values += (i ? ", " : "") + (row[i] ? quote + *row[i] + quote : "NULL");
            }
            table.Post();
            oracle_.Execute("INSERT INTO " + name + " VALUES (" + values + ")");
        }
    }

    std::vector<std::string> EngineRows(const std::string& text) {
        processor_.SetSQL(text);
        processor_.Execute();
        return testing::ResultRows(*processor_.LastCommand()->GetResultTable());
    }

    // The engine's rows for the text against SQLite's for sqlite (nil: the same text).
    void ExpectRowsOfSqlite(const char* engine, const char* sqlite) {
        std::vector<std::string> rows;
        try {
            rows = EngineRows(engine);
        } catch (const std::exception& e) {
            ADD_FAILURE() << engine << ": " << e.what();
            return;
        }
        EXPECT_EQ(Sorted(rows), Sorted(oracle_.Rows(sqlite != nullptr ? sqlite : engine)))
            << engine;
    }

    struct Started {
        Started() { EngineStartup(); }
    } started_;
    testing::TableFile file_;
    TZEMQuery query_;
    TZEMLocalSQLProcessor processor_{&query_};
    test::SqliteOracle oracle_;
};

TEST_F(SubqueryFixture, SubqueriesAgreeWithSqlite) {
    struct Case {
        const char* engine;
        const char* sqlite;  // nil: the same text
    };
    const Case cases[] = {
        {"SELECT A FROM T1 WHERE A = (SELECT MAX(B) FROM T2)", nullptr},
        {"SELECT S, (SELECT MIN(B) FROM T2) FROM T1", nullptr},
        // A NULL value matches no row, not even a NULL one.
        {"SELECT S FROM T1 WHERE A IN (SELECT B FROM T2)", nullptr},
        {"SELECT S FROM T1 WHERE A NOT IN (SELECT B FROM T2 WHERE B IS NOT NULL)", nullptr},
        // A NULL among the rows leaves NOT IN unknown for every value not found.
        {"SELECT S FROM T1 WHERE A NOT IN (SELECT B FROM T2)", nullptr},
        // Nothing is in no rows, not even NULL.
        {"SELECT S FROM T1 WHERE A IN (SELECT B FROM T2 WHERE B > 100)", nullptr},
        {"SELECT S FROM T1 WHERE A NOT IN (SELECT B FROM T2 WHERE B > 100)", nullptr},
        {"SELECT S FROM T1 WHERE A NOT IN (SELECT B FROM T2 WHERE T2.C = T1.A)", nullptr},
        {"SELECT S FROM T1 WHERE A NOT IN ()", nullptr},
        {"SELECT S FROM T1 WHERE EXISTS (SELECT B FROM T2 WHERE B > 3)", nullptr},
        {"SELECT S FROM T1 WHERE NOT EXISTS (SELECT B FROM T2 WHERE B > 30)", nullptr},
        {"SELECT S FROM T1 WHERE A > ANY (SELECT B FROM T2 WHERE B IS NOT NULL)",
         "SELECT S FROM T1 WHERE A > (SELECT MIN(B) FROM T2)"},
        {"SELECT S FROM T1 WHERE A = SOME (SELECT B FROM T2 WHERE B IS NOT NULL)",
         "SELECT S FROM T1 WHERE A IN (SELECT B FROM T2)"},
        {"SELECT S FROM T1 WHERE A >= ALL (SELECT B FROM T2 WHERE B IS NOT NULL)",
         "SELECT S FROM T1 WHERE A >= (SELECT MAX(B) FROM T2)"},
        {"SELECT S FROM T1 WHERE A <> ALL (SELECT B FROM T2 WHERE B IS NOT NULL)",
         "SELECT S FROM T1 WHERE A NOT IN (SELECT B FROM T2 WHERE B IS NOT NULL)"},
        // Correlated: the inner WHERE reads the outer row.
        {"SELECT A, S FROM T1 WHERE EXISTS (SELECT C FROM T2 WHERE T2.B = T1.A)", nullptr},
        {"SELECT S FROM T1 WHERE 20 IN (SELECT C FROM T2 WHERE T2.C >= T1.A * 10)", nullptr},
        {"SELECT S FROM T1 WHERE A = (SELECT MAX(B) FROM T2 WHERE T2.B <= T1.A)", nullptr},
        {"SELECT S FROM T1 WHERE A = (SELECT MAX(B) FROM T2 WHERE T2.B = T1.A)", nullptr},
        {"SELECT S FROM T1 WHERE 1 = (SELECT COUNT(*) FROM T2 WHERE T2.B = T1.A)", nullptr},
        {"SELECT S FROM T1 WHERE EXISTS (SELECT C FROM T2 WHERE T2.B <= T1.A)", nullptr},
        // Correlated in the select list.
        {"SELECT S, (SELECT COUNT(*) FROM T2 WHERE T2.B = T1.A) FROM T1", nullptr},
    };
    for (const Case& c : cases) ExpectRowsOfSqlite(c.engine, c.sqlite);
}

TEST_F(SubqueryFixture, ResultsOfTheWrongShapeRaise) {
    struct Case {
        const char* text;
        std::int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"SELECT A FROM T1 WHERE A = (SELECT B, C FROM T2)", 20246, "FieldCount=2"},
        {"SELECT A FROM T1 WHERE A IN (SELECT B, C FROM T2)", 20246, "FieldCount=2"},
        {"SELECT A FROM T1 WHERE A = (SELECT B FROM T2)", 20247, "only one row"},
        {"SELECT A FROM T1 WHERE A = (SELECT B FROM T2 WHERE B > 100)", 20249, "0 rows"},
        {"SELECT A FROM T1 WHERE EXISTS ((SELECT B FROM T2) OR (A = 1))", 30492,
         "Missing symbol ')' at line 1, column 51"},
    };
    for (const Case& c : cases) {
        const auto error = RaisedEngineError([&] { EngineRows(c.text); });
        EXPECT_EQ(error.NativeError(), c.code) << c.text;
        EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
            << c.text << ": " << error.what();
    }
}

TEST_F(SubqueryFixture, UncorrelatedRunsOnceAndInLooksUpOnlyChangedValues) {
    // Scanned 1, 1, 2, 1: the second 1 takes the kept answer; the 2 and the last 1 are
    // looked up, each with its own answer.
    const std::int64_t runs = TZEMExprNodeSubquery::ExecutionCount;
    const std::int64_t lookups = TZEMExprNodeSubquery::LookupCount;
    EXPECT_EQ(EngineRows("SELECT A FROM OUTR WHERE A IN (SELECT B FROM T2 WHERE B < 2)"),
              (std::vector<std::string>{"1", "1", "1"}));
    EXPECT_EQ(TZEMExprNodeSubquery::ExecutionCount - runs, 1);
    EXPECT_EQ(TZEMExprNodeSubquery::LookupCount - lookups, 3);
}

// A correlated EXISTS, IN or ALL / ANY runs once per distinct value of the outer columns it
// reads (OUTR holds 1, 1, 2, 1: two runs); a scalar subquery and one that reads a value
// changing by itself run for every outer row; a DELETE that tests its rows that way deletes
// what SQLite deletes.
TEST_F(SubqueryFixture, CorrelatedRunsOncePerOuterKeyWhereItsAnswerIsKept) {
    const struct {
        const char* engine;
        const char* sqlite;  // nil: the same text
        std::int64_t runs;
    } cases[] = {
        {"SELECT A FROM OUTR WHERE EXISTS (SELECT B FROM T2 WHERE B = OUTR.A + 1)", nullptr, 2},
        {"SELECT A FROM OUTR WHERE NOT EXISTS (SELECT B FROM T2 WHERE B = OUTR.A + 1)", nullptr, 2},
        {"SELECT A FROM OUTR WHERE 21 IN (SELECT C FROM T2 WHERE T2.B = OUTR.A + 1)", nullptr, 2},
        {"SELECT A FROM OUTR WHERE 20 > ALL (SELECT C FROM T2 WHERE T2.B <= OUTR.A)",
         "SELECT A FROM OUTR WHERE 20 > (SELECT MAX(C) FROM T2 WHERE T2.B <= OUTR.A)", 2},
        // T1's A holds 1, 1, 2, 3, NULL, 5, 4 beside texts that all differ: six keys.
        {"SELECT A, S FROM T1 WHERE EXISTS (SELECT B FROM T2 WHERE T2.B = T1.A)", nullptr, 6},
        {"SELECT D.A FROM (SELECT A FROM T1) D WHERE EXISTS (SELECT B FROM T2 WHERE T2.B = D.A)",
         nullptr, 6},
        {"SELECT A, (SELECT COUNT(*) FROM T2 WHERE T2.B = OUTR.A) FROM OUTR", nullptr, 4},
        {"SELECT A FROM OUTR WHERE EXISTS (SELECT B FROM T2 WHERE B = OUTR.A + 1 AND RAND(10) < "
         "20)",
         "SELECT A FROM OUTR WHERE EXISTS (SELECT B FROM T2 WHERE B = OUTR.A + 1)", 4},
    };
    for (const auto& c : cases) {
        const std::int64_t runs = TZEMExprNodeSubquery::ExecutionCount;
        const std::vector<std::string> engine = EngineRows(c.engine);
        EXPECT_EQ(TZEMExprNodeSubquery::ExecutionCount - runs, c.runs) << c.engine;
        EXPECT_EQ(Sorted(engine), Sorted(oracle_.Rows(c.sqlite ? c.sqlite : c.engine))) << c.engine;
    }
    const char* const kDelete =
        "DELETE FROM OUTR WHERE EXISTS (SELECT B FROM T2 WHERE T2.B = OUTR.A + 1)";
    processor_.SetSQL(kDelete);
    processor_.Execute();
    oracle_.Execute(kDelete);
    EXPECT_EQ(Sorted(EngineRows("SELECT A FROM OUTR")), Sorted(oracle_.Rows("SELECT A FROM OUTR")));
}

// DK(A, B): thirty distinct keys A and one NULL, B from 0 to 4 with NULLs; DI(A, C): keys
// of DK repeated, missing and NULL, C with NULLs. Both indexed on A. Every outer key is
// distinct, so a correlated query runs once per outer row.
class DistinctKeysFixture : public SubqueryFixture {
  protected:
    void SetUp() override {
        SubqueryFixture::SetUp();
        std::vector<std::vector<Cell>> outer, inner;
        for (int i = 0; i < 30; ++i) {
            outer.push_back({std::to_string(i), i % 7 == 3 ? Cell() : std::to_string(i % 5)});
        }
        outer.push_back({std::nullopt, "2"});
        for (int j = 0; j < 40; ++j) {
            inner.push_back({j % 9 == 4 ? Cell() : std::to_string(j * 7 % 32),
                             j % 6 == 1 ? Cell() : std::to_string(j % 8)});
        }
        MakeTable("DK", {"A", "B"}, outer, "A");
        MakeTable("DI", {"A", "C"}, inner, "A");
    }
};

TEST_F(DistinctKeysFixture, CorrelatedQueriesOverDistinctKeysAgreeWithSqlite) {
    const struct {
        const char* engine;
        const char* sqlite;  // nil: the same text
    } cases[] = {
        {"SELECT A FROM DK WHERE EXISTS (SELECT C FROM DI WHERE DI.A = DK.A)", nullptr},
        {"SELECT A FROM DK WHERE NOT EXISTS (SELECT C FROM DI WHERE DI.A = DK.A)", nullptr},
        {"SELECT A FROM DK WHERE EXISTS (SELECT * FROM DI WHERE DI.A = DK.A AND DI.C > DK.B)",
         nullptr},
        // NULLs on both sides: a NULL B is in no rows, a NULL C leaves NOT IN unknown.
        {"SELECT A FROM DK WHERE B IN (SELECT C FROM DI WHERE DI.A = DK.A)", nullptr},
        {"SELECT A FROM DK WHERE B NOT IN (SELECT C FROM DI WHERE DI.A = DK.A)", nullptr},
        {"SELECT A FROM DK WHERE B NOT IN (SELECT C FROM DI WHERE DI.A = DK.A AND C IS NOT NULL)",
         nullptr},
        {"SELECT A FROM DK WHERE B > ALL (SELECT C FROM DI WHERE DI.A = DK.A AND C IS NOT NULL)",
         "SELECT A FROM DK WHERE B > (SELECT MAX(C) FROM DI WHERE DI.A = DK.A)"},
        {"SELECT A FROM DK WHERE B < ANY (SELECT C FROM DI WHERE DI.A = DK.A AND C IS NOT NULL)",
         "SELECT A FROM DK WHERE B < (SELECT MAX(C) FROM DI WHERE DI.A = DK.A)"},
        // A range, and a column without index.
        {"SELECT A FROM DK WHERE EXISTS (SELECT C FROM DI WHERE DI.A > DK.A AND DI.A < DK.A + 3)",
         nullptr},
        {"SELECT A FROM DK WHERE EXISTS (SELECT A FROM DI WHERE DI.C = DK.B)", nullptr},
        // The outer table read again under another name.
        {"SELECT A FROM DK WHERE EXISTS (SELECT B FROM DK D2 WHERE D2.A = DK.A + 1 AND D2.B IS "
         "NOT NULL)",
         nullptr},
        // Two levels: the innermost reads the middle row, or the middle and the outer rows.
        {"SELECT A FROM DK WHERE EXISTS (SELECT C FROM DI WHERE DI.A = DK.A AND EXISTS (SELECT A "
         "FROM DK D3 WHERE D3.B = DI.C))",
         nullptr},
        {"SELECT A FROM DK WHERE EXISTS (SELECT C FROM DI WHERE DI.A = DK.A AND EXISTS (SELECT A "
         "FROM DK D3 WHERE D3.B = DI.C AND D3.A <> DK.A))",
         nullptr},
        // The outer row is a join's, or a derived table's.
        {"SELECT DK.A, DI.C FROM DK JOIN DI ON DI.A = DK.A WHERE EXISTS (SELECT B FROM DK D2 "
         "WHERE D2.A = DI.C + DK.B)",
         nullptr},
        {"SELECT D.A FROM (SELECT A, B FROM DK) D WHERE D.B IN (SELECT C FROM DI WHERE DI.A = "
         "D.A)",
         nullptr},
        // The outer table read again under an alias beside a join: its own name still
        // means the outer row.
        {"SELECT A FROM DK WHERE EXISTS (SELECT D2.B FROM DI JOIN DK D2 ON D2.A = DI.C WHERE "
         "DI.A = DK.A)",
         nullptr},
        {"SELECT A FROM DK WHERE EXISTS (SELECT D2.B FROM DI, DK D2 WHERE DI.A = DK.A AND D2.A = "
         "DI.C)",
         nullptr},
        // Shapes built afresh for every run.
        {"SELECT A FROM DK WHERE B IN (SELECT C FROM DI WHERE DI.A = DK.A ORDER BY C)", nullptr},
        {"SELECT A FROM DK WHERE EXISTS (SELECT T2.C FROM DI, T2 WHERE DI.A = DK.A AND T2.B = "
         "DI.C)",
         nullptr},
    };
    for (const auto& c : cases) ExpectRowsOfSqlite(c.engine, c.sqlite);
}

// In a query of its own, a table read under an alias still answers to its own name beside
// a join (the equality is then applied above the join rather than as its key).
TEST_F(DistinctKeysFixture, AnAliasedTablesOwnNameStillNamesItOutsideASubquery) {
    EXPECT_EQ(Sorted(EngineRows("SELECT DI.C, D2.B FROM DI, DK D2 WHERE DI.A = DK.A")),
              Sorted(EngineRows("SELECT DI.C, D2.B FROM DI, DK D2 WHERE DI.A = D2.A")));
}

// A query over one table with plain columns is built once per statement and read again for
// each outer key; any other shape is built afresh for every run. DK holds 31 distinct keys.
TEST_F(DistinctKeysFixture, OneTableQueryIsBuiltOncePerStatement) {
    const struct {
        const char* text;
        bool kept;
    } cases[] = {
        {"SELECT A FROM DK WHERE EXISTS (SELECT C FROM DI WHERE DI.A = DK.A)", true},
        {"SELECT A FROM DK WHERE B IN (SELECT C FROM DI WHERE DI.A = DK.A)", true},
        {"SELECT A FROM DK WHERE EXISTS (SELECT * FROM DK D2 WHERE D2.A = DK.A + 1)", true},
        {"SELECT A FROM DK WHERE EXISTS (SELECT DISTINCT C FROM DI WHERE DI.A = DK.A)", false},
        {"SELECT A FROM DK WHERE EXISTS (SELECT C + 1 FROM DI WHERE DI.A = DK.A)", false},
        {"SELECT A FROM DK WHERE EXISTS (SELECT C FROM DI WHERE DI.A = DK.A ORDER BY C)", false},
        {"SELECT A FROM DK WHERE EXISTS (SELECT T2.C FROM DI, T2 WHERE DI.A = DK.A AND T2.B = "
         "DI.C)",
         false},
    };
    for (const auto& c : cases) {
        const std::int64_t runs = TZEMExprNodeSubquery::ExecutionCount;
        const std::int64_t builds = TZEMExprNodeSubquery::TreeBuildCount;
        EngineRows(c.text);
        EXPECT_EQ(TZEMExprNodeSubquery::ExecutionCount - runs, 31) << c.text;
        EXPECT_EQ(TZEMExprNodeSubquery::TreeBuildCount - builds, c.kept ? 1 : 31) << c.text;
    }
    // The next statement builds its own.
    const std::int64_t builds = TZEMExprNodeSubquery::TreeBuildCount;
    EngineRows(cases[0].text);
    EXPECT_EQ(TZEMExprNodeSubquery::TreeBuildCount - builds, 1);
}

// A condition that fails on some inner row raises what a fresh build per run raises: the
// kept scan (first text) and a shape built afresh (second) give the same error.
TEST_F(DistinctKeysFixture, AnInnerRowThatRaisesRaisesTheSameError) {
    const struct {
        const char* kept;
        const char* fresh;
    } cases[] = {
        {"SELECT A FROM DK WHERE EXISTS (SELECT C FROM DI WHERE DI.A = DK.A AND 8 / C > 1)",
         "SELECT A FROM DK WHERE EXISTS (SELECT DISTINCT C FROM DI WHERE DI.A = DK.A AND 8 / C > "
         "1)"},
        {"SELECT A FROM DK WHERE B IN (SELECT C FROM DI WHERE DI.A = DK.A AND CAST('x' || C AS "
         "INTEGER) > 0)",
         "SELECT A FROM DK WHERE B IN (SELECT DISTINCT C FROM DI WHERE DI.A = DK.A AND CAST('x' "
         "|| C AS INTEGER) > 0)"},
    };
    for (const auto& c : cases) {
        const auto kept = RaisedEngineError([&] { EngineRows(c.kept); });
        const auto fresh = RaisedEngineError([&] { EngineRows(c.fresh); });
        EXPECT_NE(kept.NativeError(), 0) << c.kept;
        EXPECT_EQ(kept.NativeError(), fresh.NativeError()) << c.kept;
        EXPECT_STREQ(kept.what(), fresh.what()) << c.kept;
    }
}

// The rows a DELETE or UPDATE changes through a correlated subquery, against SQLite.
TEST_F(DistinctKeysFixture, DeleteAndUpdateThroughACorrelatedQueryAgreeWithSqlite) {
    const char* const statements[] = {
        "UPDATE DK SET B = 9 WHERE B NOT IN (SELECT C FROM DI WHERE DI.A = DK.A AND C IS NOT "
        "NULL)",
        "DELETE FROM DK WHERE EXISTS (SELECT C FROM DI WHERE DI.A = DK.A AND DI.C = DK.B)",
        "DELETE FROM DI WHERE NOT EXISTS (SELECT B FROM DK WHERE DK.A = DI.A)",
    };
    for (const char* statement : statements) {
        processor_.SetSQL(statement);
        processor_.Execute();
        oracle_.Execute(statement);
        for (const char* read : {"SELECT A, B FROM DK", "SELECT A, C FROM DI"}) {
            EXPECT_EQ(Sorted(EngineRows(read)), Sorted(oracle_.Rows(read))) << statement;
        }
    }
}

// The kept scan takes its table's read lock per run, as a fresh build does: between two
// outer rows another process may write the table, with one try, and the rows it wrote count
// for the outer rows after, as they do for a query built afresh per run (the DISTINCT
// form). Once the statement is done the table is closed: that process may open it alone.
TEST(KeptScanLocks, AnotherProcessWritesTheInnerTableBetweenRuns) {
    EngineStartup();
    RegisterSqlExpressionParser();
    // The first is answered by a key search in the index for each outer key.
    const struct {
        const char* text;
        std::int64_t builds;
        std::int64_t keyLookups;
    } cases[] = {
        {"SELECT K FROM O WHERE EXISTS (SELECT K FROM I WHERE I.K = O.K)", 1, 3},
        {"SELECT K FROM O WHERE 3 IN (SELECT K FROM I WHERE I.K >= O.K)", 1, 0},
        {"SELECT K FROM O WHERE EXISTS (SELECT DISTINCT K FROM I WHERE I.K = O.K)", 3, 0},
    };
    struct HookReset {
        ~HookReset() { TZEMExprNodeSubquery::RunDoneHook = nullptr; }
    } hookReset;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // O holds 1, 2, 3 and I the row 2, until the other process adds 3 after the run for
        // the outer row 1.
        testing::TableFile file(true);
        file.CreateOneTwoThree("O", "K");
        {
            TZEMTable inner;
            file.Attach(inner, "I");
            inner.FieldDefs().Add("K", ftInteger);
            inner.FieldDefs().Add("S", ftString, 10);
            inner.CreateTable();
            inner.AddIndex("IBYK", "K", 0);
            inner.Open();
            inner.Append();
            inner.Fields(0).SetAsInteger(2);
            inner.Post();
        }
        TZEMQuery query;
        query.SetDatabaseName("db");
        TZEMLocalSQLProcessor processor(&query);
        int written = -1;
        TZEMExprNodeSubquery::RunDoneHook = [&] {
            if (written != -1) return;
            written = test::RunInChild([&] {
                auto session = file.storage.Connect(true, "other");
                testing::OpenCursor table(*session, "I");
                if (!table.cursor.LockTable(4, 1, 0)) return 1;
                table.cursor.UnlockTable(4);
                return table.Insert(3, "new") == 0 ? 0 : 2;
            });
        };
        const std::int64_t builds = TZEMExprNodeSubquery::TreeBuildCount;
        const std::int64_t keyLookups = TZEMExprNodeSubquery::KeyLookupCount;
        processor.SetSQL(c.text);
        processor.Execute();
        TZEMExprNodeSubquery::RunDoneHook = nullptr;
        EXPECT_EQ(written, 0);
        EXPECT_EQ(TZEMExprNodeSubquery::TreeBuildCount - builds, c.builds);
        EXPECT_EQ(TZEMExprNodeSubquery::KeyLookupCount - keyLookups, c.keyLookups);
        EXPECT_EQ(Sorted(testing::ResultRows(*processor.LastCommand()->GetResultTable())),
                  (std::vector<std::string>{"2", "3"}));
        const int opened = test::RunInChild([&] {
            auto session = file.storage.Connect(true, "other");
            try {
                testing::OpenCursor table(*session, "I", true);
            } catch (const std::exception&) {
                return 1;
            }
            return 0;
        });
        EXPECT_EQ(opened, 0);
    }
}

TEST_F(SubqueryFixture, RowSubqueryGivesTheFirstRowsValues) {
    TZEMLexer lexer("(SELECT B, C FROM T2 WHERE B = 4) AFTER", nullptr);
    lexer.NextCommand();
    TZEMExpression expression;
    expression.ParseSubquery(&query_, &lexer);
    EXPECT_EQ(expression.Token.Text, "AFTER");
    expression.EvaluateRow();
    ASSERT_NE(expression.GetRowValue(1), nullptr);
    EXPECT_EQ(expression.GetRowValue(0)->GetAsString(), "4");
    EXPECT_EQ(expression.GetRowValue(1)->GetAsString(), "40");
    EXPECT_EQ(expression.GetRowValue(2), nullptr);
}

TEST(DefaultValueExpressionTest, DecidesWithoutCrashing) {
    EngineStartup();
    TZEMVariant null(dtString);
    EXPECT_FALSE(IsDefaultValueExpression(null));
    struct Case {
        const char* text;
        bool expression;
    };
    // Constants and field names are stored as they are; what evaluates to another text
    // is evaluated per record; a subquery or a field inside needs rows and is no default.
    const Case cases[] = {{"", false},           {"5", false},      {"abc", false},
                          {"NOW", true},         {"1+1", true},     {"'abc'", true},
                          {"(SELECT 1)", false}, {"(a+1)*2", false}};
    for (const Case& c : cases) {
        TZEMVariant value(dtString);
        value.SetAsString(c.text);
        EXPECT_EQ(IsDefaultValueExpression(value), c.expression) << c.text;
    }
}

}  // namespace
}  // namespace orlo::engine
