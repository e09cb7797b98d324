// The arithmetic node: operators and numeric functions over literal children, their result
// types, NULL handling, range errors of the INTEGER results, and RAND's seeded sequence.
#include "engine/sql/expressions/expr_node_arithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/text/reserved_words.h"
#include "engine/sql/functions/random_generator.h"
#include "tests/engine/sql/literal_node.h"
#include "tests/support/engine_error.h"

namespace orlo::engine {
namespace {

using sql_test::Float;
using sql_test::Int;
using sql_test::Null;
using sql_test::Text;
using Tree = std::unique_ptr<TZEMExprNode>;

// Children are unique_ptrs, so they are forwarded as rvalues and the new node takes them over.
template <typename... Children>
Tree Op(std::uint8_t op, Children&&... children) {
    return sql_test::Make<TZEMExprNodeArithmetic>(op, std::forward<Children>(children)...);
}

// ROUND's third child is the index of a reserved word, passed as an INTEGER literal. Any reserved
// word can be given, which lets a test pass one that names no rounding mode.
Tree Mode(const char* word) {
    return Int(FindReservedWord(word));
}

// What a tree should evaluate to. A NULL still has a type, so baseType counts even when isNull is
// set; number is then ignored.
struct Expected {
    std::uint8_t baseType;  // of the value; its advanced type is GetDataType's answer
    bool isNull;
    double number;
};

constexpr Expected Integer(double n) {
    return {dtInteger, false, n};
}
constexpr Expected Real(double n) {
    return {dtFloat, false, n};
}

// Some expectations need their arithmetic. 2.675 is stored slightly below its written value, so
// rounding the binary number to two digits would give 2.67; 2.68 shows that the decimal form
// decides. ROUND with one argument gives an INTEGER, but with a digits argument it gives a FLOAT,
// even for 0 digits. Of the modes tried on the tie -2.5, HALFUP and HALFNEG give -3, HALFDOWN and
// HALFPOS give -2. RNDDOWN cuts -2.7 to -2, and RNDUP lifts 2.1 to 3 but leaves 2.0 alone.
TEST(ExprNodeArithmeticTest, OperatorsAndFunctionsGiveTheirValueAndType) {
    const struct {
        const char* shows;
        // A factory, so that each tree is built inside the loop, under the trace that names its
        // case.
        std::function<Tree()> tree;
        Expected expected;
    } cases[] = {
        {"a sum over three children", [] { return Op(eoSum, Int(1), Int(2), Int(3)); }, Integer(6)},
        {"a subtraction as a sum with a negated child",
         [] { return Op(eoSum, Int(1), Op(eoMinus, Float(2.5))); }, Real(-1.5)},
        {"an INTEGER and a FLOAT combine to FLOAT",
         [] { return Op(eoMultiply, Int(3), Float(0.5)); }, Real(1.5)},
        {"integer division", [] { return Op(eoDivide, Int(7), Int(2)); }, Integer(3)},
        {"a NULL operand makes the sum NULL",
         [] { return Op(eoSum, Int(1), Null()); },
         {dtInteger, true, 0}},
        {"a NULL operand makes the product NULL",
         [] { return Op(eoMultiply, Null(), Int(2)); },
         {dtInteger, true, 0}},
        {"ABS keeps the argument's type", [] { return Op(eoAbs, Int(-5)); }, Integer(5)},
        {"ABS of NULL is NULL", [] { return Op(eoAbs, Null(dtFloat)); }, {dtFloat, true, 0}},
        {"SQR keeps the argument's type", [] { return Op(eoSqr, Int(-3)); }, Integer(9)},
        {"SQR of NULL is NULL", [] { return Op(eoSqr, Null()); }, {dtInteger, true, 0}},
        {"CEIL", [] { return Op(eoCeil, Float(-2.5)); }, Integer(-2)},
        {"FLOOR", [] { return Op(eoFloor, Float(-2.5)); }, Integer(-3)},
        {"CEIL at the top of INTEGER", [] { return Op(eoCeil, Float(2147483646.5)); },
         Integer(2147483647)},
        {"SIGN", [] { return Op(eoSign, Float(-0.1)); }, Integer(-1)},
        {"SIGN of zero", [] { return Op(eoSign, Int(0)); }, Integer(0)},
        {"POWER", [] { return Op(eoPower, Int(2), Int(10)); }, Real(1024)},
        {"SQRT", [] { return Op(eoSqrt, Int(16)); }, Real(4)},
        {"EXP", [] { return Op(eoExp, Int(0)); }, Real(1)},
        {"LOG", [] { return Op(eoLog, Float(std::exp(2.0))); }, Real(2)},
        {"COS", [] { return Op(eoCos, Int(0)); }, Real(1)},
        {"SIN", [] { return Op(eoSin, Int(0)); }, Real(0)},
        {"ATAN", [] { return Op(eoAtan, Int(1)); }, Real(std::atan(1.0))},
        {"ACOS", [] { return Op(eoAcos, Int(1)); }, Real(0)},
        {"ASIN", [] { return Op(eoAsin, Int(0)); }, Real(0)},
        {"a numeric function reads text as a number", [] { return Op(eoSqrt, Text("9")); },
         Real(3)},
        {"ROUND(2.5) ties to even", [] { return Op(eoRound, Float(2.5)); }, Integer(2)},
        {"ROUND(3.5)", [] { return Op(eoRound, Float(3.5)); }, Integer(4)},
        {"ROUND(2.675, 2) rounds the written value",
         [] { return Op(eoRound, Float(2.675), Int(2)); }, Real(2.68)},
        {"ROUND(1234.5, -2)", [] { return Op(eoRound, Float(1234.5), Int(-2)); }, Real(1200)},
        {"ROUND(-2.5, 0, HALFUP)", [] { return Op(eoRound, Float(-2.5), Int(0), Mode("HALFUP")); },
         Real(-3)},
        {"ROUND(-2.5, 0, HALFDOWN)",
         [] { return Op(eoRound, Float(-2.5), Int(0), Mode("HALFDOWN")); }, Real(-2)},
        {"ROUND(-2.5, 0, HALFPOS)",
         [] { return Op(eoRound, Float(-2.5), Int(0), Mode("HALFPOS")); }, Real(-2)},
        {"ROUND(-2.5, 0, HALFNEG)",
         [] { return Op(eoRound, Float(-2.5), Int(0), Mode("HALFNEG")); }, Real(-3)},
        {"ROUND(2.3, 0, RNDPOS)", [] { return Op(eoRound, Float(2.3), Int(0), Mode("RNDPOS")); },
         Real(3)},
        {"ROUND(-2.3, 0, RNDNEG)", [] { return Op(eoRound, Float(-2.3), Int(0), Mode("RNDNEG")); },
         Real(-3)},
        {"ROUND(-2.7, 0, RNDDOWN)",
         [] { return Op(eoRound, Float(-2.7), Int(0), Mode("RNDDOWN")); }, Real(-2)},
        {"ROUND(2.1, 0, RNDUP)", [] { return Op(eoRound, Float(2.1), Int(0), Mode("RNDUP")); },
         Real(3)},
        {"ROUND(2.0, 0, RNDUP)", [] { return Op(eoRound, Float(2.0), Int(0), Mode("RNDUP")); },
         Real(2)},
        {"ROUND(2.5, 0, HALFEVEN)",
         [] { return Op(eoRound, Float(2.5), Int(0), Mode("HALFEVEN")); }, Real(2)},
        {"ROUND(1e20, 2) is the value itself", [] { return Op(eoRound, Float(1e20), Int(2)); },
         Real(1e20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        Tree tree = c.tree();
        const TZEMVariant* value = tree->GetValue();
        EXPECT_EQ(value->DataType(), c.expected.baseType);
        // The type the node declares must match the type of the value it delivers, for NULL
        // results too.
        EXPECT_EQ(tree->GetDataType(), BaseTypeToAdvancedType(c.expected.baseType));
        // Stops the test here on a mismatch, so no number is read from a value that is
        // unexpectedly NULL.
        ASSERT_EQ(value->IsNull(), c.expected.isNull);
        if (!c.expected.isNull) {
            // GetAsFloat lets INTEGER and FLOAT results share one check. The comparison allows a
            // few units in the last place, which results such as LOG(EXP(2)) may need.
            EXPECT_DOUBLE_EQ(value->GetAsFloat(), c.expected.number);
        }
    }
}

// The range cases sit close to the limits. -2147483649.5 floors to -2147483650, below the least
// INTEGER, -2147483648. 2147483647.5 is a tie that goes to the even 2147483648, one past the
// greatest. NaN fits no INTEGER and gets the same code. COS refuses NULL with an error, unlike ABS
// and SQR, which pass it on as NULL.
TEST(ExprNodeArithmeticTest, RefusalsGiveTheirCodes) {
    const struct {
        const char* shows;
        std::function<Tree()> tree;
        // Codes are shared between causes: 30121 covers both an unknown rounding word and an
        // operator the node cannot evaluate, so the trace is needed to tell such cases apart.
        std::int32_t code;
    } cases[] = {
        {"a numeric function reading NULL", [] { return Op(eoCos, Null()); }, 30016},
        {"ROUND's digits NULL", [] { return Op(eoRound, Float(1), Null()); }, 30016},
        {"CEIL past the INTEGER range", [] { return Op(eoCeil, Float(3e9)); }, 30051},
        {"FLOOR below the INTEGER range", [] { return Op(eoFloor, Float(-2147483649.5)); }, 30051},
        {"ROUND(x) past the INTEGER range", [] { return Op(eoRound, Float(2147483647.5)); }, 30051},
        {"CEIL of a value that is no number", [] { return Op(eoCeil, Float(std::nan(""))); },
         30051},
        {"division by zero", [] { return Op(eoDivide, Int(1), Int(0)); }, 30128},
        {"ROUND with a word that is no rounding mode",
         [] { return Op(eoRound, Float(1), Int(0), Mode("SELECT")); }, 30121},
        {"an operator the node does not evaluate", [] { return Op(eoUpper, Int(1)); }, 30121},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        // Built outside the guarded call: the node accepts bad operands and operators, and the
        // error has to come from GetValue.
        Tree tree = c.tree();
        EXPECT_EQ(orlo::test::RaisedEngineError([&] { tree->GetValue(); }).NativeError(), c.code);
    }
}

// The child gives a new number at each evaluation, 1, 2, 3, so the squares are 1, 4, 9. Reading it
// twice for one square would multiply two different numbers, 1 * 2 = 2 at the first call.
TEST(ExprNodeArithmeticTest, SqrEvaluatesItsArgumentOnce) {
    Tree tree = Op(eoSqr, std::make_unique<sql_test::CounterNode>());
    EXPECT_EQ(tree->GetValue()->GetAsInteger(), 1);
    EXPECT_EQ(tree->GetValue()->GetAsInteger(), 4);
    EXPECT_EQ(tree->GetValue()->GetAsInteger(), 9);
}

// The result 0 means that the word names no rounding mode. It is given for a reserved word of
// another kind, and for the word count itself passed as an index.
TEST(ExprNodeArithmeticTest, RoundingModeWords) {
    EXPECT_EQ(RoundingModeOfReservedWord(FindReservedWord("HALFEVEN")), 1);
    EXPECT_EQ(RoundingModeOfReservedWord(FindReservedWord("RNDUP")), 9);
    EXPECT_EQ(RoundingModeOfReservedWord(FindReservedWord("SQRT")), 0);
    EXPECT_EQ(RoundingModeOfReservedWord(kReservedWordCount), 0);
}

TEST(ExprNodeArithmeticTest, RandDrawsBelowItsBoundFromTheSeededSequence) {
    constexpr std::uint64_t kSeed = 42;
    // Builds one tree and evaluates it count times. Each GetValue must draw again, so the node may
    // not keep its first result.
    auto draws = [](std::int32_t bound, int count) {
        Tree tree = Op(eoRand, Int(bound));
        std::vector<std::int32_t> out;
        for (int i = 0; i < count; ++i) {
            const TZEMVariant* value = tree->GetValue();
            EXPECT_EQ(value->DataType(), dtInteger);
            out.push_back(value->GetAsInteger());
        }
        return out;
    };
    // The sequence belongs to the thread's generator, not to the node, so the seed has to be set
    // directly before the draws it should govern.
    TZEMRandomGenerator::ForThread().Seed(kSeed);
    const std::vector<std::int32_t> first = draws(6, 600);
    // Without seeding again, the second run would carry on where the first 600 draws ended. It
    // uses a newly built tree, so equal results also show that the node adds no state of its own.
    TZEMRandomGenerator::ForThread().Seed(kSeed);
    EXPECT_EQ(draws(6, 600), first) << "the same seed gives the same sequence";
    std::vector<int> counts(6);
    for (std::int32_t v : first) {
        // Both bounds are asserted, not just expected, because the value is used below as an index
        // into the six counters.
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 6);
        ++counts[static_cast<std::size_t>(v)];
    }
    // Each face 100 times on average; 50 is more than seven standard deviations away.
    for (int n : counts) EXPECT_GT(n, 50) << "seed " << kSeed;
    // Zero is the only whole number from 0 up to but not including 1, so the result is fixed
    // whatever the generator's state.
    EXPECT_EQ(draws(1, 3), (std::vector<std::int32_t>{0, 0, 0}));
    EXPECT_EQ(draws(0, 1), (std::vector<std::int32_t>{0})) << "a bound below 1 gives 0";
    // A NULL bound is refused with the code that other numeric functions give for NULL; it is not
    // treated as a bound below 1.
    EXPECT_EQ(orlo::test::RaisedEngineError([] { Op(eoRand, Null())->GetValue(); }).NativeError(),
              30016);
}

}  // namespace
}  // namespace orlo::engine
