// Subqueries in SELECT statements compared with SQLite on the same rows (scalar, IN, NOT
// IN, EXISTS, ALL / ANY / SOME, correlated in WHERE and in the select list), the errors of
// a result of the wrong shape, how often a query runs and an IN value is looked up, the
// row form, and which stored defaults count as expressions.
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
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

using test::RaisedEngineError;
using Cell = std::optional<std::string>;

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

    // Integer columns, except S (text).
    void MakeTable(const std::string& name, const std::vector<std::string>& columns,
                   const std::vector<std::vector<Cell>>& rows) {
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

    struct Started {
        Started() { EngineStartup(); }
    } started_;
    testing::TableFile file_;
    TZEMQuery query_;
    TZEMLocalSQLProcessor processor_{&query_};
    test::SqliteOracle oracle_;
};

std::vector<std::string> Sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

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
    for (const Case& c : cases) {
        std::vector<std::string> engine;
        try {
            engine = EngineRows(c.engine);
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.engine << ": " << e.what();
            continue;
        }
        EXPECT_EQ(Sorted(engine), Sorted(oracle_.Rows(c.sqlite ? c.sqlite : c.engine))) << c.engine;
    }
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
