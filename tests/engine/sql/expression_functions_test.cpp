// CASE, COALESCE, CAST, MIMETOBIN, the aggregates, TODATE, TOSTRING and EXTRACT as the
// grammar reads them: values of whole texts, and each syntax error code with its text.
#include <gtest/gtest.h>

#include "engine/components/framework/database_error.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/parsing/lexer.h"
#include "platform/os/user_locale.h"
#include "tests/engine/sql/sql_test_table.h"
#include "tests/support/engine_error.h"

namespace orlo::engine::testing {
namespace {

using test::RaisedEngineError;

// Parses a value with no cursor, so the texts given here can name no columns. A syntax error
// leaves through the parse call, and the unique_ptr then frees the half-built expression;
// SyntaxErrorCodes relies on getting that exception.
std::unique_ptr<TZEMExpression> ParseValueText(const std::string& text) {
    auto expression = std::make_unique<TZEMExpression>();
    TZEMLexer lexer(text, nullptr);
    lexer.NextCommand();
    expression->ParseValueExpression(nullptr, &lexer);
    // The lexer is a local that dies on return, while the expression lives on in the caller, so
    // its pointer must be cleared here.
    expression->Lexer = nullptr;
    return expression;
}

// Month and day names such as 'Jan' and Sunday appear in the expected values, so the tests run
// under a fixed English locale. The locale is process-wide for the tests, which is why TearDown
// puts the earlier one back.
class ExpressionFunctions : public ::testing::Test {
  protected:
    void SetUp() override {
        // Read before the next line replaces it, or TearDown would restore en_US instead of the
        // earlier locale.
        locale_ = platform::UserLocale();
        platform::SetUserLocale("en_US");
    }
    void TearDown() override { platform::SetUserLocale(locale_); }
    std::string locale_;
};

// The CASE rows pin down two different NULL rules. In the form with an input, CASE NULL does match
// WHEN NULL, and 'b' matches 'B' regardless of case. In the form with conditions, NULL > 1 does
// not hold, so the ELSE value 'c' is returned. With no match and no ELSE the result is NULL.
TEST_F(ExpressionFunctions, ValuesOfTexts) {
    const struct {
        const char* text;
        const char* value;  // as a string; "NULL" for NULL
    } cases[] = {
        {"COALESCE(NULL, 2, 3)", "2"},
        {"COALESCE(NULL, NULL)", "NULL"},
        {"CASE 'b' WHEN 'a' THEN 1 WHEN 'B' THEN 2 ELSE 3 END", "2"},
        {"CASE 'z' WHEN 'a' THEN 1 END", "NULL"},
        {"CASE NULL WHEN 1 THEN 'one' WHEN NULL THEN 'null' END", "null"},
        {"CASE WHEN 1 > 2 THEN 'a' WHEN NULL > 1 THEN 'b' ELSE 'c' END", "c"},
        {"CASE WHEN 1 < 2 AND 2 < 3 THEN 'yes' END", "yes"},
        {"TOSTRING(TODATE('15 Jan 2009', 'DD MON YYYY'), 'YYYY-MM-DD')", "2009-01-15"},
        {"TOSTRING(TODATE('12 AM', 'HH AMPM') FROM 'HH24:NN')", "00:00"},
        {"TOSTRING(TODATE('12 PM', 'HH AMPM'), 'HH24:NN')", "12:00"},
        {"TOSTRING(TODATE('1 XI 2009', 'D RM YYYY'), 'DD.MM.YYYY \"is\" DAY')",
         "01.11.2009 is Sunday"},
        {"EXTRACT(MONTH FROM TODATE('2009-07-15', 'YYYY-MM-DD'))", "7"},
        {"EXTRACT(HOUR FROM TODATE('13:45', 'HH24:NN'))", "13"},
        {"EXTRACT(DAY FROM DATE '2009-07-15')", "15"},
        {"TOSTRING(NULL, 'YYYY')", "NULL"},
        {"CAST('abcdef' AS CHAR(3))", "abc"},
        {"CAST('abcdef', VARCHAR(1 + 1))", "ab"},
        {"CAST(NULL AS INTEGER)", "NULL"},
        {"CAST('12' AS INTEGER) + 1", "13"},
        {"MIMETOBIN('Zm9vYmFy')", "foobar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto expression = ParseValueText(c.text);
        const TZEMVariant* value = expression->GetValue(true);
        // NULL is shown as upper-case "NULL", which keeps it apart from the lower-case text 'null'
        // that one of the CASE rows returns.
        EXPECT_EQ(value->IsNull() ? "NULL" : value->GetAsString(), c.value);
    }
}

// Each failing position in the grammar is tied to its code, and the two CASE forms have separate
// ranges: a missing result after THEN is 30469 with an input expression but 30476 with search
// conditions. Code 30469 also covers a missing value after WHEN, so the message part alone does
// not tell the position.
TEST_F(ExpressionFunctions, SyntaxErrorCodes) {
    const struct {
        const char* text;
        std::int32_t code;
        const char* message;  // part of the message
    } cases[] = {
        {"COALESCE 1", 20275, "'('"},
        {"COALESCE()", 20276, "COALESCE arguments are missing"},
        {"CASE END", 30467, "Input expression for CASE function expected"},
        {"CASE 1 THEN 1 END", 30468, "'WHEN'"},
        {"CASE 1 WHEN THEN 1 END", 30469, "When Expression"},
        {"CASE 1 WHEN 1 1 END", 30470, "'THEN'"},
        {"CASE 1 WHEN 1 THEN END", 30469, "When Expression"},
        {"CASE 1 WHEN 1 THEN 2 ELSE END", 30471, "'Else Result Expression'"},
        {"CASE 1 WHEN 1 THEN 2 ELSE 3", 30472, "'END'"},
        {"CASE WHEN 1 = 1 2 END", 30475, "'THEN'"},
        {"CASE WHEN THEN", 30474, "Search Condition"},
        {"CASE WHEN 1 = 1 THEN END", 30476, "When Expression"},
        {"CASE WHEN 1 = 1 THEN 2 ELSE END", 30477, "'Else Result Expression'"},
        {"CASE WHEN 1 = 1 THEN 2", 30478, "'END'"},
        {"TODATE '1'", 30105, "'('"},
        {"TODATE()", 30107, "'ToDate'"},
        {"TODATE('1' 'YYYY')", 30108, "','"},
        {"TODATE('1', YYYY)", 30109, "Const DateFormat string expected, but 'YYYY'"},
        {"TODATE('1', 'YYYY' x)", 30106, "')'"},
        {"TOSTRING 1", 30093, "'('"},
        {"TOSTRING(, 'YYYY')", 30094, "'TOSTRING'"},
        {"TOSTRING(NOW 'YYYY')", 30095, "FROM"},
        {"TOSTRING(NOW, 1)", 30096, "Const DateFormat string"},
        {"TOSTRING(NOW, 'YYYY' x)", 30097, "')'"},
        {"EXTRACT YEAR FROM NOW", 20277, "'('"},
        {"EXTRACT(x FROM NOW)", 20278, "YEAR or MONTH"},
        {"EXTRACT(SELECT FROM NOW)", 20279, "YEAR or MONTH"},
        {"EXTRACT(YEAR NOW)", 20280, "'FROM'"},
        {"EXTRACT(YEAR FROM)", 20281, "EXTRACT (... FROM ...)"},
        {"EXTRACT(YEAR FROM NOW x)", 20282, "')'"},
        {"COUNT(* x)", 30073, "')'"},
        {"SUM 1", 30074, "'('"},
        {"AVG(DISTINCT)", 30102, "'AVG'"},
        {"MAX(1 2)", 30075, "')'"},
        {"CAST(1 AS BLOB)", 30077, "'BLOB'"},
        {"CAST(1 AS NOSUCHTYPE)", 30077, "'Unknown'"},
        {"CAST(1 AS CHAR(2 x))", 30465, "')'"},
        {"CAST(1 AS INTEGER x)", 30076, "')'"},
        {"MIMETOBIN 'x'", 30479, "'('"},
        {"MIMETOBIN(1)", 30480, "'MimeToBin()', but '1'"},
        {"MIMETOBIN('Zg==' x)", 30481, "')'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Only the parse runs inside the lambda and the result is dropped, so an error that
        // appeared first in GetValue would not satisfy these cases.
        const EZEMException error = RaisedEngineError([&] { ParseValueText(c.text); });
        EXPECT_EQ(error.NativeError(), c.code) << error.what();
        // The message is searched for a fragment, so the wording around it may change without
        // breaking the case; the code must match exactly.
        EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
}

// The grouping protocol through the expression: each text over three rows.
TEST_F(ExpressionFunctions, AggregatesThroughTheExpression) {
    // The argument is the same in all three rows, which separates the plain and DISTINCT forms:
    // SUM(2) adds 2 three times to give 6, while SUM DISTINCT (2) counts it once and gives 2.
    // COUNT(NULL) stays 0 because NULL arguments are not counted, whereas COUNT(*) counts rows.
    const struct {
        const char* text;
        const char* value;
    } cases[] = {
        {"COUNT(*)", "3"},         {"COUNT(DISTINCT 7)", "1"}, {"SUM(2)", "6"},
        {"SUM DISTINCT (2)", "2"}, {"AVG(1 + 1)", "2"},        {"MAX('b')", "b"},
        {"COUNT(NULL)", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto expression = ParseValueText(c.text);
        EXPECT_TRUE(expression->HasAggregate());
        // The order matters: reset once for the group, accumulate once per row, and only then read
        // the value.
        expression->ResetAggregate();
        for (int row = 0; row < 3; ++row) expression->AccumulateAggregate();
        const TZEMVariant* value = expression->GetValue(true);
        EXPECT_EQ(value->IsNull() ? "NULL" : value->GetAsString(), c.value);
    }
}

// The format is checked during the parse but the date text only on evaluation, so both parses
// stand outside the checks and must succeed. An unknown month name raises EConvertError, while a
// bad AM/PM mark raises an engine error with its own code.
TEST_F(ExpressionFunctions, BadDateTextsRaiseWhenEvaluated) {
    auto expression = ParseValueText("TODATE('15 Jxn 2009', 'DD MON YYYY')");
    EXPECT_THROW(expression->GetValue(true), EConvertError);
    auto ampm = ParseValueText("TODATE('05 XM', 'HH AMPM')");
    EXPECT_EQ(RaisedEngineError([&] { ampm->GetValue(true); }).NativeError(), 30129);
}

// The functions in filters of a MEMORY table, evaluated per record.
TEST_F(ExpressionFunctions, FiltersOfATable) {
    PeopleTable table("MEMORY", Indexes::None);
    // Each row has NULLs in different columns, so a filter on Qty or Born also meets a record
    // without a value.
    const Person people[] = {
        {1, "Smith", "London", 5, 1.5, "2000-01-01"},
        {2, "Smyth", std::nullopt, std::nullopt, 2.5, std::nullopt},
        {3, std::nullopt, "London", 10, std::nullopt, "1990-05-05"},
    };
    for (const Person& person : people) table.Insert(person);
    // COALESCE(Qty, 0) < 6 sees 5, 0 and 10, so ids 1 and 2 pass. The CAST to VARCHAR(1) cuts 10
    // to "1" and leaves 5 as "5", so only id 3 passes. Row 2 has no Born and is selected by none
    // of the date filters.
    const struct {
        const char* filter;
        std::set<std::int32_t> ids;
    } cases[] = {
        {"COALESCE(Qty, 0) < 6", {1, 2}},
        {"CASE WHEN Qty > 5 THEN 'big' WHEN Qty IS NULL THEN 'none' END = 'none'", {2}},
        {"CASE City WHEN 'LONDON' THEN 1 ELSE 0 END = 1", {1, 3}},
        {"TOSTRING(Born, 'YYYY') = '2000'", {1}},
        {"EXTRACT(YEAR FROM Born) < 1995", {3}},
        {"Born = TODATE('05/05/1990', 'DD/MM/YYYY')", {3}},
        {"CAST(Qty AS VARCHAR(1)) = '1'", {3}},
    };
    for (const auto& c : cases) EXPECT_EQ(table.Filtered(c.filter), c.ids) << c.filter;
}

}  // namespace
}  // namespace orlo::engine::testing
