// Sums and products whose common type is FLOAT are worked out in a double instead of through
// the value arithmetic (FloatStepsInPlaceAllowed). Compared here with the value arithmetic:
// the result's type, NULL, size and bytes, or the error raised, for operands of every numeric
// type, NULLs, texts, operands that leave FLOAT part way, random doubles whose long double
// step rounds differently from a double one, and a first operand whose borrowed bytes change
// while the next is read; and the console's reports against SQLite and against the value
// arithmetic, also a result read after another process changed its table. Fixed seed,
// printed with a mismatch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/expressions/expr_node_arithmetic.h"
#include "setup/schema/console_schema.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/sql/ddl_test_database.h"
#include "tests/engine/sql/literal_node.h"
#include "tests/engine/sql/report_span.h"
#include "tests/engine/sql/switched_selects.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

constexpr std::uint32_t kSeed = 20261214;
using Tree = std::unique_ptr<TZEMExprNode>;
using sql_test::Float;
using sql_test::Int;
using sql_test::Literal;
using sql_test::Null;
using sql_test::Text;

// These four helpers add the numeric types that the shared literal helpers named above do not
// cover. The setter must match the type passed to Literal.
Tree Small(std::int16_t v) {
    return Literal(dtSmallInt, [v](TZEMVariant& value) { value.SetAsSmallInt(v); });
}
Tree Large(std::int64_t v) {
    return Literal(dtLargeInt, [v](TZEMVariant& value) { value.SetAsLargeInt(v); });
}
Tree Single(float v) {
    return Literal(dtSingle, [v](TZEMVariant& value) { value.SetAsSingle(v); });
}
Tree Currency(double v) {
    return Literal(dtCurrency, [v](TZEMVariant& value) { value.SetAsCurrency(v); });
}

// What a caller can see of an evaluation: the value's type, NULL, size and bytes, or the
// error's code and message.
std::string Seen(TZEMExprNode& node) {
    // Bytes are compared instead of numbers because == would hide differences: -0.0 equals 0.0,
    // and a NaN does not equal itself even when both paths produce the same one.
    try {
        const TZEMVariant& value = *node.GetValue();
        // The type is written before NULL is tested, so a NULL of another type still counts as a
        // mismatch.
        std::string seen = std::to_string(value.DataType()) + (value.IsNull() ? " null" : " ");
        if (value.IsNull()) return seen;
        const auto* bytes = static_cast<const unsigned char*>(value.Data());
        seen += std::to_string(value.DataSize()) + ":";
        for (std::int32_t i = 0; i < value.DataSize(); ++i) seen += std::to_string(bytes[i]) + ",";
        return seen;
    } catch (const EZEMException& e) {
        return "error " + std::to_string(e.NativeError()) + " " + e.what();
    }
}

// The tree evaluated twice with each path (the second evaluation reuses the node's value).
std::vector<std::string> SeenBothWays(const std::function<Tree()>& make, bool inPlace) {
    // Set before the tree is made and held over both evaluations, so that the whole life of the
    // tree runs on one path.
    const orlo::test::ScopedSwitch path(TZEMExprNodeArithmetic::FloatStepsInPlaceAllowed, inPlace);
    Tree tree = make();
    // A braced list is evaluated from left to right, so the first entry is the first evaluation.
    // The second shows whether anything left in the nodes by the first one leaks into the result.
    return {Seen(*tree), Seen(*tree)};
}

template <typename... Children>
Tree Op(std::uint8_t op, Children&&... children) {
    return sql_test::Make<TZEMExprNodeArithmetic>(op, std::forward<Children>(children)...);
}

// No expected numbers are listed: the value arithmetic is the reference, and each case must look
// the same with the switch on and off. The LARGEINT case uses 2^53 + 1, which a double cannot
// hold, so an early conversion to double could show in the result.
TEST(FloatStepsInPlace, GiveWhatTheValueArithmeticGives) {
    constexpr double kMax = std::numeric_limits<double>::max();
    // In "a sum rounded twice" the exact sum 1 + 2^-53 + 2^-105 lies just above the middle between
    // 1 and 1 + 2^-52, so a single double step gives 1 + 2^-52. A long double with a 64-bit
    // mantissa drops the 2^-105 first; the remaining tie then rounds to even, which is 1.
    const struct {
        const char* shows;
        // A factory and not a tree, because each path needs nodes that have not been evaluated
        // yet.
        std::function<Tree()> tree;
    } cases[] = {
        {"FLOAT times INTEGER", [] { return Op(eoMultiply, Float(0.1), Int(3)); }},
        {"INTEGER times FLOAT", [] { return Op(eoMultiply, Int(3), Float(0.1)); }},
        {"three FLOATs summed", [] { return Op(eoSum, Float(0.1), Float(0.2), Float(0.3)); }},
        {"INTEGERs first, FLOAT after", [] { return Op(eoSum, Int(1), Int(2), Float(0.5)); }},
        {"SMALLINT and FLOAT", [] { return Op(eoMultiply, Small(-7), Float(1.1)); }},
        {"LARGEINT beyond a double's precision and FLOAT",
         [] { return Op(eoSum, Large(9007199254740993LL), Float(0.5)); }},
        {"SINGLE and FLOAT", [] { return Op(eoMultiply, Single(0.1F), Float(3)); }},
        {"SINGLE and INTEGER stay SINGLE", [] { return Op(eoMultiply, Single(0.1F), Int(3)); }},
        {"CURRENCY and FLOAT", [] { return Op(eoSum, Float(0.25), Currency(1.5)); }},
        {"FLOAT then NULL", [] { return Op(eoMultiply, Float(2.5), Null()); }},
        {"NULL FLOAT first", [] { return Op(eoSum, Null(dtFloat), Float(2.5)); }},
        {"NULL part way", [] { return Op(eoSum, Float(1), Float(2), Null(), Float(3)); }},
        {"a text part way", [] { return Op(eoSum, Float(1), Float(2), Text("x")); }},
        {"a product with a text", [] { return Op(eoMultiply, Float(1), Text("x")); }},
        {"a number as text", [] { return Op(eoMultiply, Float(1.5), Text("2")); }},
        {"overflow to infinity", [] { return Op(eoSum, Float(kMax), Float(kMax)); }},
        {"infinity times zero", [] { return Op(eoMultiply, Float(kMax), Float(kMax), Int(0)); }},
        // Rounded once to long double and once to double, these differ from a double step.
        {"a sum rounded twice", [] { return Op(eoSum, Float(1), Float(0x1p-53 + 0x1p-105)); }},
        {"a product rounded twice",
         [] { return Op(eoMultiply, Float(0x1.8b865eb1af822p+7), Int(68969)); }},
        {"negative zero", [] { return Op(eoMultiply, Float(-0.0), Int(5)); }},
        {"one operand", [] { return Op(eoSum, Int(4)); }},
        {"a FLOAT operand of its own", [] { return Op(eoSum, Float(4)); }},
        {"a nested product", [] { return Op(eoSum, Op(eoMultiply, Float(0.7), Int(3)), Int(1)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        EXPECT_EQ(SeenBothWays(c.tree, true), SeenBothWays(c.tree, false));
    }
}

TEST(FloatStepsInPlace, RandomOperandsGiveTheSameBytes) {
    std::mt19937_64 random(kSeed);
    // Gives 0 to n - 1, so n must be positive.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto number = [&]() -> Tree {
        // Cases 0 to 3 take one draw in seven each and the other three go to FLOAT, so most trees
        // of several operands contain one.
        switch (pick(7)) {
            case 0:
                // Cutting the 64-bit draw down covers the whole range of the type, negative
                // numbers included.
                return Int(static_cast<std::int32_t>(random()));
            case 1:
                return Small(static_cast<std::int16_t>(random()));
            case 2:
                return Large(static_cast<std::int64_t>(random()));
            case 3:
                return Null(pick(2) ? dtFloat : dtInteger);
            default: {
                // Any finite double, mostly near each other so that sums keep bits.
                const double mantissa = static_cast<double>(random() >> 11) * 0x1p-53;
                // The mantissa has 53 random bits and lies in [0, 1); the exponent runs from -20
                // to 19. Magnitudes therefore stay below 2^19, and no FLOAT operand is infinite or
                // NaN.
                return Float(std::ldexp(pick(2) ? mantissa : -mantissa, pick(40) - 20));
            }
        }
    };
    for (int i = 0; i < 3000; ++i) {
        const std::uint64_t treeSeed = random();
        // Called once for each path and must build the same tree both times. The helpers draw from
        // the shared generator, so that generator is reseeded with the tree's own seed and put
        // back afterwards.
        const auto make = [&] {
            std::mt19937_64 saved = random;
            random.seed(treeSeed);
            Tree tree = std::make_unique<TZEMExprNodeArithmetic>(pick(2) ? eoSum : eoMultiply);
            // Two to four operands, so that steps after the first one are covered too.
            const int operands = 2 + pick(3);
            for (int k = 0; k < operands; ++k) tree->AddChild(number());
            random = saved;
            return tree;
        };
        // Stops at the first mismatch; the seed and the tree's index are enough to find that tree
        // again.
        ASSERT_EQ(SeenBothWays(make, true), SeenBothWays(make, false))
            << "seed " << kSeed << ", tree " << i;
    }
}

// A value that borrows a buffer another node changes when it is read.
class BorrowingLeaf final : public TZEMExprNode {
  public:
    // The pointer is not owned: the integer must outlive the node.
    explicit BorrowingLeaf(const std::int32_t* bytes)
        : TZEMExprNode(TZEMExprNodeKind::Other, eoNone), bytes_(bytes) {}
    TZEMVariant* GetValue() override {
        // The value refers to the shared integer instead of holding a copy, so a later write to
        // that integer changes what this operand shows even after it has been read.
        Value.SetData(bytes_, sizeof *bytes_, dtInteger, false);
        return &Value;
    }

  private:
    const std::int32_t* bytes_;
};

class OverwritingLeaf final : public TZEMExprNode {
  public:
    // Owns the node that supplies its value, but not the integer it overwrites.
    OverwritingLeaf(std::int32_t* bytes, Tree value)
        : TZEMExprNode(TZEMExprNodeKind::Other, eoNone), bytes_(bytes), value_(std::move(value)) {}
    TZEMVariant* GetValue() override {
        *bytes_ = -1;
        // The write comes first, so the other leaf's bytes have changed by the time the sum
        // receives this operand.
        return value_->GetValue();
    }

  private:
    std::int32_t* bytes_;
    Tree value_;
};

// With 7 as the second operand, a sum that takes the first operand at the moment it is read gives
// 41 + 7 = 48. Taking it after the second was read would give -1 + 7 = 6. Within one tree the
// second evaluation starts from -1, because the integer is not set back.
TEST(FloatStepsInPlace, TheFirstOperandIsTakenAsItWasRead) {
    const struct {
        const char* shows;
        std::function<Tree()> second;
    } cases[] = {
        {"the second operand leaves FLOAT", [] { return Text("7"); }},
        {"the second is INTEGER", [] { return Int(7); }},
        {"the second is FLOAT", [] { return Float(0.5); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        std::vector<std::string> seen[2];
        for (const bool inPlace : {true, false}) {
            // Declared inside the loop so that both paths start from 41; the overwriting leaf
            // leaves -1 behind.
            std::int32_t shared = 41;
            // The bool serves as the index: 0 holds the value arithmetic's results, 1 those of the
            // path in place.
            seen[inPlace] = SeenBothWays(
                [&] {
                    return Op(eoSum, std::make_unique<BorrowingLeaf>(&shared),
                              std::make_unique<OverwritingLeaf>(&shared, c.second()));
                },
                inPlace);
        }
        EXPECT_EQ(seen[true], seen[false]);
    }
}

// ---- the console's reports ----

const char* const kPrices[] = {"0.1", "0.7", "12", "3.3", "2.5", "0.001", "0.0003", "99999.99"};

// Bills of November with their items, and a table T of prices and numbers with NULLs; the
// same rows in the engine's "db" and in SQLite.
void Fill(testing::SqlDatabase& db, test::SqliteOracle& oracle) {
    // The engine and SQLite each get the console schema from a script of their own, while the
    // statement for T runs unchanged in both.
    db.Run(std::string(setup::ConsoleSchemaScript()));
    oracle.Execute(testing::kConsoleSqliteSchema);
    const char* const table =
        "CREATE TABLE T (ID INTEGER, PRICE FLOAT, NUMBER INTEGER, S SMALLINT)";
    db.Run(table);
    oracle.Execute(table);
    // Seeded anew in each call, so every test that calls Fill works on the same rows.
    std::mt19937 random(kSeed);
    auto pick = [&](std::size_t n) { return static_cast<int>(random() % n); };
    // Takes the values once for each database, so that a literal may be written differently in the
    // two while the row stays the same. It adds the closing parenthesis itself; callers must leave
    // it off.
    auto both = [&](const std::string& insert, const std::string& engine,
                    const std::string& sqlite) {
        db.Run(insert + engine + ")");
        oracle.Execute(insert + sqlite + ")");
    };
    auto price = [&] { return std::string(kPrices[pick(std::size(kPrices))]); };
    testing::AddReportBills(
        200, [&](int n) { return pick(static_cast<std::size_t>(n)); }, [] { return "ann"; }, price,
        both);
    // About one value in eight becomes NULL. The value is drawn before this choice is made, so a
    // NULL still uses up its draw.
    auto orNull = [&](const std::string& value) { return pick(8) == 0 ? "NULL" : value; };
    for (int id = 1; id <= 300; ++id) {
        // NUMBER runs from -20 to 19 and S from -3 to 3, so grouping by S gives at most seven
        // groups and one for NULL. ID stays free of NULL and unique, which makes it usable as a
        // sort key.
        const std::string row = std::to_string(id) + ", " + orNull(price()) + ", " +
                                orNull(std::to_string(pick(40) - 20)) + ", " +
                                orNull(std::to_string(pick(7) - 3));
        both("INSERT INTO T (ID, PRICE, NUMBER, S) VALUES (", row, row);
    }
}

TEST(FloatStepsInPlace, ReportsGiveSqlitesRowsAndTheValueArithmeticsRows) {
    testing::SqlDatabase db;
    test::SqliteOracle oracle;
    Fill(db, oracle);
    const testing::ReportSpan november{"November", 0, 30, "*"};
    std::vector<testing::SwitchedSelect> selects = testing::ReportSelects(november);
    // Adds to the reports what their own sums may not contain: the FLOAT column on either side of
    // an operator, three factors, a constant between columns, and NULLs in each column. Ordering
    // by S makes the rows comparable one by one.
    const char* const sums =
        "select S, sum(PRICE*NUMBER), sum(NUMBER*PRICE+PRICE), avg(PRICE*NUMBER*S), "
        "sum(PRICE+0.5+S), min(PRICE*(NUMBER+1)), count(NUMBER*S+PRICE) from T group by S "
        "order by S";
    // The same text is used for the engine and for SQLite.
    selects.push_back({sums, sums, false});
    for (const testing::SwitchedSelect& select : selects) {
        SCOPED_TRACE(select.engine + " (seed " + std::to_string(kSeed) + ")");
        testing::ExpectRowsOfBothPathsAndSqlite(TZEMExprNodeArithmetic::FloatStepsInPlaceAllowed,
                                                select, november, oracle, "the value arithmetic");
    }
}

TEST(FloatStepsInPlace, AResultReadAfterAnotherProcessChangedItsTableShowsItsOpening) {
    testing::SqlDatabase db;
    test::SqliteOracle oracle;
    Fill(db, oracle);
    const std::string select = "select ID, PRICE*NUMBER+S, S+NUMBER*PRICE from T order by ID";
    // The expected rows come from the value arithmetic, with the switch off, and are read before
    // any change is made.
    const std::vector<std::string> opening = testing::SwitchedRows(
        TZEMExprNodeArithmetic::FloatStepsInPlaceAllowed, false, {select, select}, {});
    // Closed before the other process is forked, so that the child does not start with a copy of
    // an open database.
    db.Close();
    // The update changes every PRICE that is not NULL: x * 2 + 1 equals x only for -1, and the
    // prices are all positive.
    const auto other =
        testing::ForkedChanger(db.storage.file, {"UPDATE T SET PRICE = PRICE * 2 + 1, S = S - 1"});
    const auto database = testing::OpenedDatabase(db.storage.file, "db", false);
    // The result must be opened before the changes run; opened later, it would rightly show the
    // new rows and the test would prove nothing.
    const std::unique_ptr<TZEMQuery> result = testing::OpenedQuery(select);
    // An assertion that ends the test, because without the changes the comparison below would pass
    // for the wrong reason.
    ASSERT_TRUE(testing::ChangesRan(*other));
    EXPECT_EQ(testing::DataSetRows(*result), opening);
    result->Close();
    result->Open();
    // Opening again runs the select on the changed table. That the rows now differ proves that the
    // update reached the table and that the equality above was not trivial.
    EXPECT_NE(testing::DataSetRows(*result), opening);
}

}  // namespace
}  // namespace orlo::engine
