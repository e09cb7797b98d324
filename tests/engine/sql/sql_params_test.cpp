// Parameter binding: which list item each ":name" or "?" token takes, that the token keeps
// its own copy of the value, and the list's lookup rules.
#include "engine/sql/parsing/sql_params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/parsing/lexer.h"
#include "tests/support/engine_error.h"

namespace orlo::engine {
namespace {

TZEMSQLParams MakeParams(const std::vector<std::pair<std::string, std::string>>& items) {
    TZEMSQLParams params;
    for (const auto& [name, value] : items) {
        TZEMSQLParam& item = params.Add();
        item.Name = name;
        item.SetAsString(value);
    }
    return params;
}

// "name=value" of every parameter token of the text, statements in order.
std::vector<std::string> BoundParameters(const std::string& text, const TZEMSQLParams& params) {
    const TZEMLexer lexer(text, &params);
    std::vector<std::string> out;
    for (std::int32_t c = 0; c < lexer.CommandCount(); ++c) {
        for (const TToken& t : lexer.Command(c).Tokens) {
            if (t.TokenType != tktParameter) continue;
            out.push_back(t.Text + "=" + t.ParamValue->GetAsString());
        }
    }
    return out;
}

TEST(SqlParamsTest, TokensTakeTheItemTheirNameOrPositionSelects) {
    const struct {
        const char* shows;
        std::vector<std::pair<std::string, std::string>> items;
        const char* text;
        std::vector<std::string> bound;
    } cases[] = {
        {"a duplicate name: the first item, letter case ignored",
         {{"Who", "first"}, {"WHO", "second"}},
         "x = :who",
         {"who=first"}},
        {"positional parameters take items in list order whatever their names",
         {{"B", "b"}, {"A", "a"}, {"C", "c"}},
         "? ? ?",
         {"Param1=b", "Param2=a", "Param3=c"}},
        {"the position counts over the whole text, not per statement",
         {{"A", "a"}, {"B", "b"}},
         "select ?; select ?",
         {"Param1=a", "Param2=b"}},
        {"a name in quotes or brackets may hold blanks",
         {{"my name", "v"}},
         ":\"my name\" :[my name] :'my name'",
         {"my name=v", "my name=v", "my name=v"}},
        {"a name with a condition in it is found only by that whole name",
         {{"DATEFROM", "2026-01-01"},
          {"DATETO", "2026-02-01"},
          {"USERNAME='*'", "any"},
          {"USERNAME", "joe"}},
         "where LOGOUT>=:DATEFROM and LOGOUT<:DATETO and (:USERNAME='*' or USERNAME=:USERNAME)",
         {"DATEFROM=2026-01-01", "DATETO=2026-02-01", "USERNAME=joe", "USERNAME=joe"}},
        {"named and positional parameters mixed",
         {{"A", "a"}, {"B", "b"}},
         ":B ? :A ?",
         {"B=b", "Param1=a", "A=a", "Param2=b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        EXPECT_EQ(BoundParameters(c.text, MakeParams(c.items)), c.bound);
    }
}

TEST(SqlParamsTest, MissingParametersAreRefusedByName) {
    const TZEMSQLParams params = MakeParams({{"A", "a"}, {"B", "b"}});
    const struct {
        const char* text;
        const char* name;
    } cases[] = {{"x = :C", "C"}, {"x = :USERNAME", "USERNAME"}, {"? ? ?", "Param3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const EZEMException e = test::RaisedEngineError([&] { TZEMLexer lexer(c.text, &params); });
        EXPECT_EQ(e.NativeError(), 30358);
        EXPECT_EQ(std::string(e.what()), std::string("Value for parameter '") + c.name +
                                             "' not found - Native error: 30358");
    }
}

TEST(SqlParamsTest, TokenKeepsItsCopyWhenTheListChangesOrGoes) {
    auto params = std::make_unique<TZEMSQLParams>();
    TZEMSQLParam& item = params->Add();
    item.Name = "N";
    item.SetAsInteger(7);
    TZEMLexer lexer("x = :N", params.get());
    item.SetAsInteger(8);
    params.reset();
    TToken token;
    ASSERT_TRUE(lexer.NextCommand());
    ASSERT_TRUE(lexer.SetPositionAndGetToken(2, token));
    ASSERT_EQ(token.TokenType, tktParameter);
    EXPECT_EQ(token.ParamValue->GetAsInteger(), 7);
    EXPECT_EQ(token.LineNum, 1);
    EXPECT_EQ(token.ColumnNum, 5) << "a parameter starts at its colon";
}

TEST(SqlParamsTest, NullValueIsBoundAsNull) {
    TZEMSQLParams params;
    params.Add().Name = "N";
    const TZEMLexer lexer(":N", &params);
    EXPECT_TRUE(lexer.Command(0).Tokens[0].ParamValue->IsNull());
}

TEST(SqlParamsTest, ListAccessAndClear) {
    TZEMSQLParams params = MakeParams({{"A", "a"}});
    EXPECT_EQ(params.Count(), 1);
    EXPECT_EQ(params.FindParam("a"), &params.GetItem(0));
    EXPECT_EQ(params.FindParam("USERNAME"), nullptr);
    EXPECT_THROW(params.GetItem(1), std::out_of_range);
    EXPECT_THROW(params.GetItem(-1), std::out_of_range);
    params.Clear();
    EXPECT_EQ(params.Count(), 0);
    EXPECT_EQ(params.FindParam("A"), nullptr);
}

}  // namespace
}  // namespace orlo::engine
