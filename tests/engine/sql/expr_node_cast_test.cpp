// CAST nodes: converted values, texts cut to the length (4096 without one), the size table
// of text targets and its refusal; CASE branches of another type wrapped in a CAST.
#include "engine/sql/expressions/expr_node_cast.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/date_time.h"
#include "engine/sql/expressions/expr_node_case.h"
#include "literal_node.h"
#include "tests/support/engine_error.h"

namespace orlo::engine {
namespace {

using sql_test::Int;
using sql_test::Literal;
using sql_test::Null;
using sql_test::Text;
using sql_test::TypedLeaf;
using sql_test::WideText;

// Leaving out the length is not the same as passing 0: without one SetLength is not called and the
// default limit applies, while a length of 0 cuts the text to nothing.
std::unique_ptr<TZEMExprNode> Cast(std::uint8_t type, std::unique_ptr<TZEMExprNode> value,
                                   std::unique_ptr<TZEMExprNode> length = nullptr) {
    auto node = std::make_unique<TZEMExprNodeCast>(type);
    node->AddChild(std::move(value));
    if (length != nullptr) node->SetLength(std::move(length));
    return node;
}

TEST(ExprNodeCastTest, ValuesAreConvertedAndCut) {
    EXPECT_EQ(Cast(aftInteger, Text("42"))->GetValue()->GetAsInteger(), 42);
    // The number is first turned into the text "12345" and then cut to three characters.
    EXPECT_EQ(Cast(aftString, Int(12345), Int(3))->GetValue()->GetAsString(), "123");
    EXPECT_EQ(Cast(aftString, Text("abc"), Int(0))->GetValue()->GetAsString(), "");
    // The length of wide text counts characters, not bytes. These letters take two bytes each in
    // UTF-16, so a byte count of 2 would keep only the first.
    EXPECT_EQ(Cast(aftWideString, WideText(u"čřž"), Int(2))->GetValue()->GetAsWideString(), u"čř");
    EXPECT_EQ(Cast(aftString, Text(std::string(5000, 'x')))->GetValue()->GetAsString().size(),
              4096u);
    auto null = Cast(aftFloat, Null(dtString));
    EXPECT_TRUE(null->GetValue()->IsNull());
    // A NULL takes on the target type, so code that looks at the type of the result sees dtFloat
    // and not the string type of the source.
    EXPECT_EQ(null->GetValue()->DataType(), dtFloat);
    EXPECT_ANY_THROW(Cast(aftInteger, Text("abc"))->GetValue());
}

TEST(ExprNodeCastTest, DayOfADateTimeIsTheConvertedDay) {
    // Date-times at midnight, at the day's last millisecond, before the calendar's day 0
    // and without a date, cast one after another by one node (its result block reused):
    // each gives the bytes the general conversion gives, and NULL stays a NULL DATE.
    const struct {
        std::int32_t date, time;
    } cases[] = {{739000, 0}, {739000, 86399999},        {-5, 43200000},
                 {0, 1},      {EmptyDateValue, 3600000}, {2147483000, 0}};
    auto leaf = std::make_unique<sql_test::LiteralNode>();
    // The reference is taken before the pointer moves into the cast. Moving transfers ownership
    // but not the object, so the leaf can still be changed through it for as long as the cast
    // lives.
    sql_test::LiteralNode& value = *leaf;
    auto cast = Cast(aftDate, std::move(leaf));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.date) + " " + std::to_string(c.time));
        // A stored date-time is two 32-bit integers, the date first and then the time in
        // milliseconds, hence the size of 8. Writing them raw allows pairs such as day -5 at noon
        // (43200000).
        const std::int32_t stored[2] = {c.date, c.time};
        value.Value.SetData(stored, 8, dtDateTime, true);
        // The expected day goes through ConvertTo in a variant of its own, so the leaf still holds
        // a date-time when the cast reads it.
        TZEMVariant expected;
        expected.Assign(value.Value, true);
        expected.ConvertTo(dtDate);
        const TZEMVariant& day = *cast->GetValue();
        ASSERT_EQ(day.DataType(), dtDate);
        // Type and size must agree before the bytes are compared, so these two checks stop the
        // test on failure.
        ASSERT_EQ(day.DataSize(), expected.DataSize());
        EXPECT_EQ(std::memcmp(day.Data(), expected.Data(), 4), 0);
    }
    // The same node has just produced real days. Clearing the leaf shows that a NULL input does
    // not leave the previous day in the reused result.
    value.Value.Clear(dtDateTime);
    EXPECT_TRUE(cast->GetValue()->IsNull());
    EXPECT_EQ(cast->GetValue()->DataType(), dtDate);
}

TEST(ExprNodeCastTest, SizeTableOfTextTargets) {
    // The sizes hold the longest text of a type: 4 for "-128", 6 for "-32768", 11 for
    // "-2147483648", 20 for "-9223372036854775808", 10 for "4294967295". The leaf declares 77,
    // which passes through for the text, bytes and graphic types and is ignored for the rest.
    const struct {
        std::uint8_t valueType;
        std::int32_t size;
    } cases[] = {
        {aftString, 77},  {aftWideChar, 77},   {aftShortInt, 4},  {aftAutoIncShortInt, 4},
        {aftSmallInt, 6}, {aftInteger, 11},    {aftAutoInc, 11},  {aftLargeInt, 20},
        {aftByte, 3},     {aftWord, 5},        {aftCardinal, 10}, {aftAutoIncCardinal, 10},
        {aftSingle, 26},  {aftExtended, 26},   {aftLogical, 5},   {aftCurrency, 21},
        {aftDate, 26},    {aftTimeStamp, 26},  {aftBytes, 77},    {aftGraphic, 77},
        {aftMemo, 4096},  {aftWideMemo, 4096}, {aftGuid, 38},
    };
    for (const auto& c : cases) {
        auto node = Cast(aftString, std::make_unique<TypedLeaf>(c.valueType, 77));
        EXPECT_EQ(node->GetDataSize(), c.size) << AdvancedTypeToName(c.valueType);
        EXPECT_EQ(node->GetDataType(), aftString);
    }
    // A given length takes precedence over the table: 9 is reported although an INTEGER would need
    // 11.
    EXPECT_EQ(Cast(aftString, std::make_unique<TypedLeaf>(aftInteger, 0), Int(9))->GetDataSize(),
              9);
    // A target that is not text has size 0, whatever size its child declares.
    EXPECT_EQ(Cast(aftInteger, std::make_unique<TypedLeaf>(aftString, 10))->GetDataSize(), 0);
    const EZEMException error = test::RaisedEngineError(
        [] { Cast(aftString, std::make_unique<TypedLeaf>(aftUnknown, 0))->GetDataSize(); });
    EXPECT_EQ(error.NativeError(), 30466);
}

TEST(ExprNodeCastTest, CaseBranchesOfAnotherTypeAreCast) {
    TZEMExprNodeCase node;
    // The condition is false so that evaluation goes through the ELSE branch, the one that has to
    // be converted.
    auto condition = Literal(dtLogical, [](TZEMVariant& value) { value.SetAsBoolean(false); });
    node.AddWhen(std::move(condition), Text("abcdef"));
    node.SetElse(Int(12345));
    EXPECT_EQ(node.GetDataType(), aftString);
    EXPECT_EQ(node.GetDataSize(), 11);  // the INTEGER branch, as text
    EXPECT_EQ(node.ElseNode->Operator, eoCast);
    // The cast must replace the branch in the child list as well as in ElseNode, or the two would
    // lead to different trees. The condition is child 0, the THEN value child 1 and the ELSE value
    // child 2.
    EXPECT_EQ(node.Child(2), node.ElseNode);
    EXPECT_EQ(node.ThenList[0]->Operator, eoNone);  // already of the type
    const TZEMVariant* value = node.GetValue();
    EXPECT_EQ(value->DataType(), dtString);
    EXPECT_EQ(value->GetAsString(), "12345");
    // Asking again wraps nothing more.
    EXPECT_EQ(node.GetDataSize(), 11);
    // The cast holds the literal directly. Had the second size request wrapped it again, this
    // child would be a cast too.
    EXPECT_EQ(node.ElseNode->Child(0)->Operator, eoNone);
}

}  // namespace
}  // namespace orlo::engine
