// CASE and COALESCE nodes: the first matching branch, ELSE or NULL; simple CASE compares
// with NULL equal to NULL and letter case ignored; a NULL search condition is no match.
#include "engine/sql/expressions/expr_node_case.h"

#include <gtest/gtest.h>

#include "engine/foundation/values/data_types.h"
#include "literal_node.h"

namespace orlo::engine {
namespace {

using sql_test::Int;
using sql_test::Literal;
using sql_test::Null;
using sql_test::Text;

// The lambda captures v by value because the literal may run it after this function has returned.
std::unique_ptr<TZEMExprNode> Bool(bool v) {
    return Literal(dtLogical, [v](TZEMVariant& value) { value.SetAsBoolean(v); });
}

TEST(ExprNodeCaseTest, CoalesceTakesTheFirstValue) {
    TZEMExprNodeCase node;
    node.AddCoalesceItem(Null(dtInteger));
    // The leading NULL is passed over and 7 is taken. The 8 behind it shows that the search ends
    // at the first value that is not NULL.
    node.AddCoalesceItem(Int(7));
    node.AddCoalesceItem(Int(8));
    EXPECT_EQ(node.GetValue()->GetAsInteger(), 7);
    EXPECT_EQ(node.GetDataType(), aftInteger);

    TZEMExprNodeCase allNull;
    allNull.AddCoalesceItem(Null(dtInteger));
    allNull.AddCoalesceItem(Null(dtInteger));
    EXPECT_TRUE(allNull.GetValue()->IsNull());
}

TEST(ExprNodeCaseTest, SimpleCaseComparesLikeEquality) {
    struct Case {
        const char* what;
        // The owning pointer makes Case movable but not copyable, so an input serves one row of
        // the table.
        std::unique_ptr<TZEMExprNode> input;
        bool withElse;
        const char* expected;  // nullptr: NULL
    };
    Case cases[] = {
        {"first match", Text("b"), true, "two"},
        {"case ignored", Text("B"), true, "two"},
        {"no match takes ELSE", Text("z"), true, "else"},
        {"no match without ELSE", Text("z"), false, nullptr},
        {"NULL equals NULL", Null(dtString), true, "null"},
    };
    // The reference is not const because SetInput takes the input out of the row.
    for (Case& c : cases) {
        TZEMExprNodeCase node;
        node.SetInput(std::move(c.input));
        node.AddWhen(Text("a"), Text("one"));
        node.AddWhen(Text("b"), Text("two"));
        // This second "b" branch would give "again" if a later match could replace an earlier one;
        // the expected "two" fixes the order of the branches.
        node.AddWhen(Text("b"), Text("again"));
        // For the NULL input the comparisons with "a" and "b" must fail before this branch
        // matches. For "z" it must not match, or ELSE would never be reached.
        node.AddWhen(Null(dtString), Text("null"));
        if (c.withElse) node.SetElse(Text("else"));
        const TZEMVariant* value = node.GetValue();
        // The null pointer is tested first because comparing a string with a null char pointer is
        // undefined.
        if (c.expected == nullptr) {
            EXPECT_TRUE(value->IsNull()) << c.what;
        } else {
            EXPECT_EQ(value->GetAsString(), c.expected) << c.what;
        }
    }
}

TEST(ExprNodeCaseTest, SearchedCaseSkipsNullConditions) {
    TZEMExprNodeCase node;
    // No input is set, so the conditions themselves decide: false and NULL are passed over and the
    // third branch gives 3, not the ELSE value 4.
    node.AddWhen(Bool(false), Int(1));
    node.AddWhen(Null(dtLogical), Int(2));  // unknown: no match, no error
    node.AddWhen(Bool(true), Int(3));
    node.SetElse(Int(4));
    EXPECT_EQ(node.GetValue()->GetAsInteger(), 3);

    TZEMExprNodeCase onlyNull;
    // Without an ELSE, an unknown condition leaves nothing to return, so the result is NULL and
    // not 2.
    onlyNull.AddWhen(Null(dtLogical), Int(2));
    EXPECT_TRUE(onlyNull.GetValue()->IsNull());
}

TEST(ExprNodeCaseTest, TypeAndSizeCombineTheBranches) {
    TZEMExprNodeCase node;
    node.AddWhen(Bool(true), Int(1));
    node.SetElse(Literal(dtFloat, [](TZEMVariant& value) { value.SetAsFloat(2.5); }));
    // The true condition would select the integer 1, yet the node is a float: the type comes from
    // all result branches, not from the one that is taken.
    EXPECT_EQ(node.GetDataType(), aftFloat);
    // The condition, its result and the ELSE value count as separate children, which makes three.
    EXPECT_EQ(node.ChildCount(), 3);
}

}  // namespace
}  // namespace orlo::engine
