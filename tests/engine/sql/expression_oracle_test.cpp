// Filters against outside answers: random conditions over a small table with NULLs select
// the same ids through a cursor filter as SQLite's WHERE does (a rendering layer spells
// the engine's NULL and case rules in SQLite's dialect), and the same ids with ascending,
// descending or no indexes. The index range conditions of single predicates are checked
// against the table of scan operators and keys.
#include <gtest/gtest.h>

#include <random>

#include "engine/foundation/search/scan_search_condition.h"
#include "engine/foundation/search/scan_search_condition_array.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/parsing/lexer.h"
#include "tests/engine/sql/expression_dump.h"
#include "tests/engine/sql/sql_test_table.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine::testing {
namespace {

// One generated condition in the engine's dialect and in SQLite's.
struct Condition {
    // Both texts are built from the same random draws and must select the same ids; a change to
    // one spelling needs the matching change in the other.
    std::string engine, sqlite;
};

// Next joins predicates with AND, OR and NOT for the filter test, and ValueExpression builds
// arithmetic for the value test. The random draws come from one seeded engine, so a failure can be
// repeated from the seed and round in its trace.
class ConditionGenerator {
  public:
    explicit ConditionGenerator(unsigned seed) : rng_(seed) {}

    Condition Next(int depth = 0) {
        // Joining stops at depth 2, so a condition holds at most four predicates: two joins under
        // one join.
        if (depth < 2 && Pick(3) == 0) {
            // Both operands are drawn before the operator is chosen. NOT uses only the first, but
            // the second has still advanced the random sequence.
            Condition a = Next(depth + 1), b = Next(depth + 1);
            switch (Pick(3)) {
                case 0:
                    return {"(" + a.engine + " AND " + b.engine + ")",
                            "(" + a.sqlite + " AND " + b.sqlite + ")"};
                case 1:
                    return {"(" + a.engine + " OR " + b.engine + ")",
                            "(" + a.sqlite + " OR " + b.sqlite + ")"};
                default:
                    return {"NOT (" + a.engine + ")", "NOT (" + a.sqlite + ")"};
            }
        }
        return Predicate();
    }

    // A numeric value expression over the columns.
    std::string ValueExpression(int depth = 0) {
        // The parentheses go around each joined pair, and the depth limit allows at most four
        // terms. The same text is given to the engine and to SQLite, so no dialect rendering is
        // needed.
        if (depth < 2 && Pick(2) == 0) {
            static const char* const kOperators[] = {" + ", " - ", " * "};
            return "(" + ValueExpression(depth + 1) + Of(kOperators) + ValueExpression(depth + 1) +
                   ")";
        }
        // A column term may itself be "Qty + 5" without parentheses. Next to a " * " the
        // multiplication then binds first, which makes the engine's operator precedence part of
        // what is compared.
        return Pick(3) == 0 ? Number() : NumericTerm();
    }

  private:
    // Gives 0 to n - 1; n must be positive, since it is the divisor.
    int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    // The array length is deduced from the argument, so entries can be added to a list without
    // touching a count.
    template <typename T, std::size_t N>
    const T& Of(const T (&items)[N]) {
        return items[Pick(static_cast<int>(N))];
    }

    // A negative number in parentheses: the grammar takes one sign before a primary.
    std::string Number() {
        // Gives -3 to 12, the same range RandomPeople uses for Qty, so equality and IN tests find
        // matching rows. For example, a draw of 1 becomes "(-2)".
        const int n = Pick(16) - 3;
        return n < 0 ? "(" + std::to_string(n) + ")" : std::to_string(n);
    }
    std::string NumericTerm() {
        static const char* const kColumns[] = {"Qty", "Id", "Price"};
        std::string term = Of(kColumns);
        // One term in four is a bare column. The others are calculated, and
        // RangeConditionsOfPredicates expects no index range for a calculated operand such as Qty
        // + 0.
        switch (Pick(4)) {
            case 0:
                return term + " + " + Number();
            case 1:
                return term + " * 2";
            case 2:
                return term + " - Id";
            default:
                return term;
        }
    }
    // These are the names RandomPeople hands out, so comparisons against them do match some rows.
    std::string Name() {
        static const char* const kNames[] = {"'Ann'", "'Bob'", "'Cat'", "'Dan'", "'Eve'"};
        return Of(kNames);
    }

    Condition Predicate() {
        static const char* const kOperators[] = {"=", "<>", "<", "<=", ">", ">="};
        // The operator and the text column are drawn before the kind of predicate is known, and
        // some kinds leave them unused.
        const std::string op = Of(kOperators);
        const std::string text = Pick(2) == 0 ? "Name" : "City";
        switch (Pick(9)) {
            case 0:
            case 1: {
                // Numbers: null-aware, a NULL operand makes the comparison false.
                const std::string left = NumericTerm();
                const std::string right = Pick(3) == 0 ? NumericTerm() : Number();
                const std::string e = left + " " + op + " " + right;
                // Plain SQLite yields NULL for a NULL operand, and NOT NULL is still NULL.
                // COALESCE turns it into 0, so that NOT (Qty = 5) selects a row without Qty, as
                // the engine's false under NOT does.
                return {e, "COALESCE(" + e + ", 0)"};
            }
            case 2: {
                // A text column against a text constant: NULL is the smallest value.
                const std::string constant = text == "Name" ? Name() : "'Rome'";
                // With NULL below any text, NULL <> 'Rome', NULL < 'Rome' and NULL <= 'Rome' hold,
                // while =, > and >= do not. The CASE in the SQLite text returns this fixed answer
                // for NULL and compares normally otherwise.
                const bool nullHolds = op == "<>" || op == "<" || op == "<=";
                return {text + " " + op + " " + constant,
                        "(CASE WHEN " + text + " IS NULL THEN " + (nullHolds ? "1" : "0") +
                            " ELSE " + text + " " + op + " " + constant + " END)"};
            }
            case 3: {
                // In the engine a comparison with the NULL constant tests for NULL. SQLite's "=
                // NULL" is never true, so it needs IS NULL or IS NOT NULL.
                const bool equal = Pick(2) == 0;
                return {text + (equal ? " = NULL" : " <> NULL"),
                        text + (equal ? " IS NULL" : " IS NOT NULL")};
            }
            case 4: {
                const std::string column = Pick(2) == 0 ? "Qty" : "Price";
                const bool negated = Pick(2) == 0;
                return {column + (negated ? " IS NOT NULL" : " IS NULL"),
                        column + (negated ? " IS NOT NULL" : " IS NULL")};
            }
            case 5: {
                const bool negated = Pick(3) == 0;
                if (Pick(2) == 0) {
                    const std::string list = Number() + ", " + Number() + ", " + Number();
                    // There is no COALESCE here, so for a NULL Qty SQLite selects the row neither
                    // with IN nor with NOT IN, nor with an outer NOT. The engine has to agree on
                    // all of these.
                    const std::string e =
                        "Qty " + std::string(negated ? "NOT IN" : "IN") + " (" + list + ")";
                    return {e, e};
                }
                const std::string a = Name(), b = Name();
                // The engine's IN on text ignores case, while SQLite compares text exactly by
                // default, so both sides are raised to upper case there.
                return {
                    "Name " + std::string(negated ? "NOT IN" : "IN") + " (" + a + ", " + b + ")",
                    "UPPER(Name) " + std::string(negated ? "NOT IN" : "IN") + " (UPPER(" + a +
                        "), UPPER(" + b + "))"};
            }
            case 6: {
                const bool negated = Pick(3) == 0;
                // The bounds are not put in order. With low 7 and high 2, BETWEEN holds for no
                // number and NOT BETWEEN holds for every number that is not NULL.
                const std::string low = Number(), high = Number();
                const std::string between = negated ? " NOT BETWEEN " : " BETWEEN ";
                const std::string term = NumericTerm();
                return {term + between + low + " AND " + high,
                        term + between + low + " AND " + high};
            }
            default: {
                // A NULL value is matched as the empty text.
                static const char* const kPatterns[] = {"'A%'",  "'%n'", "'_o%'", "'C_t'",
                                                        "'%a%'", "'%'",  "'R%e'", "'E%'"};
                const std::string pattern = Of(kPatterns);
                const std::string like = Pick(3) == 0 ? " NOT LIKE " : " LIKE ";
                // Replacing NULL by '' makes a row without a name match LIKE '%', and also match
                // NOT LIKE 'A%'. The match on case depends on the case_sensitive_like setting made
                // by the test.
                return {text + like + pattern, "COALESCE(" + text + ", '')" + like + pattern};
            }
        }
    }

    // One sequence feeds all draws, so adding or removing a Pick changes the later conditions of a
    // seed.
    std::mt19937 rng_;
};

// Makes 60 rows with ids 1 to 60 in rising order, the same for a given seed. Name is NULL in about
// one row in five and City, Qty and Price in about one in four; Born is left NULL.
std::vector<Person> RandomPeople(unsigned seed) {
    std::mt19937 rng(seed);
    const char* const names[] = {"Ann", "Bob", "Cat", "Dan", "Eve"};
    const char* const cities[] = {"Oslo", "Rome", "Lima"};
    std::vector<Person> people;
    for (std::int32_t id = 1; id <= 60; ++id) {
        Person p{id, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
        if (rng() % 5 != 0) p.Name = names[rng() % 5];
        if (rng() % 4 != 0) p.City = cities[rng() % 3];
        // The cast comes before the subtraction because rng() is unsigned, and 0 - 3 would wrap
        // around to a huge number. The result is -3 to 12.
        if (rng() % 4 != 0) p.Qty = static_cast<std::int32_t>(rng() % 16) - 3;
        // Gives quarters from -2 to 7.75. Quarters are exact in binary and fit the six decimals of
        // std::to_string, so SQLite receives exactly the number the table holds: 5 / 4 - 2 is
        // written as -0.750000.
        if (rng() % 4 != 0) p.Price = static_cast<double>(rng() % 40) / 4 - 2;
        people.push_back(p);
    }
    return people;
}

// The text is placed between the quotes unchanged, so it must hold no apostrophe; the names and
// cities of RandomPeople hold none.
std::string SqlValue(const std::optional<std::string>& text) {
    return text ? "'" + *text + "'" : "NULL";
}

TEST(ExpressionOracle, FiltersSelectWhatSqliteSelectsWithAndWithoutIndexes) {
    const unsigned seed = 20261213;
    const std::vector<Person> people = RandomPeople(seed);
    test::SqliteOracle sqlite;
    // SQLite's LIKE ignores the case of ASCII letters by default, and '%a%' would then also match
    // 'Ann'. The engine's LIKE is expected to match case.
    sqlite.Execute("PRAGMA case_sensitive_like = ON");
    sqlite.Execute(
        "CREATE TABLE People (Id INTEGER, Name TEXT, City TEXT, Qty INTEGER, "
        "Price REAL)");
    for (const Person& p : people) {
        sqlite.Execute("INSERT INTO People VALUES (" + std::to_string(p.Id) + ", " +
                       SqlValue(p.Name) + ", " + SqlValue(p.City) + ", " +
                       (p.Qty ? std::to_string(*p.Qty) : "NULL") + ", " +
                       (p.Price ? std::to_string(*p.Price) : "NULL") + ")");
    }
    for (const char* database : {"database", "MEMORY"}) {
        PeopleTable plain(database, Indexes::None, {}, {}, "Plain");
        PeopleTable ascending(database, Indexes::Ascending, {}, {}, "Ascending");
        PeopleTable descending(database, Indexes::Descending, {}, {}, "Descending");
        for (PeopleTable* table : {&plain, &ascending, &descending}) {
            for (const Person& p : people) table->Insert(p);
        }
        // Created anew with the same seed for each kind of database, so both are tested with the
        // same 400 conditions.
        ConditionGenerator generator(seed);
        for (int round = 0; round < 400; ++round) {
            const Condition condition = generator.Next();
            SCOPED_TRACE(::testing::Message()
                         << "seed " << seed << " round " << round << " " << database << ": "
                         << condition.engine << "  |  " << condition.sqlite);
            const std::vector<std::int64_t> expected =
                sqlite.Integers("SELECT Id FROM People WHERE " + condition.sqlite);
            // A set drops the order of the rows, which may differ between a scan by index and a
            // scan without one.
            const std::set<std::int32_t> want(expected.begin(), expected.end());
            // An exception from the first table, such as a parse error, is turned into a failure
            // carrying its text, together with the seed, round and both conditions from the trace.
            try {
                ASSERT_EQ(plain.Filtered(condition.engine), want);
            } catch (const std::exception& e) {
                FAIL() << e.what();
            }
            // The indexed tables hold the same rows, so a difference here with the plain table
            // correct points to the range scan or to the predicates removed for it.
            ASSERT_EQ(ascending.Filtered(condition.engine), want);
            ASSERT_EQ(descending.Filtered(condition.engine), want);
        }
    }
}

// Values row by row: random arithmetic over columns with NULLs gives SQLite's numbers,
// NULL where SQLite gives NULL.
TEST(ExpressionOracle, ValuesAreSqlitesRowByRow) {
    const unsigned seed = 20261214;
    const std::vector<Person> people = RandomPeople(seed);
    test::SqliteOracle sqlite;
    sqlite.Execute("CREATE TABLE People (Id INTEGER, Qty INTEGER, Price REAL)");
    PeopleTable table("MEMORY", Indexes::None);
    for (const Person& p : people) {
        table.Insert(p);
        sqlite.Execute("INSERT INTO People VALUES (" + std::to_string(p.Id) + ", " +
                       (p.Qty ? std::to_string(*p.Qty) : "NULL") + ", " +
                       (p.Price ? std::to_string(*p.Price) : "NULL") + ")");
    }
    ConditionGenerator generator(seed);
    for (int round = 0; round < 150; ++round) {
        const std::string text = generator.ValueExpression();
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " round " << round << ": " << text);
        // RandomPeople inserts ids in rising order, so ORDER BY Id lines the SQLite rows up with
        // the walk over the table, which has no index.
        const auto expected = sqlite.Reals("SELECT " + text + " FROM People ORDER BY Id");
        TZEMExpression expression;
        // Set before the parse, because the text names columns of this table; GetValue later reads
        // them from the cursor's current record.
        expression.Cursor = &table.Cursor();
        TZEMLexer lexer(text, nullptr);
        lexer.NextCommand();
        expression.ParseValueExpression(nullptr, &lexer);
        ASSERT_NE(expression.Root, nullptr);
        std::size_t row = 0;
        // The previous round left the cursor at the end, so each round starts over. Next moves to
        // a record before its value is read.
        table.Cursor().First();
        while (table.Open().Next()) {
            // Checked before expected[row] is read; it stops the test if the table returns more
            // rows than SQLite. Fewer rows are caught by the count after the loop.
            ASSERT_LT(row, expected.size());
            const TZEMVariant* value = expression.GetValue(true);
            ASSERT_EQ(value->IsNull(), !expected[row].has_value()) << "row " << row;
            if (expected[row]) {
                // Read as a float because an expression over Qty and Id alone may be an integer,
                // while SQLite's answers are fetched as reals.
                EXPECT_DOUBLE_EQ(value->GetAsFloat(), *expected[row]) << "row " << row;
            }
            ++row;
        }
        EXPECT_EQ(row, expected.size());
        // The lexer is declared after the expression and so is destroyed first; the pointer is
        // cleared before that happens.
        expression.Lexer = nullptr;
    }
}

// Single predicates against one index: the scan operator in key order, the key, and
// whether the predicate leaves the filter (a null-aware "<" or "<=" stays to reject the
// NULL keys, which sort lowest).
TEST(ExpressionOracle, RangeConditionsOfPredicates) {
    for (Indexes direction : {Indexes::Ascending, Indexes::Descending}) {
        // A descending index stores larger values first, so the expected operator is mirrored: Qty
        // > 5 means keys before 5, which is scoLess. Equality is the same in both directions.
        const bool desc = direction == Indexes::Descending;
        PeopleTable table("MEMORY", direction);
        TZEMLocalCursor& cursor = table.Cursor();
        TZEMIndexDefs indexDefs;  // the cursor's copy is shared and read-only
        indexDefs.Assign(cursor.GetIndexDefs());
        const std::int32_t byQty = indexDefs.FindIndexDef("ByQty")->ObjectID;
        const std::int32_t byCityQty = indexDefs.FindIndexDef("ByCityQty")->ObjectID;
        // "5 < Qty" has to give the same range as "Qty > 5", with the constant on either side. IS
        // NOT NULL becomes a range beyond the NULL key, which works because NULL sorts lowest.
        const struct {
            const char* filter;
            std::int32_t index;  // object id expected, -1 for no condition
            std::uint8_t ascendingOperator, descendingOperator;
            std::int32_t columns;
            const char* key;  // Qty key, "NULL" for a NULL key
            bool removable;   // the predicate is recorded to leave the filter
        } cases[] = {
            {"Qty = 5", byQty, scoEqual, scoEqual, 1, "5", true},
            {"Qty > 5", byQty, scoGreater, scoLess, 1, "5", true},
            {"5 < Qty", byQty, scoGreater, scoLess, 1, "5", true},
            {"Qty >= 5", byQty, scoGreaterOrEqual, scoLessOrEqual, 1, "5", true},
            {"Qty < 5", byQty, scoLess, scoGreater, 1, "5", false},
            {"Qty <= 5", byQty, scoLessOrEqual, scoGreaterOrEqual, 1, "5", false},
            {"5 >= Qty", byQty, scoLessOrEqual, scoGreaterOrEqual, 1, "5", false},
            {"Qty IS NULL", byQty, scoEqual, scoEqual, 1, "NULL", true},
            {"Qty IS NOT NULL", byQty, scoGreater, scoLess, 1, "NULL", true},
            {"Qty <> 5", -1, 0, 0, 0, "", false},
            {"Qty + 0 = 5", -1, 0, 0, 0, "", false},
            {"Name = 'Sm*'", -1, 0, 0, 0, "", false},
            {"Name = '12345678901234567890'", -1, 0, 0, 0, "", false},
            {"Qty = 5 OR Qty = 6", -1, 0, 0, 0, "", false},
            {"City = 'Rome' AND Qty = 5", byCityQty, scoEqual, scoEqual, 2, "5", true},
            {"City = 'Rome' AND Qty > 5", byCityQty, scoEqual, scoEqual, 1, "", true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.filter << (desc ? " desc" : " asc"));
            auto expression = std::make_unique<TZEMExpression>();
            expression->ParseFilter(&cursor, c.filter, true, false);
            TZEMScanSearchConditionArray conditions;
            expression->CollectScanConditions(&indexDefs, &conditions, -1);
            TZEMScanSearchCondition* found = nullptr;
            for (std::int32_t i = 0; i < conditions.Count(); ++i) {
                if (conditions[i]->IndexID == c.index) found = conditions[i];
            }
            // Only the two indexes containing Qty are checked here; a condition on some other
            // index does not fail the case.
            if (c.index == -1) {
                for (std::int32_t i = 0; i < conditions.Count(); ++i) {
                    EXPECT_NE(conditions[i]->IndexID, byQty);
                    EXPECT_NE(conditions[i]->IndexID, byCityQty);
                }
                continue;
            }
            ASSERT_NE(found, nullptr);
            // Each successful call adds a further index column, and the loop ends when none can be
            // added. City = 'Rome' AND Qty = 5 grows to two columns, while with Qty > 5 the
            // condition stays an equality on City alone.
            while (expression->ExtendScanCondition(
                found, indexDefs.FindIndexDef(c.index == byQty ? "ByQty" : "ByCityQty"))) {
            }
            EXPECT_EQ(found->Operator, desc ? c.descendingOperator : c.ascendingOperator);
            EXPECT_EQ(found->ColumnCount, c.columns);
            // A predicate is recorded only if the range replaces it completely. Qty < 5 is not
            // recorded, since the range would let NULL keys through.
            EXPECT_EQ(!found->Predicates.empty(), c.removable);
            // An empty key marks a condition that does not reach Qty, so there is no Qty part in
            // the key to read.
            if (std::string(c.key).empty()) continue;
            std::int32_t qty = 0;
            // Reads field 3, Qty, from the key buffer instead of the current record; a false
            // result means the key holds NULL there.
            const bool present = cursor.GetFieldData(3, &qty, found->KeyBuffer);
            EXPECT_EQ(present ? std::to_string(qty) : std::string("NULL"), c.key);
        }
    }
}

// Predicates taken out for a range scan leave an AND root without children, which counts
// as empty; put back, the condition is whole again. MergeWithAnd joins two conditions.
TEST(ExpressionOracle, RangeScanPredicatesLeaveAndComeBack) {
    PeopleTable table("MEMORY", Indexes::Ascending);
    TZEMLocalCursor& cursor = table.Cursor();
    TZEMIndexDefs indexDefs;  // the cursor's copy is shared and read-only
    indexDefs.Assign(cursor.GetIndexDefs());
    TZEMExpression expression;
    expression.ParseFilter(&cursor, "City = 'Rome' AND Qty = 5", false, false);
    TZEMScanSearchConditionArray conditions;
    expression.CollectScanConditions(&indexDefs, &conditions, -1);
    // These are positions in the conditions array, not object ids as in the test above, because
    // RemoveScanConditionNodes takes positions.
    std::int32_t byCity = -1, byQty = -1;
    for (std::int32_t i = 0; i < conditions.Count(); ++i) {
        if (conditions[i]->IndexID == indexDefs.FindIndexDef("ByCity")->ObjectID) byCity = i;
        if (conditions[i]->IndexID == indexDefs.FindIndexDef("ByQty")->ObjectID) byQty = i;
    }
    ASSERT_NE(byCity, -1);
    ASSERT_NE(byQty, -1);
    // Takes out the predicates of both conditions at once. They stay reachable through each
    // condition's Predicates list, which is what allows them to be put back below.
    expression.RemoveScanConditionNodes(&conditions, byCity, byQty);
    EXPECT_TRUE(expression.IsEmpty());
    // City goes back before Qty, and the dump at the end expects the children in that order.
    for (std::int32_t index : {byCity, byQty}) {
        for (TZEMExprNode* node : conditions[index]->Predicates) expression.AddToRoot(node);
    }
    EXPECT_FALSE(expression.IsEmpty());
    EXPECT_EQ(expression.Root->ChildCount(), 2);

    TZEMExpression other;
    other.ParseFilter(&cursor, "Name = 'Ann' AND Price > 1", false, false);
    // The children of the other condition move over, leaving it empty, and join the existing AND
    // directly: the dump shows one AND with four children, not an AND inside an AND. The numeric
    // comparisons carry the n flag and the text ones do not.
    expression.MergeWithAnd(other);
    EXPECT_TRUE(other.IsEmpty());
    EXPECT_EQ(Dump(expression.Root.get()),
              "AND(=[](City, STRING:Rome), =[n](Qty, INTEGER:5), =[](Name, STRING:Ann), "
              ">[n](Price, FLOAT:1))");
}

}  // namespace
}  // namespace orlo::engine::testing
