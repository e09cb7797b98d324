// The node base: the operator names and SQL type names of the expression unit, and the
// combined type and size of a node's operands.
#include "engine/sql/expressions/expr_node.h"

#include <gtest/gtest.h>

#include "engine/foundation/values/data_types.h"
#include "literal_node.h"
#include "tests/support/engine_error.h"

namespace orlo::engine {
namespace {

using sql_test::TypedLeaf;

// Checks the operator and type name lookups, then what a node inherits from TZEMExprNode:
// combining the types and sizes of its operands and giving a child away. Parent is a minimal
// concrete node for this, with TypedLeaf children standing for operands of a chosen type and size.
// No test calls GetValue; only types, sizes and ownership are looked at.
class Parent final : public TZEMExprNode {
  public:
    explicit Parent(std::uint8_t op) : TZEMExprNode(TZEMExprNodeKind::Other, op) {}
    TZEMVariant* GetValue() override { return &Value; }
};

TEST(ExprNode, OperatorNamesCoverTheNamedCodesOnly) {
    // A code without a name gives "unknown" rather than an error, both between named codes (10,
    // 19, 31) and past COUNT(*) (40, 255).
    const struct {
        std::uint8_t code;
        const char* name;
    } cases[] = {
        {1, "="},        {2, "<>"},       {6, "<="},        {7, "NOT"},          {9, "OR"},
        {10, "unknown"}, {15, "LIKE"},    {16, "NOT LIKE"}, {18, "IS NOT NULL"}, {19, "unknown"},
        {22, "-"},       {25, "||"},      {30, "RTRIM"},    {31, "unknown"},     {39, "COUNT(*)"},
        {40, "unknown"}, {255, "unknown"}};
    for (const auto& c : cases) EXPECT_EQ(GetOperatorName(c.code), c.name) << int(c.code);
}

TEST(ExprNode, SqlTypeNamesTakeTheFirstCatalogueRowWithoutRegardToCase) {
    EXPECT_EQ(SqlTypeNameToAdvancedType("varchar"), SqlTypeNameToAdvancedType("VARCHAR"));
    EXPECT_EQ(SqlTypeNameToAdvancedType("integer"), aftInteger);
    EXPECT_EQ(SqlTypeNameToAdvancedType("WideMemo"), aftWideMemo);
    EXPECT_EQ(SqlTypeNameToAdvancedType("NOSUCHTYPE"), aftUnknown);
    EXPECT_EQ(SqlTypeNameToAdvancedType(""), aftUnknown);
    for (const TSQLFieldType& row : SQLFieldTypes) {
        const std::uint8_t found = SqlTypeNameToAdvancedType(row.Name);
        // Finds the first row carrying the same name, which may be the row itself, so the loop
        // always ends at a match. If a name is listed twice with different types, the lookup must
        // give the type of the earlier row.
        for (const TSQLFieldType& earlier : SQLFieldTypes) {
            if (earlier.Name == row.Name) {
                EXPECT_EQ(found, earlier.AdvancedType) << row.Name;
                break;
            }
        }
    }
}

TEST(ExprNode, BaseTypeCombinesOperandsAndRaisesWithoutOne) {
    // Without an operand there is nothing to derive a type from, and GetDataType raises instead of
    // answering aftUnknown.
    Parent empty(eoSum);
    EXPECT_EQ(test::RaisedEngineError([&] { empty.GetDataType(); }).NativeError(), 30283);

    Parent sum(eoSum);
    sum.AddChild(std::make_unique<TypedLeaf>(aftInteger, 0));
    sum.AddChild(std::make_unique<TypedLeaf>(aftFloat, 0));
    EXPECT_EQ(sum.GetDataType(), aftFloat);
    EXPECT_EQ(sum.GetDataSize(), 0);

    Parent concat(eoConcat);
    concat.AddChild(std::make_unique<TypedLeaf>(aftString, 5));
    concat.AddChild(std::make_unique<TypedLeaf>(aftString, 7));
    // 5 + 7: the result must have room for both texts.
    EXPECT_EQ(concat.GetDataSize(), 12);
    Parent times(eoMultiply);
    times.AddChild(std::make_unique<TypedLeaf>(aftString, 5));
    EXPECT_EQ(times.GetDataSize(), 0);  // only +, || and CAST add sizes
}

TEST(ExprNode, DetachChildHandsOverOwnership) {
    Parent parent(eoAnd);
    parent.AddChild(std::make_unique<TypedLeaf>(aftInteger, 0));
    // The child is added through Children directly to keep its raw pointer, which is the key
    // DetachChild searches by.
    TZEMExprNode* second =
        parent.Children.emplace_back(std::make_unique<TypedLeaf>(aftInteger, 0)).get();
    std::unique_ptr<TZEMExprNode> taken = parent.DetachChild(second);
    EXPECT_EQ(taken.get(), second);
    EXPECT_EQ(parent.ChildCount(), 1);
    // The node is no longer among the children, so a second call gives null; the pointer itself is
    // still valid because taken owns the node.
    EXPECT_EQ(parent.DetachChild(second), nullptr);
}

}  // namespace
}  // namespace orlo::engine
