// Field references bound to relational operators: conditions and computed columns of an
// operator above a scan against SQLite on the same rows, where a reference can be
// evaluated (AllChildrenMatch over two operators), and the binding errors.
#include "engine/sql/expressions/expr_node_field.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/foundation/values/data_types.h"
#include "tests/engine/sql/operator_tables.h"
#include "tests/support/engine_error.h"

namespace orlo::engine::testing {
namespace {

using test::RaisedEngineError;

// Reads its child row by row and shows every column of it.
class PassThrough final : public TZEMAO {
  public:
    // The base class takes over the child as Left. There is no second input, so the other operator
    // is null.
    explicit PassThrough(std::unique_ptr<TZEMAO> child)
        : TZEMAO(std::move(child), nullptr, "", "") {
        Materialised = false;
        // The columns are counted through Left because the parameter has already been moved from.
        // Adding them in order gives them the same numbers as in the child.
        for (std::int32_t no = 0; no < Left->ColumnCount(); ++no) AddChildColumn(no, true);
    }
    // The three raw methods just forward to the child, so its current row is also the row of this
    // operator. They do no filtering; the conditions in the tests below take effect in the
    // inherited code around them.
    void FirstRaw() override { Left->First(); }
    void NextRaw() override { Left->Next(); }
    bool EofRaw() override { return Left->Eof(); }
};

class FieldBinding : public OperatorTables {
  protected:
    void SetUp() override {
        // The rows cover a repeated key, a NULL key and repeated texts, so that conditions meet
        // duplicates and unknown results. U shares the column name K with T but has W for itself.
        MakeTable("T", {{"K"}, {"V", true}},
                  {{"1", "a"}, {"2", "b"}, {"2", "c"}, {nullptr, "a"}, {"3", "ab"}, {"5", "c"}});
        MakeTable("U", {{"K"}, {"W", true}}, {{"2", "x"}});
    }
};

TEST_F(FieldBinding, ConditionsAboveAScanAgreeWithSqlite) {
    const char* const conditions[] = {
        "K >= 2 AND V <> 'c'", "T.K = 2",     "K IS NULL OR V = 'ab'",
        "K * 2 > 3 AND K < 5", "V LIKE 'a%'",
    };
    for (const char* condition : conditions) {
        // A new operator for each condition keeps earlier conditions from narrowing later results.
        PassThrough op(Scan("T"));
        std::vector<TZEMSelectListItem> none;
        // With an empty select list both columns stay visible, as the comparison with SELECT K, V
        // requires.
        op.ResolveSelectList(none, -1, false);
        op.AddCondition(Condition(condition));
        op.Prepare(true, nullptr, nullptr);
        // SQLite gets the same condition text. For K * 2 > 3 AND K < 5 the keys 2, 2 and 3 remain:
        // 1 gives 2, 5 fails the second test, and the NULL key makes the condition unknown.
        EXPECT_EQ(Rows(op), SqliteRows(std::string("SELECT K, V FROM T WHERE ") + condition))
            << condition;
    }
}

TEST_F(FieldBinding, ComputedColumnsReadTheRowBelow) {
    PassThrough op(Scan("T"));
    // Item 0 is a plain column, so computed column i goes into item i + 1.
    std::vector<TZEMSelectListItem> items(3);
    items[0].FieldName = "K";
    const char* const computed[] = {"K * 10 + 1", "V || '!'"};
    for (int i = 0; i < 2; ++i) {
        items[i + 1].IsExpression = true;
        items[i + 1].Expression = Value(computed[i]);
        items[i + 1].Alias = "E" + std::to_string(i);
    }
    op.ResolveSelectList(items, 2, false);
    // VisibleColumns turns a position in the select list into a column number. The type of the
    // computed column is already known before Prepare.
    EXPECT_EQ(op.GetColumnDataType(op.VisibleColumns[1]), aftInteger);
    op.Prepare(true, nullptr, nullptr);
    // The row with key 3 gives 31 and 'ab!', while the NULL key must give NULL and not 1.
    EXPECT_EQ(Rows(op), SqliteRows("SELECT K, K * 10 + 1, V || '!' FROM T"));
}

// Where a reference can be evaluated: exactly one column of the first operator, else of
// the second (then it is outer), else nowhere.
TEST_F(FieldBinding, AllChildrenMatchOverTwoOperators) {
    auto t = Scan("T");
    auto u = Scan("U");
    // K exists in both operators and is not ambiguous: the first one wins unless the reference
    // names U. An unknown table such as X is refused even though the field V exists.
    const struct {
        const char* table;
        const char* field;
        bool matches, outer;
    } cases[] = {
        {"", "V", true, false},   {"", "W", true, true},   {"", "K", true, false},
        {"U", "K", true, true},   {"T", "K", true, false}, {"", "Z", false, false},
        {"X", "V", false, false},
    };
    for (const auto& c : cases) {
        TZEMExprNodeField field(nullptr, c.table, c.field);
        EXPECT_EQ(field.AllChildrenMatch(t.get(), u.get(), false, nullptr), c.matches)
            << c.table << "." << c.field;
        // The match itself sets IsOuter, before any binding, and leaves it false when nothing
        // matches.
        EXPECT_EQ(field.IsOuter, c.outer) << c.table << "." << c.field;
        // A reference without a match has no operator to bind to, so the remaining checks do not
        // apply.
        if (!c.matches) continue;
        field.BindToOperators(t.get(), u.get(), nullptr);
        EXPECT_EQ(field.Op, c.outer ? u.get() : t.get()) << c.table << "." << c.field;
        EXPECT_EQ(field.GetDataType(), std::string(c.field) == "K" ? aftInteger : aftString);
    }
}

TEST_F(FieldBinding, BindingErrors) {
    const struct {
        const char* shows;
        std::int32_t code;
        std::function<void()> action;
    } cases[] = {
        {"a condition naming no column", 30197,
         [&] {
             PassThrough op(Scan("T"));
             op.AddCondition(Condition("NOPE = 1"));
             op.Prepare(true, nullptr, nullptr);
         }},
        {"a column of another table", 30197,
         [&] {
             PassThrough op(Scan("T"));
             op.AddCondition(Condition("U.K = 1"));
             op.Prepare(true, nullptr, nullptr);
         }},
        {"a column a materialised operator left out of its result", 10309,
         [&] {
             PassThrough op(Scan("T"));
             // The new select list keeps K alone. Column 1 is V, so reading it below asks for
             // something the result does not hold.
             op.ResolveSelectListAgain("K", "", false, false, nullptr, true);
             op.Prepare(false, nullptr, nullptr);
             TZEMVariant value;
             op.GetColumnValue(value, 1, true);
         }},
        {"an unbound reference read", 30196,
         [&] { TZEMExprNodeField(nullptr, "", "K").GetValue(); }},
        {"a reference that lost its operator read", 30196,
         [&] {
             auto t = Scan("T");
             TZEMExprNodeField field(nullptr, "", "V");
             field.BindToOperators(t.get(), nullptr, nullptr);
             // U has no column V, so this second binding fails. It must also drop the earlier
             // binding to T: the read that follows has to raise 30196 instead of returning a value
             // of T. The inner check consumes the first exception, leaving the second for the
             // table.
             EXPECT_THROW(field.BindToOperators(Scan("U").get(), nullptr, nullptr), EZEMException);
             field.GetValue();
         }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RaisedEngineError(c.action).NativeError(), c.code) << c.shows;
}

}  // namespace
}  // namespace orlo::engine::testing
