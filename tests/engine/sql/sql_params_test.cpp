// Parameter binding: which list item each ":name" or "?" token takes, that the token keeps
// its own copy of the value or, from a shared list, what that copy would hold, and the list's
// lookup rules.
#include "engine/sql/parsing/sql_params.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/values/data_types.h"
#include "engine/sql/parsing/lexed_text_cache.h"
#include "engine/sql/parsing/lexer.h"
#include "tests/support/engine_error.h"

namespace orlo::engine {
namespace {

// Items go in exactly as listed, duplicate names included, because the cases below depend on list
// order. Each value is stored as a string.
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
    // Values are bound while the lexer is constructed, so the tokens can be read straight from
    // each command without stepping through with NextCommand.
    const TZEMLexer lexer(text, &params);
    std::vector<std::string> out;
    for (std::int32_t c = 0; c < lexer.CommandCount(); ++c) {
        for (const TToken& t : lexer.Command(c).Tokens) {
            if (t.TokenType != tktParameter) continue;
            // Text is the bare name, without colon, quotes or brackets. A "?" token is named Param
            // plus its position counted from 1.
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
        // The name part follows the spelling in the SQL text, not in the list: item "Who" bound by
        // ":who" gives "who=first".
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
    // Two cases are easy to misread. In ":B ? :A ?" named tokens don't use up a position, so the
    // two "?" take items 0 and 1, giving a and b. In ":USERNAME='*'" the name ends before the
    // equals sign, so the token takes "joe" although the item "USERNAME='*'" stands earlier in the
    // list.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        EXPECT_EQ(BoundParameters(c.text, MakeParams(c.items)), c.bound);
    }
}

// Three "?" against two items bind a and b, then fail on the third, which is reported under its
// generated name Param3.
TEST(SqlParamsTest, MissingParametersAreRefusedByName) {
    const TZEMSQLParams params = MakeParams({{"A", "a"}, {"B", "b"}});
    const struct {
        const char* text;
        const char* name;
    } cases[] = {{"x = :C", "C"}, {"x = :USERNAME", "USERNAME"}, {"? ? ?", "Param3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The lexer is built inside the lambda because the constructor itself raises the error.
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
    // The copy is taken here, while the item holds 7; the change to 8 must not reach the token.
    TZEMLexer lexer("x = :N", params.get());
    item.SetAsInteger(8);
    // This destroys the list, so the reference item dangles from here on and must not be used
    // again.
    params.reset();
    TToken token;
    ASSERT_TRUE(lexer.NextCommand());
    // Token positions count from 0 and skip blanks: x is 0, = is 1, :N is 2. Columns count from 1
    // and include blanks, which puts the colon at 5.
    ASSERT_TRUE(lexer.SetPositionAndGetToken(2, token));
    ASSERT_EQ(token.TokenType, tktParameter);
    EXPECT_EQ(token.ParamValue->GetAsInteger(), 7);
    EXPECT_EQ(token.LineNum, 1);
    EXPECT_EQ(token.ColumnNum, 5) << "a parameter starts at its colon";
}

// The value of each parameter token, statements in order.
std::vector<const TZEMVariant*> BoundValues(TZEMLexer& lexer) {
    std::vector<const TZEMVariant*> values;
    while (lexer.NextCommand()) {
        for (std::int32_t i = 0; i < lexer.Command(lexer.CurrentCommand()).TokenCount(); ++i) {
            // ParamValue gives null for a token that is not a parameter, which filters the others
            // out.
            if (const TZEMVariant* value = lexer.ParamValue(i)) values.push_back(value);
        }
    }
    return values;
}

// Type, nullness, size and bytes of each value.
std::vector<std::string> States(const std::vector<const TZEMVariant*>& values) {
    std::vector<std::string> out;
    for (const TZEMVariant* v : values) {
        const char* bytes = static_cast<const char*>(v->Data());
        // The explicit size keeps zero bytes in the comparison, and "-" stands for a value with no
        // data pointer.
        out.push_back(std::to_string(v->DataType()) + (v->IsNull() ? " null " : " ") +
                      std::to_string(v->DataSize()) + " " +
                      (bytes != nullptr ? std::string(bytes, v->DataSize()) : "-"));
    }
    return out;
}

// A list handed over shared is read in place where a copy would read the same, so its tokens
// hold what a copied list's hold: also for a NULL still holding bytes and for bytes borrowed
// from a lender that changes after the lex, and after the list's last other holder lets go.
TEST(SqlParamsTest, ASharedListsTokensHoldWhatCopiesHold) {
    char lender[] = "lent";
    const auto fill = [&](TZEMSQLParams& params) {
        params.Add().Name = "NUL";
        TZEMSQLParam& text = params.Add();
        text.Name = "TXT";
        text.SetAsString("caf\xe9");
        TZEMSQLParam& hidden = params.Add();
        hidden.Name = "HID";
        hidden.SetAsString("hidden");
        hidden.SetNull();
        TZEMSQLParam& lent = params.Add();
        lent.Name = "LENT";
        // sizeof counts the terminating zero, so five bytes are lent.
        lent.SetData(lender, sizeof lender, dtString, false);
        TZEMSQLParam& large = params.Add();
        large.Name = "L";
        // 2 to the power 40 doesn't fit in 32 bits, so a narrowed copy would differ.
        large.SetAsLargeInt(std::int64_t{1} << 40);
    };
    // The two "?" take items 0 and 1 again, so NUL and TXT are each bound twice and seven values
    // result.
    const char* text = "x = :NUL or :TXT or :HID; x = :LENT or :L or ? or ?";
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept lex" : "fresh lex");
        TZEMSQLParams plain;
        fill(plain);
        auto shared = std::make_shared<TZEMSQLParams>();
        fill(*shared);
        // Taken before the list is released, and later compared as an address.
        const TZEMVariant* owned = &shared->GetItem(1);
        const std::unique_ptr<TZEMLexer> copied = TZEMLexedTextCache::Lex(text, &plain);
        const std::unique_ptr<TZEMLexer> inPlace =
            kept ? TZEMLexedTextCache::Lex(text, std::shared_ptr<const TZEMSQLParams>(shared))
                 : std::make_unique<TZEMLexer>(text, std::shared_ptr<const TZEMSQLParams>(shared));
        // The lexer's own share must now keep the list alive, or the reads below would touch freed
        // memory.
        shared.reset();
        // Both lexers already exist, so each must still report "lent"; a token reading the lender
        // in place would show "Lent".
        lender[0] = 'L';
        const std::vector<const TZEMVariant*> values = BoundValues(*inPlace);
        EXPECT_EQ(States(values), States(BoundValues(*copied)));
        // Index 1 is the :TXT token, whose item owns its bytes and so needs no copy.
        EXPECT_EQ(values.at(1), owned) << "read in place";
        // Restored so the second pass lexes "lent" again and its change to 'L' is a real one.
        lender[0] = 'l';
    }
}

TEST(SqlParamsTest, NullValueIsBoundAsNull) {
    TZEMSQLParams params;
    // An item with a name but no value counts as found: it binds as NULL instead of raising the
    // missing-parameter error.
    params.Add().Name = "N";
    const TZEMLexer lexer(":N", &params);
    EXPECT_TRUE(lexer.Command(0).Tokens[0].ParamValue->IsNull());
}

TEST(SqlParamsTest, ListAccessAndClear) {
    TZEMSQLParams params = MakeParams({{"A", "a"}});
    EXPECT_EQ(params.Count(), 1);
    // Comparing addresses shows that the lookup ignores case and returns the list's own item, not
    // a copy.
    EXPECT_EQ(params.FindParam("a"), &params.GetItem(0));
    EXPECT_EQ(params.FindParam("USERNAME"), nullptr);
    // A failed lookup by name returns null, whereas a bad index throws. With one item, 1 is the
    // first index past the end.
    EXPECT_THROW(params.GetItem(1), std::out_of_range);
    EXPECT_THROW(params.GetItem(-1), std::out_of_range);
    params.Clear();
    EXPECT_EQ(params.Count(), 0);
    EXPECT_EQ(params.FindParam("A"), nullptr);
}

}  // namespace
}  // namespace orlo::engine
