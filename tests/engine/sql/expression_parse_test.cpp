// The expression grammar: golden trees of its edge cases, each error code once with its
// place, the NULL rules of the Boolean and comparison nodes, whole-text rules of TryParse,
// mutated texts that must raise or parse (never crash), parse cost linear in nesting, and the
// memo in the grammar's own block against an allocation per entry.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/expressions/default_value_expression.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/expression_grammar.h"
#include "tests/engine/sql/expression_dump.h"
#include "tests/support/engine_error.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine::testing {
namespace {

using test::RaisedEngineError;

// Each text is parsed as a condition and its whole tree is compared as one string, so a changed
// child order, a lost flattening or another constant type all show up. For instance, "(a AND b)
// AND c" gives AND(c, a, b) because the children of the inner AND are appended after c.
TEST(ExpressionParse, GoldenTrees) {
    const struct {
        const char* text;
        // Operator, flags in square brackets, then the children in order; constants are written as
        // TYPE:value. Two rows pin the upper edge of INTEGER: 2147483646 is still INTEGER, while
        // 2147483647, though it fits 32 signed bits, is already LARGEINT. The IN row with "2 3"
        // pins that the comma between list items may be left out.
        const char* tree;
    } cases[] = {
        // OR nests to the left; AND is one node; nested ANDs are flattened (appended).
        {"a OR b OR c", "OR(OR(a, b), c)"},
        {"a AND b AND c", "AND(a, b, c)"},
        {"(a AND b) AND c", "AND(c, a, b)"},
        {"NOT a AND b", "AND(NOT(a), b)"},
        // IS TRUE keeps, IS FALSE / IS NOT TRUE negate, IS [NOT] UNKNOWN tests NULL.
        {"x IS TRUE", "x"},
        {"x IS NOT TRUE", "NOT(x)"},
        {"x IS FALSE", "NOT(x)"},
        {"x IS NOT FALSE", "x"},
        {"x IS UNKNOWN", "IS NULL(x)"},
        {"x IS NOT UNKNOWN", "IS NOT NULL(x)"},
        {"x IS NULL", "IS NULL(x)"},
        {"x IS NOT NULL", "IS NOT NULL(x)"},
        // Null-aware unless a field meets a text, date or NULL constant, or a text meets
        // anything but a non-NULL constant.
        {"Qty > 5", ">[n](Qty, INTEGER:5)"},
        {"5 < Qty", "<[n](INTEGER:5, Qty)"},
        {"Name = 'x'", "=[](Name, STRING:x)"},
        {"Name = NULL", "=[](Name, INTEGER:NULL)"},
        {"Name <> NULL", "<>[](Name, INTEGER:NULL)"},
        {"'x' = Name", "=[](STRING:x, Name)"},
        {"'a' = 'b'", "=[n](STRING:a, STRING:b)"},
        {"t.Qty >= 2.5", ">=[n](t.Qty, FLOAT:2.5)"},
        // LIKE: a trailing % alone is a prefix comparison; "_" is a wildcard.
        {"Name LIKE 'Sm%'", "=[p](Name, STRING:Sm)"},
        {"Name NOT LIKE 'Sm%'", "<>[p](Name, STRING:Sm)"},
        {"Name LIKE 'a_c%'", "LIKE(Name, STRING:a_c%)"},
        {"Name LIKE 'S%m%'", "LIKE(Name, STRING:S%m%)"},
        {"Name LIKE '%'", "LIKE(Name, STRING:%)"},
        {"Name LIKE 'Sm%' ESCAPE '!'", "LIKE{!}(Name, STRING:Sm%)"},
        // Lists, ranges, literals.
        {"Qty IN (1, 2 3)", "IN(Qty, INTEGER:1, INTEGER:2, INTEGER:3)"},
        {"Qty NOT IN (1)", "NOT IN(Qty, INTEGER:1)"},
        {"Qty BETWEEN 1 AND 3", "BETWEEN(Qty, INTEGER:1, INTEGER:3)"},
        {"Qty NOT BETWEEN 1 AND 3 AND b", "AND(NOT BETWEEN(Qty, INTEGER:1, INTEGER:3), b)"},
        {"Qty = 2147483646", "=[n](Qty, INTEGER:2147483646)"},
        {"Qty = 2147483647", "=[n](Qty, LARGEINT:2147483647)"},
        {"d = DATE '2026-12-12'", "=[](d, DATE:739962.000000)"},
        {"((((Qty)))) = ((1))", "=[n](Qty, INTEGER:1)"},
        {"(Qty = 1)", "=[n](Qty, INTEGER:1)"},
        {"[Order] = 1", "=[n](Order, INTEGER:1)"},
        {"TRUE", "LOGICAL:True"},
        // Sums take the products as children, a subtrahend under unary minus.
        {"a - b - c = 1", "=[n](+(a, -(b), -(c)), INTEGER:1)"},
        {"2 * 3 + 4 = x", "=[n](+(*(INTEGER:2, INTEGER:3), INTEGER:4), x)"},
        {"-a * b / c = 1", "=[n](/(*(-(a), b), c), INTEGER:1)"},
        {"a || 'x' + b = 'y'", "=[](||(a, STRING:x, b), STRING:y)"},
        {"a + 'x' = 'y'", "=[](||(a, STRING:x), STRING:y)"},
        {"UPPER(Name) = 'A'", "=[](UPPER(Name), STRING:A)"},
        {"POS('a' IN b) + LENGTH(c) = 2", "=[n](+(op32(STRING:a, b), op31(c)), INTEGER:2)"},
        {"SUBSTRING(a FROM 2 FOR 3) = 'x'", "=[](op33(a, INTEGER:2, INTEGER:3), STRING:x)"},
        {"ROUND(a, 2, HALFUP) = POWER(2, 3)",
         "=[n](op61(a, INTEGER:2, INTEGER:287), op59(INTEGER:2, INTEGER:3))"},
        {"NOW - 1 > d", ">[n](+(NOW(), -(INTEGER:1)), d)"},
        {"ROWNUM < 3", "<[n](ROWNUM(), INTEGER:3)"},
        {"LASTAUTOINC(T MEMORY, Id) > 0", ">[n](LASTAUTOINC(), INTEGER:0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The tree is dumped in the same full expression that parses it, so a temporary result is
        // still alive while Dump walks its nodes.
        EXPECT_EQ(Dump(ParseConditionText(c.text)->Root.get()), c.tree);
    }
}

// Each row is a text that breaks the grammar at one point. The code and a fragment of the message
// are both checked, because the fragment carries the place. When the text simply ends, the place
// is that of the last token: "a AND" reports column 3, where AND begins. In the EXISTS row, column
// 27 is the OR that stands where the second ")" was due.
TEST(ExpressionParse, ErrorCodesWithTheirPlace) {
    const struct {
        const char* text;
        // One function has a separate code for each point of failure, so rows that look alike are
        // not duplicates: POWER without "(" is 20264, without its first argument 20265, without
        // the comma 20267 and without the second argument 20268.
        std::int32_t code;
        const char* message;  // a part of the message
    } cases[] = {
        {"= 1", 30066, "'=' found at line 1, column 1"},
        {"a IS MAYBE", 30067, "'TRUE, FALSE or UNKNOWN' expected, but 'MAYBE'"},
        {"a AND", 30069, "at line 1, column 3"},
        {"a OR OR", 30070, "'OR' found"},
        {"d = DATE 5", 20283, "\"5\" at line 1, column 10"},
        {"d = DATE '2026-13-45'", 20284, "'YYYY-MM-DD' expected"},
        {"d = TIME 5", 20285, "Time string"},
        {"d = TIME 'x'", 20286, "'HH:MM:SS' expected"},
        {"d = TIMESTAMP 5", 20287, "Date string"},
        {"d = TIMESTAMP '2026-12-12'", 20288, "'YYYY-MM-DD' expected"},
        {"a LIKE 'x' ESCAPE 'ab'", 20294, "single character"},
        {"LASTAUTOINC T, Id = 1", 30086, "'(' expected"},
        {"LASTAUTOINC(T Id) = 1", 30334, "',' expected"},
        {"LASTAUTOINC(T, Id, 1) = 1", 30089, "')' expected"},
        // EXISTS needs a ")" for every "(" before its query.
        {"EXISTS ((SELECT b FROM t) OR (a = 1))", 30492, "Missing symbol ')' at line 1, column 27"},
        {"a = POS(b c)", 30080, "',' or 'IN' expected, but 'c'"},
        {"a = POS b", 30078, "'(' expected"},
        {"a = POS(, b)", 30079, "function 'POS'"},
        {"a = POS(b,)", 30081, "function 'POS'"},
        {"a = POS(b, c d)", 30082, "')' expected"},
        {"a = LENGTH b", 30083, "'(' expected"},
        {"a = LENGTH(b c)", 30084, "')' expected"},
        {"a = LENGTH()", 30085, "function 'LENGTH'"},
        {"a = UPPER b", 30090, "'(' expected"},
        {"a = UPPER(b c)", 30091, "')' expected"},
        {"a = UPPER()", 30092, "function 'UPPER', but ')' found"},
        {"a = SUBSTRING b", 30098, "'(' expected"},
        {"a = SUBSTRING(, 1)", 30099, "function 'SUBSTRING'"},
        {"a = SUBSTRING(b 1)", 30100, "',' or 'from' expected"},
        {"a = SUBSTRING(b, )", 30101, "function 'SUBSTRING'"},
        {"a = SUBSTRING(b, 1 2)", 30103, "')' or ',' or 'FOR' expected"},
        {"a = SUBSTRING(b, 1, 2 3)", 30104, "')' expected"},
        {"a = ABS 1", 20261, "'(' expected"},
        {"a = ABS()", 20262, "function 'ABS'"},
        {"a = ABS(1 2)", 20263, "')' expected"},
        {"a = POWER 1", 20264, "'(' expected"},
        {"a = POWER()", 20265, "function 'POWER'"},
        {"a = POWER(1, 2 3)", 20266, "')' expected"},
        {"a = POWER(1 2)", 20267, "comma"},
        {"a = POWER(1, )", 20268, "function 'POWER'"},
        {"a = ROUND 1", 30502, "'(' expected"},
        {"a = ROUND()", 30503, "function 'ROUND'"},
        {"a = ROUND(1, )", 30504, "function 'ROUND'"},
        {"a = ROUND(1, 2, 3)", 30505, "function 'ROUND'"},
        {"a = ROUND(1 2)", 30506, "')' expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const EZEMException e = RaisedEngineError([&] { ParseConditionText(c.text); });
        EXPECT_EQ(e.NativeError(), c.code);
        // The full message is printed on failure, since a failed find would otherwise show nothing
        // but two equal position numbers.
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // The remaining codes are raised by calling the parse methods directly. One expression object
    // goes through all of these failures, which also means that it holds no parsed condition when
    // its value is asked for at the end.
    TZEMExpression expression;
    TZEMLexer empty("a", nullptr);
    empty.NextCommand();
    // The lexer is moved by hand past its one token, so the parse methods find nothing to read.
    // The three calls below share this lexer, and each relies on the one before it leaving the
    // position here.
    empty.SetPosition(1);
    EXPECT_EQ(RaisedEngineError([&] { expression.ParseCondition(nullptr, &empty); }).NativeError(),
              30118);
    EXPECT_EQ(
        RaisedEngineError([&] { expression.ParseValueExpression(nullptr, &empty); }).NativeError(),
        30136);
    EXPECT_EQ(RaisedEngineError([&] { expression.ParseSubquery(nullptr, &empty); }).NativeError(),
              30497);
    // A blank and a semicolon are not an empty string, yet they hold no condition, so the filter
    // must be refused too.
    EXPECT_EQ(RaisedEngineError([&] {
                  expression.ParseFilter(nullptr, " ;", false, false);
              }).NativeError(),
              30119);
    // No parse of this object has succeeded, so asking for its value must raise an error rather
    // than return some default Boolean.
    EXPECT_EQ(RaisedEngineError([&] { expression.GetBooleanValue(); }).NativeError(), 30110);
}

// The NULL rules: three-valued AND, OR and NOT; comparisons that never yield NULL.
TEST(ExpressionParse, NullTables) {
    // Some rows differ from what standard SQL would give. A NULL in an IN list counts as no match,
    // so "5 IN (1, NULL)" is false and its NOT IN is true. An empty list matches nothing, even for
    // NULL. IN and BETWEEN ignore case while LIKE does not: 'abc' is in ('ABC') but is not LIKE
    // 'A_C'. "NULL LIKE '%'" is true.
    const struct {
        const char* text;
        const char* result;  // "T", "F" or "NULL"
    } cases[] = {
        {"NULL AND FALSE", "F"},
        {"NULL AND TRUE", "NULL"},
        {"FALSE AND NULL", "F"},
        {"NULL OR TRUE", "T"},
        {"NULL OR FALSE", "NULL"},
        {"TRUE OR NULL", "T"},
        {"NOT NULL", "NULL"},
        {"NOT FALSE", "T"},
        {"5 IN (1, NULL)", "F"},
        {"NULL IN (1, 2)", "NULL"},
        {"'abc' IN ('ABC')", "T"},
        {"5 NOT IN (1, NULL)", "T"},
        {"NULL NOT IN (1)", "NULL"},
        {"NULL IN ()", "F"},
        {"NULL NOT IN ()", "T"},
        {"5 IN ()", "F"},
        {"3 BETWEEN 1 AND NULL", "NULL"},
        {"'abc' BETWEEN 'ABC' AND 'ABC'", "T"},
        {"2 NOT BETWEEN 1 AND 3", "F"},
        {"NULL LIKE '%'", "T"},
        {"'a' LIKE NULL", "NULL"},
        {"'abc' LIKE 'A_C'", "F"},
        {"'abc' NOT LIKE 'a%c'", "F"},
        {"NULL > 5", "F"},
        {"NULL <> 5", "F"},
        {"NULL = NULL", "F"},
        {"NULL IS NULL", "T"},
        {"1 IS NOT NULL", "T"},
        {"(NULL > 5) IS NOT TRUE", "T"},
        {"NULL IS UNKNOWN", "T"},
        {"'b' > 'a' AND 2 >= 2 AND 1 <= 2 AND 1 <> 2 AND NOT 1 = 2", "T"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The expression is kept in a local variable because the value below is a pointer obtained
        // from it, and because the tree is dumped when a row fails.
        auto expression = ParseConditionText(c.text);
        const TZEMVariant* value = expression->GetValue(true);
        // NULL has to be tested first: GetAsBoolean yields a plain bool, which cannot tell NULL
        // from false, and that difference is what the table is about.
        const std::string result = value->IsNull() ? "NULL" : (value->GetAsBoolean() ? "T" : "F");
        EXPECT_EQ(result, c.result) << Dump(expression->Root.get());
    }
}

// TryParse answers true when one value expression uses up the text. "1 2" and "10 kg" begin with a
// valid value but leave a token over, so they give false. Broken texts such as "(5" or an
// unterminated string must also give false; an exception would end the test, as nothing here
// catches it.
TEST(ExpressionParse, TryParseTakesOnlyAWholeValueExpression) {
    const struct {
        const char* text;
        bool whole;
    } cases[] = {{"1", true},
                 {"'abc'", true},
                 {"abc", true},
                 {"1 2", false},
                 {"1 2 3", false},
                 {"10 kg", false},
                 {"", false},
                 {"  ", false},
                 {"1; 2", false},
                 {"NOW", true},
                 {"(5)", true},
                 {"(5", false},
                 {"'unterminated", false},
                 {"COUNT(*)", true},
                 {"ROWNUM", true}};
    for (const auto& c : cases) {
        // A fresh object for each text, so that nothing left by an earlier parse can affect the
        // answer.
        TZEMExpression expression;
        EXPECT_EQ(expression.TryParse(c.text), c.whole) << c.text;
    }
    // Constructs that need a query or a table are refused by the engine's exception when
    // a default is tried without them, never by reading what is not there.
    for (const auto& [text, code] : {std::pair{"LASTAUTOINC(T, Id)", 10303},
                                     {"(SELECT a FROM t)", 30202},
                                     {"EXISTS (SELECT 1)", 30202}}) {
        TZEMExpression expression;
        // Whether these texts parse is left open. If one does, its evaluation must raise the
        // listed code.
        const bool parsed = expression.TryParse(text);
        if (parsed) {
            EXPECT_EQ(RaisedEngineError([&] { expression.GetValue(true); }).NativeError(), code);
        }
        TZEMVariant value(dtString);
        value.SetAsString(text);
        // Whatever TryParse answered, such a text must be treated as a plain string and not as an
        // expression to evaluate for a default.
        EXPECT_FALSE(IsDefaultValueExpression(value)) << text;
    }
    // An aggregate needs rows: no default; a CAST of a constant is one.
    for (const auto& [text, isDefault] :
         {std::pair{"COUNT(*)", false}, {"SUM(1) + 1", false}, {"CAST(1 AS INTEGER)", true}}) {
        TZEMVariant value(dtString);
        value.SetAsString(text);
        // An aggregate inside a larger expression disqualifies it as well: "SUM(1) + 1" is no more
        // a default than COUNT(*) is.
        EXPECT_EQ(IsDefaultValueExpression(value), isDefault) << text;
    }
}

// Random cuts, repeats and swaps of valid texts, from a fixed seed.
std::vector<std::string> MutatedTexts(unsigned seed, int count) {
    const std::string seeds[] = {
        "a = 1 AND (b LIKE 'x%' OR c IS NOT NULL) AND NOT d BETWEEN 1 AND 2",
        "x IN (1, 2, (3)) OR y <> 'q' ESCAPE '!' OR z IS TRUE",
        "LASTAUTOINC(T MEMORY, Id) >= ROWNUM AND d = DATE '2026-01-02'",
        "((((a)))) = ((('b'))) AND [c] = :p AND e IS NOT UNKNOWN"};
    const std::string pieces[] = {"(",  ")",    "'", ",",    "AND", "OR",      "NOT",
                                  "IS", "NULL", "=", "LIKE", "IN",  "BETWEEN", "ESCAPE",
                                  ".",  "[",    "]", "?",    ":p"};
    // The generator is local and seeded by the caller, so in one build the same seed and count
    // give the same texts, and a reported round can be run again.
    std::mt19937 rng(seed);
    std::vector<std::string> texts;
    for (int round = 0; round < count; ++round) {
        std::string text = seeds[rng() % std::size(seeds)];
        // One to four edits, each applied to the result of the one before.
        for (int edits = 1 + rng() % 4; edits > 0; --edits) {
            // The position may equal the size, which means the end of the text: erase then removes
            // nothing and insert appends. A larger position would make both throw
            // std::out_of_range.
            const std::size_t at = rng() % (text.size() + 1);
            switch (rng() % 3) {
                case 0:
                    text.erase(at, 1 + rng() % 6);
                    break;
                case 1:
                    // The blanks keep the piece a token of its own next to a word. Dropped into
                    // the middle of a word it splits it, and inside quotes it becomes part of the
                    // string.
                    text.insert(at, " " + pieces[rng() % std::size(pieces)] + " ");
                    break;
                default:
                    // Repeats zero to seven characters from a random place. The modulo needs a
                    // text that is not empty, and that holds: four edits remove at most 24
                    // characters, and every seed text is longer than that.
                    text.insert(at, text.substr(rng() % text.size(), rng() % 8));
                    break;
            }
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

// Every mutated text parses or raises the engine's exception, never anything else (the
// sanitizers watch for the rest).
TEST(ExpressionParse, MutatedTextsRaiseOrParse) {
    const unsigned seed = 1217;
    const std::vector<std::string> texts = MutatedTexts(seed, 3000);
    for (std::size_t round = 0; round < texts.size(); ++round) {
        const std::string& text = texts[round];
        try {
            // The parsed text is evaluated too, so an engine error may come from either stage;
            // both count as a proper refusal.
            ParseConditionText(text)->GetValue(true);
        } catch (const EZEMException&) {
        } catch (const std::exception& e) {
            // Exceptions of other types end up here. ADD_FAILURE does not stop the loop, so one
            // run lists all the offending texts with the round needed to find them again.
            ADD_FAILURE() << "seed " << seed << " round " << round << ": " << text << ": "
                          << e.what();
        }
        TZEMExpression expression;
        // Called outside the try block on purpose: here even the engine's own exception fails the
        // test, as TryParse has to report a bad text by its result. The result is ignored because
        // either answer is acceptable.
        expression.TryParse(text);
    }
}

// The memo in the grammar's own block against an allocation per entry: the same tree, steps
// and error for texts that backtrack, nest deep enough to spill out of the block, or fail.
TEST(ExpressionParse, MemoInOwnBlockGivesTheSameTreesStepsAndErrors) {
    // Another seed than in the test above, so the two tests do not go through the same texts.
    std::vector<std::string> texts = MutatedTexts(4242, 1500);
    std::string longList = "Qty IN (0";
    // Gives 400 list items, 0 to 399. The list is used twice below, once closed and once without
    // its ")", so that a large parse is compared for success and for failure.
    for (int i = 1; i < 400; ++i) longList += ", " + std::to_string(i);
    texts.insert(texts.end(), {std::string(200, '(') + "a" + std::string(200, ')') + " = ((1))",
                               std::string(120, '(') + "a = 1" + std::string(120, ')'),
                               longList + ")", longList, "a = 1 AND (b = 2 OR (c = 3"});
    // Reduces a parse to one string: tree and step count, or error code and message. With the
    // steps included, a memo that loses entries is noticed even when the tree still comes out
    // right, because lost entries are worked out again.
    const auto outcome = [](const std::string& text) {
        try {
            const auto expression = ParseConditionText(text);
            return Dump(expression->Root.get()) + " in " + std::to_string(expression->ParseSteps);
        } catch (const EZEMException& e) {
            return std::to_string(e.NativeError()) + ": " + e.what();
        }
    };
    for (const std::string& text : texts) {
        // This has to run before the switch below is set; otherwise both outcomes would come from
        // the same path and the comparison would prove nothing.
        const std::string inBlock = outcome(text);
        // Declared inside the loop body so that its scope ends with each round and the next text
        // starts with the memo in the block again.
        test::ScopedSwitch perEntry(TZEMExpressionGrammar::MemoInOwnBlockAllowed, false);
        EXPECT_EQ(inBlock, outcome(text)) << text;
    }
}

// Each nesting level costs the same number of grammar steps, whatever the depth.
TEST(ExpressionParse, ParseStepsGrowLinearlyWithNesting) {
    // Wraps both sides of a comparison: depth 2 with "a" gives "((a)) = ((1))". The tree is
    // checked as well, since the parentheses must leave no trace in it at any depth.
    auto steps = [](int depth, const std::string& inner) {
        const std::string text = std::string(depth, '(') + inner + std::string(depth, ')') + " = " +
                                 std::string(depth, '(') + "1" + std::string(depth, ')');
        auto expression = ParseConditionText(text);
        EXPECT_EQ(Dump(expression->Root.get()), "=[" + std::string(inner == "'x'" ? "n" : "n") +
                                                    "](" + (inner == "'x'" ? "STRING:x" : "a") +
                                                    ", INTEGER:1)");
        return expression->ParseSteps;
    };
    // A field and a text constant are both tried as the innermost operand, so the linear cost is
    // shown for either kind.
    for (const std::string inner : {"a", "'x'"}) {
        SCOPED_TRACE(inner);
        const std::int64_t base = steps(1, inner);
        // The cost of one level is measured as the difference between depths 2 and 1, so the test
        // does not depend on absolute step counts and survives grammar changes that keep the cost
        // linear.
        const std::int64_t perLevel = steps(2, inner) - base;
        for (int depth = 3; depth <= 64; ++depth) {
            // Exact equality, with no tolerance. If depth 1 took 30 steps and depth 2 took 50,
            // depth 3 must take 70 and depth 64 must take 30 + 20 * 63 = 1290. A parser that read
            // the inside twice per level would double its cost each time.
            EXPECT_EQ(steps(depth, inner), base + perLevel * (depth - 1)) << "depth " << depth;
        }
    }
    // A condition nested in parentheses, too.
    auto conditionSteps = [](int depth) {
        // Here the parentheses hold a whole comparison and not one operand, so the parser learns
        // only at the inner "=" that the group is a condition.
        const std::string text = std::string(depth, '(') + "a = 1" + std::string(depth, ')');
        return ParseConditionText(text)->ParseSteps;
    };
    // Measured anew, because a level around a condition need not cost the same as a level around
    // an operand.
    const std::int64_t base = conditionSteps(1);
    const std::int64_t perLevel = conditionSteps(2) - base;
    for (int depth = 3; depth <= 64; ++depth) {
        EXPECT_EQ(conditionSteps(depth), base + perLevel * (depth - 1)) << "depth " << depth;
    }
}

}  // namespace
}  // namespace orlo::engine::testing
