// Joins built through the operators' own calls: every kind with every way of giving keys
// against SQLite on small random tables (keys with NULLs and duplicates), the residual
// condition faults on fixed rows, the cross product's order, the creation errors, and the
// moving of conditions and join keys out of an expression over real operators.
#include "engine/sql/operators/ao_join.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <utility>

#include "tests/engine/sql/operator_tables.h"
#include "tests/support/engine_error.h"

namespace orlo::engine::testing {
namespace {

using test::RaisedEngineError;
using Names = std::vector<std::pair<std::string, std::string>>;

// A failing random case can be replayed from this seed. The random tests print it, or start from a
// fixed offset of it.
constexpr std::uint32_t kSeed = 20261213;

// Entry i of the list is pair i, so the order of two lists decides which columns are compared with
// each other. An empty table name stays empty and makes an unqualified column, and no pairs give
// an empty list, not a null one.
TZEMFields FieldList(const Names& names) {
    TZEMFields fields;
    for (const auto& [table, field] : names) {
        TZEMSelectListItem item;
        item.TableName = table;
        item.FieldName = field;
        fields.Add(std::move(item));
    }
    return fields;
}

// How a join is given its keys, as operator arguments and as SQL.
struct KeyForm {
    const char* name;
    // Paired by position: left[i] is compared with right[i]. Both are empty for NATURAL and for a
    // residual alone.
    Names left, right;
    bool natural;
    // Condition text beyond the keys. Join() decides by the join's kind how it reaches the
    // operator.
    const char* residual;  // nullptr: none
    const char* sql;       // after "L <kind> JOIN R"
};

// EdgeInputsAgreeWithSqlite takes the first two entries by index, so new forms belong after them.
const KeyForm kForms[] = {
    {"ON key", {{"L", "K"}}, {{"R", "K"}}, false, nullptr, "ON L.K = R.K"},
    {"ON key and residual",
     {{"L", "K"}},
     {{"R", "K"}},
     false,
     "L.V <= R.V",
     "ON L.K = R.K AND L.V <= R.V"},
    {"USING two columns",
     {{"L", "K"}, {"L", "V"}},
     {{"R", "K"}, {"R", "V"}},
     false,
     nullptr,
     "USING (K, V)"},
    {"NATURAL", {}, {}, true, nullptr, ""},
    {"residual without key", {}, {}, false, "L.V < R.V", "ON L.V < R.V"},
};

// CROSS is not listed because it takes none of the key forms; the random test runs it once a round
// by itself.
const struct {
    std::uint8_t kind;
    const char* sql;
} kKinds[] = {{jkInner, "INNER"}, {jkLeft, "LEFT"}, {jkRight, "RIGHT"}, {jkFull, "FULL"}};

// MakeSides has to run before Join and Expected: it records the table names that both of them
// read, so the operator and SQLite work on the same pair of tables.
class JoinTest : public OperatorTables {
  protected:
    // L and R, both (K INTEGER, V STRING).
    void MakeSides(const std::string& left, const std::vector<TableRow>& leftRows,
                   const std::string& right, const std::vector<TableRow>& rightRows) {
        MakeTable(left, {{"K"}, {"V", true}}, leftRows);
        MakeTable(right, {{"K"}, {"V", true}}, rightRows);
        left_ = left;
        right_ = right;
    }

    // A join of the sides as L and R. An INNER join's residual goes through
    // MoveConditionsToJoin, as the statement builder hands it over; an outer join owns it.
    std::unique_ptr<TZEMAOJoin> Join(std::uint8_t kind, const KeyForm& form) {
        // Both lists end with this call while the join lives on, so the join may use them during
        // its construction but not later.
        const TZEMFields left = FieldList(form.left);
        const TZEMFields right = FieldList(form.right);
        // In an outer join the residual decides which pairs match, and an outer row without a
        // match still comes back with NULLs. Applied as a filter afterwards it would drop such
        // rows, so it goes in through the constructor. For INNER the two readings give the same
        // rows.
        const bool owned = form.residual != nullptr && kind != jkInner;
        auto join =
            std::make_unique<TZEMAOJoin>(Scan(left_, "L"), Scan(right_, "R"), kind, form.natural,
                                         &left, &right, owned ? Condition(form.residual) : nullptr);
        if (form.residual != nullptr && !owned) {
            auto where = Condition(form.residual);
            EXPECT_TRUE(where->MoveConditionsToJoin(join.get(), nullptr, false, true, nullptr));
            // A conjunct left behind here would be lost with this local expression, and the join
            // would return too many rows.
            EXPECT_TRUE(where->IsEmpty());
        }
        return join;
    }

    // An empty select list, whose last index is therefore -1, yields all columns of both inputs,
    // which Expected names one by one. The list is resolved before Prepare fills the result.
    static std::vector<std::string> Result(TZEMAOJoin& join) {
        std::vector<TZEMSelectListItem> none;
        join.ResolveSelectList(none, -1, false);
        join.Prepare(true, nullptr, nullptr);
        return Rows(join);
    }

    // For the NATURAL form and LEFT in round 0 this gives "FROM A0 AS L NATURAL LEFT JOIN B0 AS
    // R". The four qualified columns matter for USING and NATURAL, where SELECT * would merge the
    // key columns and hide which side was NULL.
    std::vector<std::string> Expected(const char* kind, const KeyForm& form) {
        return SqliteRows("SELECT L.K, L.V, R.K, R.V FROM " + left_ + " AS L " +
                          (form.natural ? "NATURAL " : "") + kind + " JOIN " + right_ + " AS R " +
                          form.sql);
    }

    std::string left_, right_;
};

// Returns 0 to 7 rows, so empty inputs occur too. A null pointer stands for NULL, and "2" fills
// two of the five key slots to make duplicate keys likely. The braces evaluate left to right, so
// the key is drawn before the value.
std::vector<TableRow> RandomRows(std::mt19937& random) {
    static const char* const kKeys[] = {nullptr, "1", "2", "2", "3"};
    static const char* const kValues[] = {nullptr, "a", "b", "c"};
    std::vector<TableRow> rows(random() % 8);
    for (TableRow& row : rows) row = {kKeys[random() % 5], kValues[random() % 4]};
    return rows;
}

TEST_F(JoinTest, EveryKindAndKeyFormAgreesWithSqlite) {
    std::mt19937 random(kSeed);
    for (int round = 0; round < 6; ++round) {
        // The tables of earlier rounds still exist in the fixture, so every round needs names of
        // its own.
        const std::string suffix = std::to_string(round);
        // Drawn in a statement of its own: as arguments of one call the two draws could run in
        // either order, and the seed would not fix which side gets which rows.
        const std::vector<TableRow> leftRows = RandomRows(random);
        MakeSides("A" + suffix, leftRows, "B" + suffix, RandomRows(random));
        for (const auto& kind : kKinds) {
            for (const KeyForm& form : kForms) {
                auto join = Join(kind.kind, form);
                EXPECT_EQ(Result(*join), Expected(kind.sql, form))
                    << kind.sql << " " << form.name << ", round " << round << ", seed " << kSeed;
            }
        }
        const KeyForm cross{"CROSS", {}, {}, false, nullptr, ""};
        auto join = Join(jkCross, cross);
        EXPECT_EQ(Result(*join), Expected("CROSS", cross)) << "round " << round;
    }
    // Each join was destroyed at the end of its scope, and its result table must have gone with
    // it.
    EXPECT_TRUE(TemporaryResultTables().empty());
}

// Inputs at the edges: one side empty, only NULL keys, disjoint and overlapping keys.
TEST_F(JoinTest, EdgeInputsAgreeWithSqlite) {
    const struct {
        const char* shows;
        std::vector<TableRow> left, right;
    } cases[] = {
        {"right input empty", {{"1", "a"}, {nullptr, "b"}}, {}},
        {"left input empty", {}, {{"1", "a"}}},
        {"only NULL keys", {{nullptr, "a"}, {nullptr, "b"}}, {{nullptr, "a"}}},
        {"one shared key", {{"1", "a"}, {"2", "b"}}, {{"2", "b"}, {"3", "c"}}},
        {"one key on both sides", {{"2", "a"}, {"2", "b"}, {"2", "c"}}, {{"2", "a"}, {"2", "c"}}},
    };
    int round = 0;
    for (const auto& c : cases) {
        const std::string suffix = std::to_string(round++);
        MakeSides("A" + suffix, c.left, "B" + suffix, c.right);
        for (const auto& kind : kKinds) {
            // A plain key and a key with a residual are enough here, as the random test covers the
            // other forms.
            for (const KeyForm* form : {&kForms[0], &kForms[1]}) {
                auto join = Join(kind.kind, *form);
                EXPECT_EQ(Result(*join), Expected(kind.sql, *form))
                    << c.shows << ": " << kind.sql << " " << form->name;
            }
        }
    }
}

// A join over a join: the key and the columns of the lower join that the upper one reads
// reach its result table.
TEST_F(JoinTest, JoinOfAJoinAgreesWithSqlite) {
    std::mt19937 random(kSeed + 1);
    MakeSides("A", RandomRows(random), "B", RandomRows(random));
    MakeTable("C", {{"K"}, {"V", true}}, RandomRows(random));
    // All 16 pairs of kinds. An outer lower join produces NULLs of its own in R.K, which the upper
    // join then reads as keys; they must match nothing, just like stored NULLs.
    for (const auto& lower : kKinds) {
        for (const auto& upper : kKinds) {
            const TZEMFields l = FieldList({{"L", "K"}});
            const TZEMFields r = FieldList({{"R", "K"}});
            auto inputs = std::make_unique<TZEMAOJoin>(Scan("A", "L"), Scan("B", "R"), lower.kind,
                                                       false, &l, &r, nullptr);
            const TZEMFields upperLeft = FieldList({{"R", "K"}});
            const TZEMFields upperRight = FieldList({{"C", "K"}});
            // The residual reads L.V from the far side of the lower join, so that column has to
            // pass through it although it is no key. Here the constructor takes the residual for
            // INNER as well.
            TZEMAOJoin join(std::move(inputs), Scan("C", "C"), upper.kind, false, &upperLeft,
                            &upperRight, Condition("L.V <= C.V"));
            // SQL joins from left to right, so this text is (A lower B) upper C, the same tree as
            // the operators.
            EXPECT_EQ(Result(join),
                      SqliteRows(std::string("SELECT L.K, L.V, R.K, R.V, C.K, C.V FROM A AS L ") +
                                 lower.sql + " JOIN B AS R ON L.K = R.K " + upper.sql +
                                 " JOIN C ON R.K = C.K AND L.V <= C.V"))
                << lower.sql << " then " << upper.sql;
        }
    }
    EXPECT_TRUE(TemporaryResultTables().empty());
}

// A residual condition that fails for some rows of an equal-key run: each outer row sees
// the whole run, and a FULL join returns every unmatched row once.
TEST_F(JoinTest, ResidualConditionOverEqualKeyRuns) {
    // In the LEFT case, outer row b finds its partner second in the run a, b. If the next outer
    // row, a, went on from there, it would miss the first entry and come back as 1|a|-|-. In the
    // last FULL case both outer rows a pass over b and c, yet each of those is returned once, not
    // twice.
    const struct {
        const char* shows;
        std::uint8_t kind;
        std::vector<TableRow> left, right;
        // "-" is a NULL, and the rows are listed in text order, not in the order the join finds
        // them.
        std::vector<std::string> rows;
    } cases[] = {
        {"LEFT: the second outer row of a key starts at the run's first row",
         jkLeft,
         {{"1", "b"}, {"1", "a"}},
         {{"1", "a"}, {"1", "b"}},
         {"1|a|1|a", "1|b|1|b"}},
        {"RIGHT: the same from the right side",
         jkRight,
         {{"1", "a"}, {"1", "b"}},
         {{"1", "b"}, {"1", "a"}},
         {"1|a|1|a", "1|b|1|b"}},
        {"FULL: a pair matched later in the run is no unmatched row",
         jkFull,
         {{"1", "a"}, {"1", "b"}},
         {{"1", "b"}, {"2", "z"}},
         {"-|-|2|z", "1|a|-|-", "1|b|1|b"}},
        {"FULL: run rows no outer row matched come back once",
         jkFull,
         {{"1", "a"}, {"1", "a"}, {"2", "c"}},
         {{"1", "a"}, {"1", "b"}, {"1", "c"}},
         {"-|-|1|b", "-|-|1|c", "1|a|1|a", "1|a|1|a", "2|c|-|-"}},
    };
    // V is compared in the residual and not as a second key, so rows with equal K still form runs.
    // The SQL text is empty because the expected rows are written out in the cases.
    const KeyForm form{"ON k AND v", {{"L", "K"}}, {{"R", "K"}}, false, "L.V = R.V", ""};
    int round = 0;
    for (const auto& c : cases) {
        const std::string suffix = std::to_string(round++);
        MakeSides("A" + suffix, c.left, "B" + suffix, c.right);
        auto join = Join(c.kind, form);
        EXPECT_EQ(Result(*join), c.rows) << c.shows;
    }
}

// Without key and condition an INNER join is the cross product, read in left-major order.
TEST_F(JoinTest, CrossProductInLeftMajorOrder) {
    // Sides of different size and with different keys, so that each pair shows its place: "17" is
    // L.K 1 beside R.K 7, and right-major order would start 17, 27.
    MakeSides("A", {{"1", "a"}, {"2", "b"}}, "B", {{"7", "x"}, {"8", "y"}, {"9", "z"}});
    TZEMAOJoin join(Scan("A", "L"), Scan("B", "R"), jkInner, false, nullptr, nullptr, nullptr);
    EXPECT_TRUE(join.IsCrossJoin);
    EXPECT_EQ(join.RecordCount(), 6);
    std::vector<std::string> order;
    TZEMVariant value;
    // Walks the operator directly, without Prepare or a select list. Columns count through the
    // left input first, so 0 is L.K and 2 is R.K.
    for (join.First(); !join.Eof(); join.Next()) {
        join.GetColumnValue(value, 0, true);
        // Copied out before the same variant is filled again with the right key.
        std::string row = value.GetAsString();
        join.GetColumnValue(value, 2, true);
        order.push_back(row + value.GetAsString());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"17", "18", "19", "27", "28", "29"}));
}

TEST_F(JoinTest, CreationErrors) {
    MakeSides("A", {{"1", "a"}}, "B", {{"1", "a"}});
    MakeTable("C", {{"K", false, ftBoolean}}, {{"1"}});
    MakeTable("D", {{"V", false, ftDate}}, {{"2020-01-02"}});
    // The last argument is a switch: any text but "A" puts the LOGICAL and DATE tables under the
    // aliases L and R. Construction and Prepare both run inside the action, so an error from
    // either one counts.
    auto make = [&](std::uint8_t kind, const Names& left, const Names& right, const char* c = "A") {
        const TZEMFields l = FieldList(left);
        const TZEMFields r = FieldList(right);
        const bool typed = c != std::string("A");
        TZEMAOJoin join(Scan(typed ? "C" : "A", "L"), Scan(typed ? "D" : "B", "R"), kind, false, &l,
                        &r, nullptr);
        join.Prepare(true, nullptr, nullptr);
    };
    const struct {
        const char* shows;
        std::int32_t code;
        // Part of the error text. FieldExists tells the two 10331 cases apart: 0 when neither
        // input has the name, 2 when both do.
        const char* message;
        std::function<void()> action;
    } cases[] = {
        {"lists of different lengths", 10330, "L1 = 2, L2 = 1",
         [&] {
             make(jkLeft, {{"L", "K"}, {"L", "V"}}, {{"R", "K"}});
         }},
        {"a USING column in neither input", 10331, "FieldExists = 0",
         [&] {
             make(jkInner, {{"L", "X"}}, {{"R", "K"}});
         }},
        {"an unqualified name in both inputs", 10331, "FieldExists = 2",
         [&] {
             make(jkFull, {{"", "K"}}, {{"R", "K"}});
         }},
        {"the second list names no column", 10332, "FieldExists = 0",
         [&] {
             make(jkInner, {{"L", "K"}}, {{"Q", "K"}});
         }},
        {"both key columns of one input", 10334, "Both join fields",
         [&] {
             make(jkInner, {{"L", "K"}}, {{"L", "V"}});
         }},
        {"keys that cannot be compared", 10328, "Cannot compare values",
         [&] {
             make(jkInner, {{"L", "K"}}, {{"R", "V"}}, "C");
         }},  // LOGICAL and DATE
    };
    for (const auto& c : cases) {
        const EZEMException e = RaisedEngineError(c.action);
        EXPECT_EQ(e.NativeError(), c.code) << c.shows;
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
}

// Equalities between the two inputs become key pairs; the rest stays in the expression.
TEST_F(JoinTest, ExtractJoinKeysOverScans) {
    // Tables without rows are enough, as key extraction works on column names. W exists in C
    // alone, so it can be used unqualified.
    MakeSides("A", {}, "B", {});
    MakeTable("C", {{"K"}, {"W", true}}, {});
    const struct {
        const char* condition;
        std::int32_t pairs;
        // keys1 holds the left operands and keys2 the right ones, whichever input they come from:
        // "R.V = L.V" puts R.V in keys1. The "<" in that case stays in the expression, as does L.K
        // = L.K, whose operands belong to one input. An unqualified W keeps its empty table name.
        Names keys1, keys2;
        bool emptied;
    } cases[] = {
        {"L.K = R.K", 1, {{"L", "K"}}, {{"R", "K"}}, true},
        {"L.K = R.K AND L.V < R.V AND R.V = L.V",
         2,
         {{"L", "K"}, {"R", "V"}},
         {{"R", "K"}, {"L", "V"}},
         false},
        {"L.K = L.K AND L.K > R.K", 0, {}, {}, false},
        {"W = L.V", 1, {{"", "W"}}, {{"L", "V"}}, true},
    };
    for (const auto& c : cases) {
        auto left = Scan("A", "L");
        auto right = Scan(c.condition[0] == 'W' ? "C" : "B", "R");
        auto expression = Condition(c.condition);
        Names keys1, keys2;
        EXPECT_EQ(expression->ExtractJoinKeys(left.get(), right.get(), keys1, keys2), c.pairs)
            << c.condition;
        EXPECT_EQ(keys1, c.keys1) << c.condition;
        EXPECT_EQ(keys2, c.keys2) << c.condition;
        EXPECT_EQ(expression->IsEmpty(), c.emptied) << c.condition;
    }
    auto left = Scan("A", "L");
    auto right = Scan("B", "R");
    Names keys1, keys2;
    // K and V exist in both inputs. The code tells which operand is ambiguous: 10404 for the left
    // one, 10405 for the right one.
    for (const char* ambiguous : {"K = R.K", "L.K = V"}) {
        const std::int32_t code = ambiguous[0] == 'K' ? 10404 : 10405;
        EXPECT_EQ(RaisedEngineError([&] {
                      Condition(ambiguous)->ExtractJoinKeys(left.get(), right.get(), keys1, keys2);
                  }).NativeError(),
                  code)
            << ambiguous;
    }
}

// Over a cross join the conjuncts go to the scan that can evaluate them, those over both
// inputs to the join, and what no operator can evaluate stays behind.
TEST_F(JoinTest, MoveConditionsToJoinReachesTheScans) {
    // L.K >= 2 keeps (2,b) and (2,a) and drops the NULL key; R.V = 'a' keeps (2,a) and (3,a).
    // Equal V then leaves two rows, 2|a|2|a and 2|a|3|a.
    MakeSides("A", {{"1", "a"}, {"2", "b"}, {"2", "a"}, {nullptr, "a"}}, "B",
              {{"2", "a"}, {"3", "a"}, {"1", "c"}});
    TZEMAOJoin join(Scan("A", "L"), Scan("B", "R"), jkInner, false, nullptr, nullptr, nullptr);
    auto where = Condition("L.K >= 2 AND R.V = 'a' AND L.V = R.V AND Q.X = 1");
    // The result is true although Q.X = 1 stays behind, so a caller has to ask IsEmpty to learn
    // whether anything is left.
    EXPECT_TRUE(where->MoveConditionsToJoin(&join, nullptr, false, true, nullptr));
    ASSERT_FALSE(where->IsEmpty());
    EXPECT_EQ(where->Root->ChildCount(), 1) << "Q.X = 1 stays";
    ASSERT_NE(join.Left->Condition, nullptr);
    ASSERT_NE(join.Right->Condition, nullptr);
    ASSERT_NE(join.Condition, nullptr);
    // A single conjunct handed to the join stands there as a bare comparison, not wrapped in an
    // AND.
    EXPECT_EQ(join.Condition->Root->Kind, TZEMExprNodeKind::Comparison);
    std::vector<TZEMSelectListItem> none;
    join.ResolveSelectList(none, -1, false);
    join.Prepare(true, nullptr, nullptr);
    // The SQL leaves out Q.X = 1, which no operator took over and which names no table of the
    // query.
    EXPECT_EQ(Rows(join), SqliteRows("SELECT L.K, L.V, R.K, R.V FROM A AS L, B AS R WHERE "
                                     "L.K >= 2 AND R.V = 'a' AND L.V = R.V"));
}

}  // namespace
}  // namespace orlo::engine::testing
