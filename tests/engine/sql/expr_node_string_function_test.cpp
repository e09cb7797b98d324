// The string-function node over literal children: each function on single-byte and wide
// text, NULL and empty results, positions and lengths, and the result types.
#include "engine/sql/functions/expr_node_string_function.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/foundation/values/value_comparison.h"
#include "platform/os/code_page.h"
#include "tests/engine/sql/literal_node.h"
#include "tests/support/engine_error.h"

namespace orlo::engine {
namespace {

using sql_test::Int;
using sql_test::Null;
using sql_test::Text;
using sql_test::WideText;
using Tree = std::unique_ptr<TZEMExprNode>;

// The children are forwarded because owning pointers can only be moved; their order is the order
// of the SQL arguments.
template <typename... Children>
Tree Op(std::uint8_t op, Children&&... children) {
    return sql_test::Make<TZEMExprNodeStringFunction>(op, std::forward<Children>(children)...);
}

// Describes a value as the test expects it: NULL, an integer, 'text' or W'wide text'.
std::string Show(const TZEMVariant& value) {
    // NULL is tested first because a NULL also has a type; a NULL string would otherwise be shown
    // as empty text and the two could not be told apart.
    if (value.IsNull()) return "NULL";
    if (value.DataType() == dtInteger) return std::to_string(value.GetAsInteger());
    // Wide text is converted through the system code page that the fixture sets, so a wide ä shows
    // as the single byte E4. The W keeps it distinct from single-byte text.
    if (value.IsWideString()) return "W'" + platform::WideToAnsi(value.GetAsWideString()) + "'";
    return "'" + value.GetAsString() + "'";
}

class ExprNodeStringFunctionTest : public testing::Test {
  protected:
    // Single-byte text is that of a known code page, whatever the machine's locale.
    void SetUp() override {
        // The code page is a setting shared with other tests, so the old one is saved before it is
        // replaced and put back in TearDown. Under windows-1252 the byte E9 is é and its capital
        // is C9, which the UPPER case relies on.
        saved_ = platform::SystemCodePage();
        platform::SetSystemCodePage("windows-1252");
    }
    void TearDown() override { platform::SetSystemCodePage(saved_); }

  private:
    std::string saved_;
};

TEST_F(ExprNodeStringFunctionTest, FunctionsGiveTheirValues) {
    // Positions count from 1: "c" in "abcabc" is at 3, and SUBSTRING from 5 for 9 characters of
    // "abcdef" stops after 'ef'. A start of 0 acts like 1 without shortening the result. The
    // expected text for LOWER is split in two literals because the b would otherwise be read as a
    // further hex digit of \xE4.
    const struct {
        const char* shows;
        // The cases hold functions and not finished trees, so a tree is built when its case runs
        // and is owned by that case alone.
        std::function<Tree()> tree;
        const char* expected;
    } cases[] = {
        {"concatenation of three", [] { return Op(eoConcat, Text("ab"), Text("c"), Text("d")); },
         "'abcd'"},
        {"concatenation ignores a NULL text",
         [] { return Op(eoConcat, Text("ab"), Null(dtString)); }, "'ab'"},
        {"a number first is taken as its text", [] { return Op(eoConcat, Int(12), Text("x")); },
         "'12x'"},
        {"UPPER", [] { return Op(eoUpper, Text("abc")); }, "'ABC'"},
        {"UPPER of a letter of the code page", [] { return Op(eoUpper, Text("\xE9t\xE9")); },
         "'\xC9T\xC9'"},
        {"LOWER of wide text", [] { return Op(eoLower, WideText(u"\u00C4B")); },
         "W'\xE4"
         "b'"},
        {"UPPER of NULL", [] { return Op(eoUpper, Null(dtString)); }, "NULL"},
        {"TRIM of blanks and control characters", [] { return Op(eoTrim, Text(" \t a b \r\n")); },
         "'a b'"},
        {"LTRIM", [] { return Op(eoLTrim, Text("  a ")); }, "'a '"},
        {"RTRIM", [] { return Op(eoRTrim, Text("  a ")); }, "'  a'"},
        {"RTRIM of wide text", [] { return Op(eoRTrim, WideText(u"a  ")); }, "W'a'"},
        {"TRIM of blanks only is NULL", [] { return Op(eoTrim, Text("   ")); }, "NULL"},
        {"LENGTH", [] { return Op(eoLength, Text("abc")); }, "3"},
        {"LENGTH of NULL is 0", [] { return Op(eoLength, Null(dtString)); }, "0"},
        {"LENGTH of a number's text", [] { return Op(eoLength, Int(-1234)); }, "5"},
        {"LENGTH of wide text counts characters",
         [] { return Op(eoLength, WideText(u"\u00E4bc")); }, "3"},
        {"POS", [] { return Op(eoPos, Text("c"), Text("abcabc")); }, "3"},
        {"POS when absent", [] { return Op(eoPos, Text("x"), Text("abc")); }, "0"},
        {"POS of NULL: empty text is found nowhere",
         [] { return Op(eoPos, Null(dtString), Text("abc")); }, "0"},
        {"POS in NULL", [] { return Op(eoPos, Text("a"), Null(dtString)); }, "0"},
        {"POS with wide text on one side",
         [] { return Op(eoPos, Text("b"), WideText(u"\u00E4b")); }, "2"},
        {"SUBSTRING from 0 keeps its length",
         [] { return Op(eoSubstring, Text("abcdef"), Int(0), Int(3)); }, "'abc'"},
        {"SUBSTRING to the end", [] { return Op(eoSubstring, Text("abcdef"), Int(2)); }, "'bcdef'"},
        {"SUBSTRING past the end is cut",
         [] { return Op(eoSubstring, Text("abcdef"), Int(5), Int(9)); }, "'ef'"},
        {"SUBSTRING starting beyond the end is NULL",
         [] { return Op(eoSubstring, Text("abc"), Int(5)); }, "NULL"},
        {"SUBSTRING with a negative length is NULL",
         [] { return Op(eoSubstring, Text("abc"), Int(1), Int(-1)); }, "NULL"},
        {"SUBSTRING of NULL", [] { return Op(eoSubstring, Null(dtString), Int(1), Int(2)); },
         "NULL"},
        {"SUBSTRING of a number's text", [] { return Op(eoSubstring, Int(12345), Int(2), Int(2)); },
         "'23'"},
        {"SUBSTRING of wide text",
         [] { return Op(eoSubstring, WideText(u"\u00E4bcd"), Int(2), Int(2)); }, "W'bc'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        // The temporary tree lives until the end of this statement, so the value that GetValue
        // points to is still there while Show reads it.
        EXPECT_EQ(Show(*c.tree()->GetValue()), c.expected);
    }
}

TEST_F(ExprNodeStringFunctionTest, RefusalsGiveTheirCodes) {
    // ABS is an operator this node does not handle; the error comes on evaluation, not on
    // construction.
    EXPECT_EQ(orlo::test::RaisedEngineError([] { Op(eoAbs, Text("a"))->GetValue(); }).NativeError(),
              30131);
    EXPECT_EQ(orlo::test::RaisedEngineError([] {
                  // A NULL start position raises an error, whereas a NULL text in the same
                  // function gives NULL.
                  Op(eoSubstring, Text("a"), Null())->GetValue();
              }).NativeError(),
              30016);
}

TEST_F(ExprNodeStringFunctionTest, ResultTypesAndSizes) {
    // These checks ask for types and sizes without evaluating the node, so they must follow from
    // the operator and its children.
    EXPECT_EQ(Op(eoLength, Text("a"))->GetDataType(), aftInteger);
    EXPECT_EQ(Op(eoPos, Text("a"), Text("b"))->GetDataType(), aftInteger);
    EXPECT_EQ(Op(eoUpper, WideText(u"a"))->GetDataType(), aftWideString);
    // Memo children give ordinary string types, narrow or wide as the memo was. The NULL literal
    // still has a type, which is enough to decide this.
    EXPECT_EQ(Op(eoTrim, Null(dtMemo))->GetDataType(), aftString);
    EXPECT_EQ(Op(eoLower, Null(dtWideMemo))->GetDataType(), aftWideString);
    EXPECT_EQ(Op(eoUpper, Int(1))->GetDataType(), aftInteger) << "other types pass unchanged";
    // The expected type comes from the engine's general rule for combining two types, so
    // concatenation is held to that rule and not to a fixed answer.
    EXPECT_EQ(Op(eoConcat, Text("a"), WideText(u"b"))->GetDataType(),
              GetResultAdvancedType(aftString, aftWideString, false));
    // Literal children report size 0: SUBSTRING then takes its length, or 4096.
    EXPECT_EQ(Op(eoSubstring, Text("abc"), Int(1), Int(7))->GetDataSize(), 7);
    // The actual text has three characters, but the size is an upper limit fixed without looking
    // at the value.
    EXPECT_EQ(Op(eoSubstring, Text("abc"), Int(1))->GetDataSize(), 4096);
    // An integer result has no declared size, however long the text it measures.
    EXPECT_EQ(Op(eoLength, Text("abc"))->GetDataSize(), 0);
}

}  // namespace
}  // namespace orlo::engine
