// Aggregate nodes driven through the grouping protocol (reset, one accumulate per row,
// value): results of each function over groups, groups of only NULLs, DISTINCT, result
// types, the COUNT(*) shortcut and the refusals of non-numeric SUM and AVG; running sums
// against the value arithmetic bit for bit.
#include "engine/sql/expressions/expr_node_aggregated.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/values/data_types.h"
#include "engine/sql/operators/ao.h"
#include "literal_node.h"
#include "tests/support/engine_error.h"

namespace orlo::engine {
namespace {

using sql_test::LiteralNode;

// A row value: an integer, a float, a text, or NULL (nullopt) of the group's type.
struct Row {
    // Takes part only when the group's type is dtInteger or dtFloat. For an integer group Run
    // casts it to std::int32_t, so the number must fit 32 bits. A row with neither member set
    // stands for NULL.
    std::optional<double> number;
    const char* text = nullptr;
};

// Runs one group of rows through a fresh aggregate and gives its value as text ("NULL").
class Group {
  public:
    // COUNT(*) is built without a child. Each other function gets one literal leaf, which Run
    // refills for each row.
    Group(std::uint8_t op, std::uint8_t baseType, bool distinct = false)
        : node_(op, distinct), type_(baseType) {
        if (op != eoAggCountAll) {
            auto leaf = std::make_unique<LiteralNode>();
            // The raw pointer is taken before the leaf is moved into the node, since Run must
            // still reach the leaf afterwards.
            leaf_ = leaf.get();
            // The leaf needs its type before any row arrives: some tests ask GetDataType of a
            // group that has run no rows.
            leaf_->Value.Clear(baseType);
            node_.AddChild(std::move(leaf));
        }
    }
    // Resets the node first, so one Group can run several groups in turn. Each row is accumulated,
    // NULL rows too; skipping them is left to the node.
    std::string Run(const std::vector<Row>& rows) {
        node_.ResetAggregate();
        for (const Row& row : rows) {
            if (leaf_ != nullptr) {
                // Clearing drops the previous row's value. Without it a kNull row, which sets
                // nothing below, would repeat the value before it.
                leaf_->Value.Clear(type_);
                if (row.text != nullptr) leaf_->Value.SetAsString(row.text);
                if (row.number && type_ == dtInteger)
                    leaf_->Value.SetAsInteger(static_cast<std::int32_t>(*row.number));
                if (row.number && type_ == dtFloat) leaf_->Value.SetAsFloat(*row.number);
            }
            node_.AccumulateAggregate();
        }
        const TZEMVariant* value = node_.GetValue();
        // A text result spelled NULL would look the same as a null value here, so no case uses
        // that text.
        return value->IsNull() ? "NULL" : value->GetAsString();
    }
    TZEMExprNodeAggregated& Node() { return node_; }

  private:
    TZEMExprNodeAggregated node_;
    std::uint8_t type_;
    // Points at the child given to node_; stays null for COUNT(*), and Run then has nothing to
    // fill.
    LiteralNode* leaf_ = nullptr;
};

const Row kNull{};
Row N(double v) {
    return Row{v, nullptr};
}
Row T(const char* v) {
    return Row{std::nullopt, v};
}

// The rows are chosen so that a wrong rule shows in the value. AVG of 1, NULL, 2 is 3 / 2 = 1.5,
// where counting the NULL row would give 1. AVG DISTINCT of 1, 1, 4 is (1 + 4) / 2 = 2.5, where
// keeping the repeat would give 2. SUM of 2147483647 twice is 4294967294, which needs more than 32
// bits. Case is treated in two ways: MIN takes b and B as equal and keeps the first, while COUNT
// DISTINCT counts a and A as two.
TEST(ExprNodeAggregatedTest, FunctionsOverGroups) {
    const struct {
        const char* what;
        std::uint8_t op, type;
        bool distinct;
        std::vector<Row> rows;
        const char* value;
    } cases[] = {
        {"SUM of integers", eoAggSum, dtInteger, false, {N(1), kNull, N(2), N(2)}, "5"},
        {"SUM past 32 bits",
         eoAggSum,
         dtInteger,
         false,
         {N(2147483647), N(2147483647)},
         "4294967294"},
        {"SUM DISTINCT", eoAggSum, dtInteger, true, {N(1), N(2), N(2), kNull}, "3"},
        {"AVG of 1 and 2", eoAggAvg, dtInteger, false, {N(1), kNull, N(2)}, "1.5"},
        {"AVG DISTINCT", eoAggAvg, dtInteger, true, {N(1), N(1), N(4)}, "2.5"},
        {"MIN", eoAggMin, dtInteger, false, {N(3), kNull, N(-1), N(2)}, "-1"},
        {"MAX", eoAggMax, dtFloat, false, {kNull, N(1.5), N(2.5)}, "2.5"},
        {"MIN ignores case, first kept", eoAggMin, dtString, false, {T("b"), T("B"), T("c")}, "b"},
        {"MAX of texts", eoAggMax, dtString, false, {T("a"), T("C"), T("b")}, "C"},
        {"COUNT skips NULL", eoAggCount, dtInteger, false, {N(1), kNull, N(1)}, "2"},
        {"COUNT DISTINCT", eoAggCount, dtInteger, true, {N(1), kNull, N(1), N(2)}, "2"},
        {"COUNT DISTINCT keeps case", eoAggCount, dtString, true, {T("a"), T("A"), T("a")}, "2"},
        {"COUNT(*) counts NULL rows", eoAggCountAll, dtInteger, false, {N(1), kNull}, "2"},
        {"empty group COUNT(*)", eoAggCountAll, dtInteger, false, {}, "0"},
        {"empty group SUM", eoAggSum, dtInteger, false, {}, "NULL"},
    };
    for (const auto& c : cases) {
        Group group(c.op, c.type, c.distinct);
        EXPECT_EQ(group.Run(c.rows), c.value) << c.what;
        // A second group starts afresh.
        EXPECT_EQ(group.Run(c.rows), c.value) << c.what << " (again)";
    }
}

// Three NULL rows separate the functions: COUNT finds no value and gives 0, COUNT(*) counts rows
// and gives 3, the others stay NULL.
TEST(ExprNodeAggregatedTest, GroupsOfOnlyNulls) {
    const struct {
        std::uint8_t op;
        const char* value;
        // The advanced type the node reports, which is known although the value is NULL. SUM
        // widens an INTEGER argument to LARGEINT and AVG reports FLOAT, while MIN and MAX keep the
        // argument's type.
        std::uint8_t type;
    } cases[] = {
        {eoAggSum, "NULL", aftLargeInt}, {eoAggAvg, "NULL", aftFloat},
        {eoAggMin, "NULL", aftInteger},  {eoAggMax, "NULL", aftInteger},
        {eoAggCount, "0", aftInteger},   {eoAggCountAll, "3", aftInteger},
    };
    for (const auto& c : cases) {
        Group group(c.op, dtInteger);
        EXPECT_EQ(group.Run({kNull, kNull, kNull}), c.value) << GetOperatorName(c.op);
        EXPECT_EQ(group.Node().GetDataType(), c.type) << GetOperatorName(c.op);
        EXPECT_TRUE(group.Node().HasAggregate());
        // HasAggregate holds for each function here, but IsAggregate only for COUNT(*), the one
        // node without a child.
        EXPECT_EQ(group.Node().IsAggregate(), c.op == eoAggCountAll);
    }
}

TEST(ExprNodeAggregatedTest, TypesShortcutAndRefusals) {
    EXPECT_EQ(Group(eoAggSum, dtFloat).Node().GetDataType(), aftFloat);
    EXPECT_EQ(Group(eoAggMax, dtString).Node().GetDataType(), aftString);

    Group countAll(eoAggCountAll, dtInteger);
    countAll.Node().ResetAggregate();
    // The shortcut hands over the row count in one call after the reset, with no
    // AccumulateAggregate at all.
    countAll.Node().FinishAggregate(1000000);
    EXPECT_EQ(countAll.Node().GetValue()->GetAsInteger(), 1000000);

    for (const auto& [op, code] : {std::pair{eoAggSum, 30132}, std::pair{eoAggAvg, 30133}}) {
        Group group(op, dtString);
        // The group is built outside the guarded call, so the refusal has to come from running the
        // row and not from building the node.
        EXPECT_EQ(test::RaisedEngineError([&] { group.Run({T("x")}); }).NativeError(), code);
    }
    // Only a grouping operator matches an aggregate.
    TZEMAO plain(nullptr, nullptr, "", ""), grouping(nullptr, nullptr, "", "");
    grouping.IsGrouping = true;
    // A null operator must give false as well, so it cannot be assumed to be present when its
    // IsGrouping is looked at.
    EXPECT_FALSE(countAll.Node().AllChildrenMatch(&plain, nullptr, true, nullptr));
    EXPECT_FALSE(countAll.Node().AllChildrenMatch(nullptr, nullptr, true, nullptr));
    EXPECT_TRUE(countAll.Node().AllChildrenMatch(&grouping, nullptr, true, nullptr));

    // The node accepts an operator that is no aggregate function when it is built and given a
    // child; the error comes with the first accumulate.
    TZEMExprNodeAggregated unknown(eoUpper, false);
    unknown.AddChild(sql_test::Int(1));
    EXPECT_EQ(test::RaisedEngineError([&] { unknown.AccumulateAggregate(); }).NativeError(), 30134);
}

// SUM's and AVG's running sums are what adding each value with the value arithmetic gives,
// bit for bit (a FLOAT sum in long double rounded once per row, a LARGEINT one wrapping):
// every numeric argument type, random values of both signs and of every size (fixed seed).
TEST(ExprNodeAggregatedTest, RunningSumsFollowTheValueArithmetic) {
    constexpr unsigned kSeed = 20261214;
    std::mt19937_64 random(kSeed);
    const std::uint8_t types[] = {dtShortInt, dtSmallInt, dtInteger, dtLargeInt, dtByte,
                                  dtWord,     dtCardinal, dtSingle,  dtFloat,    dtCurrency};
    for (const std::uint8_t type : types) {
        for (const std::uint8_t op : {std::uint8_t{eoAggSum}, std::uint8_t{eoAggAvg}}) {
            SCOPED_TRACE(::testing::Message()
                         << "type " << int{type} << ", op " << int{op} << ", seed " << kSeed);
            TZEMExprNodeAggregated node(op, false);
            auto leaf = std::make_unique<LiteralNode>();
            LiteralNode& argument = *leaf;
            node.AddChild(std::move(leaf));
            argument.Value.Clear(type);
            // SUM's type follows its argument, so the leaf was typed above before this is asked.
            // AVG sums in FLOAT whatever the argument is.
            const std::uint8_t sumType =
                op == eoAggSum ? AdvancedTypeToBaseType(node.GetDataType()) : std::uint8_t{dtFloat};
            TZEMVariant model(sumType);
            node.ResetAggregate();
            for (int row = 0; row < 300; ++row) {
                TZEMVariant& value = argument.Value;
                value.Clear(type);
                const std::uint64_t bits = random();
                if (type == dtSingle) {
                    // The mantissa runs from -1000 to 999 and the top four bits give exponents
                    // from -20 to 40 in steps of 4: 15 * 4 - 20 = 40. Large and small addends meet
                    // in one sum, so rounding matters.
                    value.SetAsSingle(std::ldexp(static_cast<float>(bits % 2000) - 1000.0f,
                                                 static_cast<int>(bits >> 60) * 4 - 20));
                } else if (type == dtFloat || type == dtCurrency) {
                    // Whole numbers from -1000000 to 1000000, scaled by powers of two from -30 to
                    // 33, as the top six bits give 0 to 63.
                    const double number = std::ldexp(static_cast<double>(bits % 2000001) - 1e6,
                                                     static_cast<int>(bits >> 58) - 30);
                    if (type == dtFloat) value.SetAsFloat(number);
                    if (type == dtCurrency) value.SetAsCurrency(number);
                } else {
                    // The integer types take raw random bits, as many bytes as the type holds, so
                    // values reach the ends of each range and LARGEINT sums can wrap.
                    value.SetData(&bits, FixedBaseTypeSize(type), type, true);
                }
                node.AccumulateAggregate();
                // No row is NULL here, so this branch serves the first row: the model starts as
                // that value converted to the sum's type, and later rows are added to it.
                if (model.IsNull()) {
                    model.Assign(value, true);
                    model.ConvertTo(sumType);
                } else {
                    model.Add(value);
                }
            }
            // AVG's GetValue gives the quotient, so its running sum is read from the node
            // directly.
            const TZEMVariant& sum = op == eoAggSum ? *node.GetValue() : node.Sum;
            // Type and size must agree before the bytes are compared, because memcmp reads the
            // same length from both.
            ASSERT_EQ(sum.DataType(), model.DataType());
            ASSERT_EQ(sum.DataSize(), model.DataSize());
            // Comparing bytes also catches a difference in the last bit or in the sign of a zero.
            EXPECT_EQ(
                std::memcmp(sum.Data(), model.Data(), static_cast<std::size_t>(sum.DataSize())), 0);
        }
    }
}

}  // namespace
}  // namespace orlo::engine
