// The numeric and string functions against SQLite on random arguments where the two agree:
// the numeric functions on floats in their domains (SQLite's ln is our LOG, its instr has
// the arguments of POS the other way round), the string functions on texts of letters,
// digits and blanks. Left out as known differences: an empty text result, which is NULL
// here; TRIM of control characters; a SUBSTRING start below 1; ROUND's ties. Fixed seed.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "engine/sql/expressions/expr_node_arithmetic.h"
#include "engine/sql/functions/expr_node_string_function.h"
#include "tests/engine/sql/literal_node.h"

namespace orlo::engine {
namespace {

using Argument = std::variant<double, std::int32_t, std::string>;

// One column of SQLite's row read as a NULL flag, a double and a text at once, so the same answer
// serves the numeric and the string comparisons.
struct Answer {
    bool isNull = false;
    double number = 0;
    std::string text;
};

// gtest builds a new fixture for each test, so each test has its own in-memory database and a
// generator started again at kSeed; the draws of one test do not depend on which others ran.
class ScalarFunctionsSqliteTest : public testing::Test {
  protected:
    // A failed ASSERT here makes gtest skip the test body, so no query runs on a database that did
    // not open.
    void SetUp() override { ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK); }
    void TearDown() override { sqlite3_close(db_); }

    // SQLite's answer to SELECT expression with ?1, ?2 ... bound to the arguments.
    Answer Sqlite(const std::string& expression, const std::vector<Argument>& arguments) {
        sqlite3_stmt* statement = nullptr;
        const std::string sql = "SELECT " + expression;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so does not
        // compile in a function that returns an Answer.
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db_);
        // SQLite counts parameters from 1, so arguments[0] is ?1. The order in the vector, not the
        // order in the SQL text, decides what is bound.
        int index = 1;
        for (const Argument& argument : arguments) {
            if (const auto* real = std::get_if<double>(&argument)) {
                sqlite3_bind_double(statement, index++, *real);
            } else if (const auto* integer = std::get_if<std::int32_t>(&argument)) {
                sqlite3_bind_int(statement, index++, *integer);
            } else {
                const std::string& text = std::get<std::string>(argument);
                // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the binding
                // does not depend on how long the argument lives.
                sqlite3_bind_text(statement, index++, text.data(), static_cast<int>(text.size()),
                                  SQLITE_TRANSIENT);
            }
        }
        Answer answer;
        // A SELECT without a table gives exactly one row, so a single step is enough.
        EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW) << sqlite3_errmsg(db_);
        // The type must be read before the two reads below: they may convert the value, after
        // which SQLite leaves the column type undefined.
        answer.isNull = sqlite3_column_type(statement, 0) == SQLITE_NULL;
        answer.number = sqlite3_column_double(statement, 0);
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        // The text belongs to the statement and ends with sqlite3_finalize, so it is copied first;
        // a NULL column becomes an empty string.
        answer.text = text == nullptr ? "" : text;
        sqlite3_finalize(statement);
        return answer;
    }

    // The literal takes its type from the same variant alternative that picks the bind call in
    // Sqlite, so both sides get an argument of the same type.
    static std::unique_ptr<TZEMExprNode> Leaf(const Argument& argument) {
        if (const auto* real = std::get_if<double>(&argument)) return sql_test::Float(*real);
        if (const auto* integer = std::get_if<std::int32_t>(&argument)) {
            return sql_test::Int(*integer);
        }
        return sql_test::Text(std::get<std::string>(argument));
    }

    // Children are added in argument order, so the first child corresponds to ?1. The caller owns
    // the returned tree.
    template <typename Node>
    static std::unique_ptr<TZEMExprNode> Engine(std::uint8_t op,
                                                const std::vector<Argument>& arguments) {
        auto node = std::make_unique<Node>(op);
        for (const Argument& argument : arguments) node->AddChild(Leaf(argument));
        return node;
    }

    std::mt19937 random_{kSeed};
    static constexpr std::uint32_t kSeed = 5114;

  private:
    sqlite3* db_ = nullptr;
};

TEST_F(ScalarFunctionsSqliteTest, NumericFunctionsAgree) {
    // The bounds keep results finite: exp(700) is about 1e304 and 1e150 squared is 1e300, both
    // below the largest double, about 1.8e308.
    const struct {
        std::uint8_t op;
        const char* sqlite;
        double low, high;  // the domain drawn from
    } functions[] = {
        {eoAbs, "abs(?1)", -1e6, 1e6},     {eoCeil, "ceil(?1)", -1e9, 1e9},
        {eoFloor, "floor(?1)", -1e9, 1e9}, {eoSign, "sign(?1)", -10, 10},
        {eoSqrt, "sqrt(?1)", 0, 1e12},     {eoExp, "exp(?1)", -700, 700},
        {eoLog, "ln(?1)", 1e-300, 1e300},  {eoSin, "sin(?1)", -100, 100},
        {eoCos, "cos(?1)", -100, 100},     {eoAtan, "atan(?1)", -1e3, 1e3},
        {eoAcos, "acos(?1)", -1, 1},       {eoAsin, "asin(?1)", -1, 1},
        {eoSqr, "?1 * ?1", -1e150, 1e150}, {eoPower, "power(?1, ?2)", 0, 100},
    };
    for (const auto& f : functions) {
        std::uniform_real_distribution<double> draw(f.low, f.high);
        for (int round = 0; round < 200; ++round) {
            // Whole numbers and halves too, where ceil, floor and sign meet their edges.
            double x = draw(random_);
            const bool edges = f.op == eoAbs || f.op == eoCeil || f.op == eoFloor || f.op == eoSign;
            // Of every four rounds one takes a whole number and one a half, the other two the raw
            // draw: 2.3 becomes 2 or 2.5.
            if (edges && round % 4 == 1) x = std::round(x);
            if (edges && round % 4 == 2) x = std::round(x) + 0.5;
            // Drawing the exponent evenly spreads x over all magnitudes from about 1e-300 to
            // 1e300; an even draw of x itself would land above 1e299 about nine times in ten.
            if (f.op == eoLog)
                x = std::exp(std::uniform_real_distribution<double>(-690, 690)(random_));
            std::vector<Argument> arguments{x};
            // Whole exponents from -3 to 3. The cast comes before the subtraction because the
            // remainder is unsigned: 2 gives -1.0 instead of wrapping round.
            if (f.op == eoPower) arguments.push_back(static_cast<double>(random_() % 7) - 3);
            SCOPED_TRACE(testing::Message() << f.sqlite << " of " << x << ", seed " << kSeed);
            const Answer expected = Sqlite(f.sqlite, arguments);
            const double engine =
                Engine<TZEMExprNodeArithmetic>(f.op, arguments)->GetValue()->GetAsFloat();
            // Exact equality, without a tolerance for rounding.
            EXPECT_EQ(engine, expected.number);
        }
    }
}

TEST_F(ScalarFunctionsSqliteTest, StringFunctionsAgree) {
    // Two of the ten characters are blanks, so texts often begin or end with one, which the trims
    // need.
    const std::string letters = "abcXYZ09  ";
    auto text = [&](std::size_t maxLength) {
        // The length runs from 1 to maxLength, so no argument is empty; an empty result comes from
        // the function itself.
        std::string out(1 + random_() % maxLength, ' ');
        for (char& c : out) c = letters[random_() % letters.size()];
        return out;
    };
    const struct {
        std::uint8_t op;
        const char* sqlite;
        int texts;     // text arguments, then
        int integers;  // integer arguments from 1 to 8
    } functions[] = {
        {eoUpper, "upper(?1)", 1, 0},
        {eoLower, "lower(?1)", 1, 0},
        {eoTrim, "trim(?1)", 1, 0},
        {eoLTrim, "ltrim(?1)", 1, 0},
        {eoRTrim, "rtrim(?1)", 1, 0},
        {eoLength, "length(?1)", 1, 0},
        {eoPos, "instr(?2, ?1)", 2, 0},
        {eoConcat, "?1 || ?2 || ?3", 3, 0},
        {eoSubstring, "substr(?1, ?2)", 1, 1},
        {eoSubstring, "substr(?1, ?2, ?3)", 1, 2},
    };
    for (const auto& f : functions) {
        for (int round = 0; round < 300; ++round) {
            std::vector<Argument> arguments;
            // The text searched for by POS has at most 2 characters against up to 8 in the other,
            // as a longer one would seldom be found.
            for (int i = 0; i < f.texts; ++i)
                arguments.emplace_back(text(f.op == eoPos && i == 0 ? 2 : 8));
            for (int i = 0; i < f.integers; ++i) {
                // A start may lie past the end of the text: 5 in a text of 3 characters gives an
                // empty result, and a length may run over the end too.
                arguments.emplace_back(static_cast<std::int32_t>(1 + random_() % 8));
            }
            SCOPED_TRACE(testing::Message()
                         << f.sqlite << " round " << round << ", seed " << kSeed);
            const Answer expected = Sqlite(f.sqlite, arguments);
            // The tree is held in a variable because its value is read in several statements
            // below.
            const auto tree = Engine<TZEMExprNodeStringFunction>(f.op, arguments);
            const TZEMVariant* engine = tree->GetValue();
            if (f.op == eoLength || f.op == eoPos) {
                EXPECT_EQ(engine->GetAsInteger(), static_cast<std::int32_t>(expected.number));
            } else {
                // An empty text is NULL here.
                EXPECT_EQ(engine->IsNull(), expected.text.empty());
                // Checked for NULL as well: a text of blanks trimmed to nothing must be NULL and
                // still read as an empty string.
                EXPECT_EQ(engine->GetAsString(), expected.text);
            }
        }
    }
}

}  // namespace
}  // namespace orlo::engine
